// The runtime's letter tables: the list of lower-case letters and the list of
// their upper-case partners at the same positions.  The defaults are a-z and
// A-Z; an OPTIONS.CTL file read at start-up may replace them.  Every
// upper-casing in the system (key values, the conversion's upper-case fields,
// soundex) goes through toUpper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::runtime {

class LetterTables {
 public:
  LetterTables();
  // Replaces the lists; both must be of equal length (extra bytes of the
  // longer list are ignored).
  void set(std::string_view lower, std::string_view upper);
  void reset();
  uint8_t toUpper(uint8_t c) const { return upperOf_[c]; }
  // toUpper of every character code, for loops over many characters.
  const uint8_t* upperTable() const { return upperOf_; }
  uint8_t toLower(uint8_t c) const { return lowerOf_[c]; }
  const std::string& lowerList() const { return lower_; }
  const std::string& upperList() const { return upper_; }

 private:
  void rebuild();
  std::string lower_;
  std::string upper_;
  uint8_t upperOf_[256];
  uint8_t lowerOf_[256];
};

LetterTables& letters();
std::string toUpper(std::string_view text);

}  // namespace hv::runtime
