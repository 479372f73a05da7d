/*
 * Computes attribute bytes by bit arithmetic: the flag bits, the black-and-white reduction and the
 * palette lookup.
 */
#include "runtime/screen/display_attribute.h"

namespace hv::runtime {

uint8_t applyAttributeFlags(uint8_t attribute, uint16_t flags) {
  if (flags & 0x02) attribute = blinkingAttribute(attribute);
  if (flags & 0x08) attribute = brightAttribute(attribute);
  // Reversing keeps bits 3 and 7, so 0x07 with all three flags goes through 0x87 and 0x8F to 0xF8.
  if (flags & 0x04) attribute = reverseAttribute(attribute);
  return attribute;
}

uint8_t blackAndWhiteAttribute(uint8_t attribute) {
  uint8_t c = attribute & 0x77;
  uint8_t kept = attribute & 0x88;
  if (c == 0x01) return attribute;
  int fg = c & 7;
  int bg = (c >> 4) & 7;
  if (attribute & 0x08) return static_cast<uint8_t>((bg == 7 ? 0x70 : 0x07) | kept);
  // Text without intensity in its background's colour stays unseen: 0x44 becomes 0x00.
  if (fg == bg) return kept;
  if (bg != 7 && fg != 0) return static_cast<uint8_t>(0x07 | kept);
  return static_cast<uint8_t>(0x70 | kept);
}

Palette::Palette() { reset(); }

void Palette::reset() {
  for (int i = 0; i < 32; ++i) entries_[i] = static_cast<uint8_t>(i);
}

uint8_t Palette::map(uint8_t attribute) const {
  // Blink moves from bit 7 to bit 4 to form the index: 0x9E looks up entries 30 and 1.
  int foreground = (attribute & 0x0F) | ((attribute & 0x80) ? 0x10 : 0);
  int background = (attribute >> 4) & 7;
  uint8_t fg = entries_[foreground];
  uint8_t bg = entries_[background] & 7;
  return static_cast<uint8_t>((fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0) | (bg << 4));
}

}  // namespace hv::runtime
