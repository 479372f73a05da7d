/*
 * Resetting assigns into the one static object, so references to it stay valid.
 */
#include "runtime/program/program_state.h"

namespace hv::runtime {

ProgramState& programStateObject() {
  static ProgramState state;
  return state;
}

void resetProgramState() { programState() = ProgramState{}; }

}  // namespace hv::runtime
