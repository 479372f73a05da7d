/*
 * Keeps two paired letter lists and derives from them two 256-entry lookup tables, so changing
 * case costs one array access. Each change of the lists must end in a rebuild, or the lookups
 * would still follow the old ones.
 */
#include "runtime/national/letters.h"

#include "runtime/national/national_state.h"

namespace hv::runtime {

LetterTables::LetterTables() { reset(); }

void LetterTables::reset() {
  lower_ = "abcdefghijklmnopqrstuvwxyz";
  upper_ = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  rebuild();
}

void LetterTables::set(std::string_view lower, std::string_view upper) {
  size_t n = lower.size() < upper.size() ? lower.size() : upper.size();
  lower_.assign(lower.substr(0, n));
  upper_.assign(upper.substr(0, n));
  rebuild();
}

void LetterTables::rebuild() {
  for (int c = 0; c < 256; ++c) {
    upperOf_[c] = static_cast<uint8_t>(c);
    lowerOf_[c] = static_cast<uint8_t>(c);
  }
  // The first occurrence of a letter in its list decides its partner.
  for (size_t i = lower_.size(); i-- > 0;) {
    // The casts keep codes above 127 from becoming negative indexes. With lists "aa" and "AB", 'a'
    // first gets 'B', then position 0 overwrites it with 'A'.
    upperOf_[static_cast<uint8_t>(lower_[i])] = static_cast<uint8_t>(upper_[i]);
    lowerOf_[static_cast<uint8_t>(upper_[i])] = static_cast<uint8_t>(lower_[i]);
  }
}

LetterTables& letters() { return nationalState().letters; }

std::string toUpper(std::string_view text) {
  std::string out(text);
  const LetterTables& t = letters();
  for (char& c : out) c = static_cast<char>(t.toUpper(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace hv::runtime
