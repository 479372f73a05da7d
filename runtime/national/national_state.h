// The national room's mutable state in one place: the tables in force,
// which OPTIONS.CTL may replace at start-up.  The accessors collatingTable(),
// letters() and nationalTables() reach their members here.
#pragma once

#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "runtime/national/national_tables.h"

namespace hv::runtime {

struct NationalState {
  CollatingTable collating;  // the weights of the sort order in force
  LetterTables letters;      // the lower/upper-case partners in force
  NationalTables tables;     // the national block as read from OPTIONS.CTL
};

// The state, made at its first use.
NationalState& nationalStateObject();
// Inline: its first-use test is all the accessor costs.
inline NationalState& nationalState() {
  static NationalState& state = nationalStateObject();
  return state;
}

// Puts the national state back as at start: the built-in tables.  The
// objects stay where they are, so references taken earlier remain valid.
void resetNationalState();

}  // namespace hv::runtime
