// The collating table: one weight per character code, used by text
// comparison and by key values.  Until a valid OPTIONS.CTL is loaded at
// start-up the table is not loaded and text compares byte-wise.
#pragma once

#include <cstdint>

namespace hv::runtime {

class CollatingTable {
 public:
  CollatingTable() { reset(); }
  void load(const uint8_t weights[256]);
  void reset();
  bool loaded() const { return loaded_; }
  uint8_t weight(uint8_t c) const { return weights_[c]; }
  // weight of every character code, for loops over many characters.
  const uint8_t* weightTable() const { return weights_; }

 private:
  bool loaded_ = false;
  uint8_t weights_[256];
};

CollatingTable& collatingTable();

}  // namespace hv::runtime
