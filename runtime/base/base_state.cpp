/*
 * Keeps one BaseState, reset by assignment so references to it stay valid.
 */
#include "runtime/base/base_state.h"

namespace hv::runtime {

BaseState& baseStateObject() {
  static BaseState state;
  return state;
}

void resetBaseState() { baseState() = BaseState{}; }

}  // namespace hv::runtime
