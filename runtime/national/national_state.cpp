/*
 * Builds the national tables on first use; a reset assigns over them.
 */
#include "runtime/national/national_state.h"

namespace hv::runtime {

NationalState& nationalState() {
  static NationalState state;
  return state;
}

void resetNationalState() { nationalState() = NationalState{}; }

}  // namespace hv::runtime
