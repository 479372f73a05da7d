// The values room's mutable state in one place: the switches and results
// the statements leave for the next one, and the screens' field access.
// The five value stacks keep accessors of their own (stacks.h), made
// inline for the statements' hot paths; resetValuesState() empties them
// with the rest.
#pragma once

#include <cstdint>

namespace hv::runtime {

class ScreenFieldAccess;

struct ValuesState {
  bool floatingPointStops = false;  // a floating point fault stops the program (arithmetic.cpp)
  int8_t comparisonResult = 0;      // of the last comparison (compare.cpp)
  ScreenFieldAccess* screenFieldAccess = nullptr;  // the screens' field access (screen_field.h)
};

inline ValuesState& valuesState() {
  static ValuesState state;
  return state;
}

// Puts the values room back as at start: the state above and the five
// stacks empty.
void resetValuesState();

}  // namespace hv::runtime
