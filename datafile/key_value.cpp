/*
 * Turns the components of a record into one byte string that memcmp can order, and tests and
 * compares such strings. keyLayout fixes the offset and width of each component first;
 * makeKeyValueInto and isBlankKey then walk the same parts in the same order, so a value must be
 * tested with the layout that formed it. The blank test reads encoded bytes, so a changed encoding
 * needs a matching change there. Text also depends on the runtime's letter and collating tables,
 * so values formed under different tables do not share one order.
 */
#include "datafile/key_value.h"

#include <cstring>

#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

// The declared length is ignored for the numeric types, so a wrong one cannot shift the parts that
// follow.
size_t fixedWidth(FieldType type, size_t declared) {
  switch (type) {
    case FieldType::kByte: return 1;
    case FieldType::kShort: return 2;
    case FieldType::kLong: return 4;
    case FieldType::kReal: return 8;
    default: return declared;
  }
}

// Numbers are stored little-endian in the record; the key wants the most
// significant byte first.
void reverseInto(uint8_t* out, const uint8_t* in, size_t n) {
  // The buffers must not overlap, since out is filled before in is fully read. LONG 1, stored 01
  // 00 00 00, comes out as 00 00 00 01.
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

// Among negative numbers the larger magnitude must sort lower, and inverting the bits reverses
// their byte order.
void invertAll(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

}  // namespace

KeyLayout keyLayout(const KeyDeclaration& key, const std::vector<FieldDeclaration>& fields) {
  KeyLayout layout;
  for (const KeyComponent& c : key.components) {
    KeyLayout::Part part;
    part.type = c.type;
    part.offset = c.offset;
    size_t declared = c.length;
    // Field numbers count from 1; with 0, or a number past the list, the component's own length
    // stands.
    if (c.fieldNumber >= 1 && c.fieldNumber <= fields.size())
      declared = fields[c.fieldNumber - 1].length;
    part.width = fixedWidth(c.type, declared);
    // No part is wider than a key can be; a text (or, in a damaged
    // descriptor, any other) part is cut there.
    if (part.width > kMaxTextKeyBytes) part.width = kMaxTextKeyBytes;
    // Added after the cut, so the sum equals the bytes makeKeyValueInto writes.
    layout.length += part.width;
    layout.parts.push_back(part);
  }
  return layout;
}

void makeKeyValueInto(const KeyLayout& layout, uint8_t flags, const uint8_t* record, size_t size,
                      uint8_t* out) {
  const bool upper = (flags & KEY_UPPERCASE) != 0;
  const uint8_t* upperOf = runtime::letters().upperTable();
  const runtime::CollatingTable& collating = runtime::collatingTable();
  const bool collate = collating.loaded();
  const uint8_t* weightOf = collating.weightTable();
  uint8_t raw[kMaxTextKeyBytes];
  for (const KeyLayout::Part& part : layout.parts) {
    // The component's bytes as stored; any part beyond the buffer is zero.
    const uint8_t* in = record + part.offset;
    // With offset 10, width 4 and size 12, two bytes are copied and two stay zero. raw relies on
    // the width limit set by keyLayout.
    if (part.offset + part.width > size) {
      std::memset(raw, 0, part.width);
      if (part.offset < size) std::memcpy(raw, record + part.offset, size - part.offset);
      in = raw;
    }
    switch (part.type) {
      case FieldType::kString:
      case FieldType::kPictureString:
      case FieldType::kGroup: {
        const size_t n = part.width;
        // Upper-casing comes before weighing because the letter table is indexed by characters,
        // not by weights.
        if (upper && collate) {
          for (size_t i = 0; i < n; ++i) out[i] = weightOf[upperOf[in[i]]];
        } else if (upper) {
          for (size_t i = 0; i < n; ++i) out[i] = upperOf[in[i]];
        } else if (collate) {
          for (size_t i = 0; i < n; ++i) out[i] = weightOf[in[i]];
        } else {
          std::memcpy(out, in, n);
        }
        break;
      }
      case FieldType::kByte: out[0] = in[0]; break;
      case FieldType::kShort:
      case FieldType::kLong:
        reverseInto(out, in, part.width);
        // Flipping the sign bit puts negatives first: SHORT -1, 0 and 1 become 7F FF, 80 00 and 80
        // 01.
        out[0] ^= 0x80;
        break;
      case FieldType::kReal:
        reverseInto(out, in, part.width);
        // 1.0 (3F F0 ..) becomes BF F0 .., while -1.0 (BF F0 ..) becomes 40 0F FF .. and sorts
        // below it.
        if (out[0] & 0x80)
          invertAll(out, part.width);
        else
          out[0] |= 0x80;
        break;
      case FieldType::kDecimal:
        // A declared width of 0 leaves no sign byte to look at.
        if (part.width > 0) {
          std::memcpy(out, in, part.width);
          if (out[0] & 0x80)
            invertAll(out, part.width);
          else
            out[0] |= 0x80;
        }
        break;
    }
    out += part.width;
  }
}

KeyValue makeKeyValue(const KeyLayout& layout, uint8_t flags, const std::vector<uint8_t>& record) {
  KeyValue value(layout.length, 0);
  makeKeyValueInto(layout, flags, record.data(), record.size(), value.data());
  return value;
}

KeyValue makeKeyValue(const KeyDeclaration& key, uint8_t flags, const std::vector<uint8_t>& record,
                      const std::vector<FieldDeclaration>& fields) {
  return makeKeyValue(keyLayout(key, fields), flags, record);
}

bool isBlankKey(const KeyLayout& layout, const KeyValue& value) {
  return isBlankKey(layout, value.data(), value.size());
}

bool isBlankKey(const KeyLayout& layout, const uint8_t* value, size_t size) {
  size_t at = 0;
  for (const KeyLayout::Part& part : layout.parts) {
    // A value too short for the layout counts as not blank and is not read past its end.
    if (at + part.width > size) return false;
    const uint8_t* p = value + at;
    at += part.width;
    switch (part.type) {
      case FieldType::kString:
      case FieldType::kPictureString:
      case FieldType::kGroup: {
        // Two spaces, a zero byte and then AB is blank: the scan stops at the zero, and the spaces
        // before it are stripped.
        size_t end = 0;
        while (end < part.width && p[end] != 0) ++end;
        while (end > 0 && p[end - 1] == ' ') --end;
        if (end != 0) return false;
        break;
      }
      case FieldType::kByte:
        if (p[0] != 0) return false;
        break;
      case FieldType::kShort:
      case FieldType::kLong: {
        // The encoding of 0 is the top bit alone.
        if (p[0] != 0x80) return false;
        for (size_t i = 1; i < part.width; ++i)
          if (p[i] != 0) return false;
        break;
      }
      case FieldType::kReal: {
        // +0.0 encodes as 80 00 .. 00, -0.0 as 7F FF .. FF.
        bool positive = p[0] == 0x80, negative = p[0] == 0x7F;
        for (size_t i = 1; i < part.width; ++i) {
          if (p[i] != 0x00) positive = false;
          if (p[i] != 0xFF) negative = false;
        }
        if (!positive && !negative) return false;
        break;
      }
      case FieldType::kDecimal: {
        if (part.width == 0) break;
        if (p[0] != 0x80 && p[0] != 0x00) return false;
        for (size_t i = 1; i < part.width; ++i)
          if (p[i] != 0) return false;
        break;
      }
    }
  }
  // A layout without parts also ends here, as blank.
  return true;
}

bool isBlankKey(const KeyDeclaration& key, const KeyValue& value,
                const std::vector<FieldDeclaration>& fields) {
  return isBlankKey(keyLayout(key, fields), value);
}

int compareKeyValues(const uint8_t* a, const uint8_t* b, size_t keyLength) {
  // An empty vector may have a null data pointer, which memcmp must not be given even for length
  // 0.
  return keyLength == 0 ? 0 : std::memcmp(a, b, keyLength);
}

int compareEntries(const uint8_t* a, const uint8_t* b, size_t keyLength) {
  int c = compareKeyValues(a + 4, b + 4, keyLength);
  if (c != 0) return c;
  // Record numbers are little-endian, so they are decoded before comparing; subtracting them
  // instead could wrap around.
  uint32_t ra = decodeU32(a);
  uint32_t rb = decodeU32(b);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace hv::datafile
