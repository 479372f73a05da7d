/*
 * Holds the run's one state object; a reset assigns into it, so references stay valid.
 */
#include "app/run_state.h"

namespace hv::app {

RunState& runState() {
  static RunState state;
  return state;
}

void resetRunState() { runState() = RunState{}; }

}  // namespace hv::app
