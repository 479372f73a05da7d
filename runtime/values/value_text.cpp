/*
 * Upper-cases a text into a target and measures a text without its trailing blanks. Both functions
 * get their characters from charactersOf, which views stored texts in place and converts other
 * kinds into a holder supplied by the caller.
 */
#include "runtime/values/value_text.h"

#include <cstring>
#include <string>

#include "runtime/national/letters.h"
#include "runtime/values/conversion.h"
#include "runtime/values/value_storage.h"

namespace hv::runtime {
namespace {

bool isStored(const Value& v) {
  return v.kind == ValueKind::StringRef || v.kind == ValueKind::PictureRef;
}

// A text's characters.  Variables keep their whole length; every other
// value is read as an inline text first, kept in `holder`.
std::string_view charactersOf(const Value& v, Value& holder) {
  if (isStored(v)) return storedText(v);
  // The returned view points into holder, so the caller must keep holder alive while using it.
  holder = stringInline("");
  conversionMatrix().convert(v, holder);
  return std::string_view(reinterpret_cast<const char*>(holder.storage), holder.length);
}

}  // namespace

void assignUpper(const Value& source, Value& target) {
  checkReadable(source);
  checkWritable(target);
  Value holder;
  std::string_view text = charactersOf(source, holder);
  std::string upper;
  TextBuffer small;
  char* out = small.chars;
  // Only a stored text can exceed 256 characters; it goes to the heap string instead.
  if (text.size() > sizeof small.chars) {
    upper.resize(text.size());
    out = upper.data();
  }
  const LetterTables& tables = letters();
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(tables.toUpper(static_cast<uint8_t>(text[i])));
  // The upper-case copy is complete before the target is written, so source and target may be the
  // same field.
  Value result =
      textAt(reinterpret_cast<uint8_t*>(out), static_cast<uint16_t>(text.size()), Origin::Runtime);
  conversionMatrix().convert(result, target);
}

void assignUpper(const Value& source, Value&& target) { assignUpper(source, target); }

int32_t clippedLength(const Value& text) {
  checkReadable(text);
  Value holder;
  std::string_view chars = charactersOf(text, holder);
  // For "AB" followed by two blanks, n goes from 4 to 2.
  size_t n = chars.size();
  while (n > 0 && chars[n - 1] == ' ') --n;
  return static_cast<int32_t>(n);
}

}  // namespace hv::runtime
