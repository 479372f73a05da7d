// Attribute bytes of the display's cells and the rules that derive one
// attribute from another.
//
// An attribute holds the foreground colour in bits 0-2, intensity in bit
// 3, the background colour in bits 4-6 and blink in bit 7.  Before an
// attribute reaches a cell it goes through the palette (32 entries,
// identity at start: the foreground with blink as bit 4, and the
// background, are looked up in it) and, on a black-and-white display,
// through the black-and-white mapping.
#pragma once

#include <array>
#include <cstdint>

namespace hv::runtime {

// Foreground and background exchanged, intensity and blink kept.
constexpr uint8_t reverseAttribute(uint8_t a) {
  return static_cast<uint8_t>(((a >> 4) & 7) | (a & 0x88) | ((a & 7) << 4));
}
constexpr uint8_t brightAttribute(uint8_t a) { return static_cast<uint8_t>(a | 0x08); }
constexpr uint8_t blinkingAttribute(uint8_t a) { return static_cast<uint8_t>(a | 0x80); }

// The flag bits shared by screens and their elements: bit 1 blinking, bit
// 2 reverse, bit 3 bright, applied in the order blinking, bright, reverse.
uint8_t applyAttributeFlags(uint8_t attribute, uint16_t flags);

// The attribute a black-and-white display shows for a colour attribute.
uint8_t blackAndWhiteAttribute(uint8_t attribute);

class Palette {
 public:
  Palette();
  // Entry i: 0 to 15 a foreground colour with intensity, 16 to 31 the same
  // with blink; the background is looked up in entries 0 to 7.
  void set(int index, uint8_t value) { entries_[index & 31] = value & 31; }
  uint8_t get(int index) const { return entries_[index & 31]; }
  void reset();
  uint8_t map(uint8_t attribute) const;

 private:
  std::array<uint8_t, 32> entries_;
};

}  // namespace hv::runtime
