// Fixed-width little-endian encoding helpers.  Every byte layout of the
// system's files is little-endian; these are the only places that put
// integers into bytes or take them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hv {

inline void encodeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void encodeU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void encodeI32(uint8_t* p, int32_t v) { encodeU32(p, static_cast<uint32_t>(v)); }
inline uint16_t decodeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t decodeU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t decodeI32(const uint8_t* p) { return static_cast<int32_t>(decodeU32(p)); }

// A fixed-width text: copied and padded with blanks, or cut.
inline void encodeText(uint8_t* p, size_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width;
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', width - n);
}
inline std::string decodeText(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}

// FNV-1a (32 bits) over n bytes, going on from `h` (the start value by
// default): the check sum of the journal's slots and the fingerprint of
// the files it records.
inline constexpr uint32_t kFnvStart = 2166136261u;
inline uint32_t fnv1a(const uint8_t* p, size_t n, uint32_t h = kFnvStart) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace hv
