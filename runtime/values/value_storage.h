// How the values layer reaches the data of one operand: reals in bytes,
// screen field visibility, and the text buffer that reading a stacked or
// shown text needs.  Used by the conversion routines and by comparison.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/values/screen_field.h"
#include "runtime/values/value.h"
#include "util/coding.h"

namespace hv::runtime {

// Room for any text of the string stack, the screen or a number.
struct TextBuffer {
  char chars[256];
};

inline double decodeReal(const uint8_t* p) {
  uint64_t bits =
      static_cast<uint64_t>(decodeU32(p)) | (static_cast<uint64_t>(decodeU32(p + 4)) << 32);
  return std::bit_cast<double>(bits);
}
inline void encodeReal(uint8_t* p, double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  encodeU32(p, static_cast<uint32_t>(bits));
  encodeU32(p + 4, static_cast<uint32_t>(bits >> 32));
}
inline int16_t decodeI16(const uint8_t* p) { return static_cast<int16_t>(decodeU16(p)); }
inline void encodeI16(uint8_t* p, int16_t v) { encodeU16(p, static_cast<uint16_t>(v)); }

// The number an integer operand holds where it is kept: a LONG, SHORT or
// BYTE inline or at its address (not a stack top, which is popped when
// read).  The conversion routines read these kinds through it, and
// comparison and arithmetic take their integers from it directly.
inline bool isStoredInteger(ValueKind kind) {
  switch (kind) {
    case ValueKind::LongInline:
    case ValueKind::LongRef:
    case ValueKind::ShortInline:
    case ValueKind::ShortRef:
    case ValueKind::ByteInline:
    case ValueKind::ByteRef: return true;
    default: return false;
  }
}
inline int32_t storedLong(const Value& v) { return decodeI32(v.bytes()); }
inline int16_t storedShort(const Value& v) { return decodeI16(v.bytes()); }
inline uint8_t storedByte(const Value& v) { return v.bytes()[0]; }
// Stores a number in a LONG kept at its address.
inline void storeLongAt(Value& v, int32_t x) { encodeI32(v.bytes(), x); }
// A stored integer widened to 32 bits: a SHORT with its sign, a BYTE
// without one, as the LONG reading of the conversion gives them.
inline int32_t storedInteger(const Value& v) {
  switch (v.kind) {
    case ValueKind::LongInline:
    case ValueKind::LongRef: return storedLong(v);
    case ValueKind::ShortInline:
    case ValueKind::ShortRef: return storedShort(v);
    default: return storedByte(v);
  }
}

// The screen field's length as drawn: at most 255 characters.
inline int screenLength(const Value& v) { return v.length < 255 ? v.length : 255; }

// True when the value's screen field belongs to the current screen.
inline bool fieldVisible(const Value& v) {
  ScreenFieldAccess* access = screenFieldAccess();
  return access != nullptr && access->isOnCurrentScreen(v.field);
}

// The characters of a text or picture variable, as stored.
inline std::string_view storedText(const Value& v) {
  return std::string_view(reinterpret_cast<const char*>(v.bytes()), v.length);
}

}  // namespace hv::runtime
