/*
 * Turns the raw bytes of record fields into numbers and text, and makes printable names for types,
 * keys and columns. The shape from shapeOf comes first: it tells a caller which of the decoders
 * fits the field, and they don't check the length against the type again. The append functions add
 * to the end of the caller's string, so one string can collect several values. No state is kept
 * between calls.
 */
#include "tools/field_values.h"

#include <cctype>
#include <charconv>
#include <set>

#include "runtime/values/value_storage.h"
#include "util/coding.h"

namespace hv::tools {

using datafile::FieldType;

FieldShape shapeOf(const datafile::FieldDeclaration& f) {
  switch (f.type) {
    // The decoder reads a fixed width, so a LONG declared with 2 bytes goes to hexadecimal rather
    // than being read past its end.
    case FieldType::kLong: return f.length == 4 ? FieldShape::kInteger : FieldShape::kHex;
    case FieldType::kShort: return f.length == 2 ? FieldShape::kInteger : FieldShape::kHex;
    case FieldType::kByte: return f.length == 1 ? FieldShape::kInteger : FieldShape::kHex;
    case FieldType::kReal: return f.length == 8 ? FieldShape::kReal : FieldShape::kHex;
    case FieldType::kString:
    case FieldType::kPictureString: return FieldShape::kText;
    default: return FieldShape::kHex;
  }
}

std::string typeName(uint8_t code) {
  switch (static_cast<FieldType>(code)) {
    case FieldType::kLong: return "LONG";
    case FieldType::kReal: return "REAL";
    case FieldType::kString: return "STRING";
    case FieldType::kPictureString: return "PICTURE STRING";
    case FieldType::kShort: return "SHORT";
    case FieldType::kByte: return "BYTE";
    case FieldType::kDecimal: return "DECIMAL";
    case FieldType::kGroup: return "GROUP";
  }
  return "type " + std::to_string(code);
}

std::string withoutPadding(const std::string& text) {
  // The explicit length 2 keeps the zero byte in the set; without it the literal would end at the
  // blank.
  const size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string keyName(const datafile::KeyDeclaration& key) {
  const size_t colon = key.name.find(':');
  return withoutPadding(colon == std::string::npos ? key.name : key.name.substr(colon + 1));
}

int64_t integerAt(const datafile::FieldDeclaration& f, const uint8_t* p) {
  switch (f.type) {
    case FieldType::kLong: return decodeI32(p);
    case FieldType::kShort: return runtime::decodeI16(p);
    // Reads a single byte whatever the type, so shapeOf must have given kInteger first.
    default: return p[0];
  }
}

double realAt(const uint8_t* p) { return runtime::decodeReal(p); }

size_t textLength(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

void appendHex(const uint8_t* p, size_t n, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  out->append("0x");
  for (size_t i = 0; i < n; ++i) {
    out->push_back(kDigits[p[i] >> 4]);
    out->push_back(kDigits[p[i] & 0x0F]);
  }
}

void appendInteger(int64_t v, std::string* out) {
  char text[24];
  // The longest int64_t takes 20 characters with its sign, so the conversion can't run out of
  // room.
  const auto r = std::to_chars(text, text + sizeof text, v);
  out->append(text, r.ptr);
}

void appendReal(double v, std::string* out) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  out->append(text, r.ptr);
}

std::vector<std::string> distinctNames(const std::vector<std::string>& names,
                                       const std::vector<std::string>& taken) {
  auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::set<std::string> used;
  for (const std::string& t : taken) used.insert(folded(t));
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::string base = name.empty() ? "FIELD" : name;
    std::string chosen = base;
    // Suffixed names are tested too: "Name", "NAME", "name_2" become "Name", "NAME_2", "name_2_2".
    for (int n = 2; used.count(folded(chosen)) != 0; ++n) chosen = base + "_" + std::to_string(n);
    used.insert(folded(chosen));
    out.push_back(chosen);
  }
  return out;
}

}  // namespace hv::tools
