/*
 * Owns the single national state, which a reset overwrites in place.
 */
#include "runtime/national/national_state.h"

namespace hv::runtime {

NationalState& nationalStateObject() {
  static NationalState state;
  return state;
}

void resetNationalState() { nationalState() = NationalState{}; }

}  // namespace hv::runtime
