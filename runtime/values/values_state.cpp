/*
 * Resets shared state by assigning a default-built one, then the stacks.
 */
#include "runtime/values/values_state.h"

#include "runtime/values/stacks.h"

namespace hv::runtime {

void resetValuesState() {
  valuesState() = ValuesState{};
  resetStacks();
}

}  // namespace hv::runtime
