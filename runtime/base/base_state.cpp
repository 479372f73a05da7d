/*
 * Holds one state built on first use; resets keep earlier references valid.
 */
#include "runtime/base/base_state.h"

namespace hv::runtime {

BaseState& baseState() {
  static BaseState state;
  return state;
}

void resetBaseState() { baseState() = BaseState{}; }

}  // namespace hv::runtime
