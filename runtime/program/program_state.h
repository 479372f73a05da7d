// The program room's mutable state in one place: what start-up keeps for the
// exit routine and the hook the program registers to start its display.
#pragma once

#include <functional>

namespace hv::runtime {

struct ProgramState {
  std::function<void()> displayStartHook;  // starts the display during start-up
  const char* startupMessage = nullptr;    // written by the exit routine after a failed start
};

// The state, made at its first use.
ProgramState& programStateObject();
// Inline: its first-use test is all the accessor costs.
inline ProgramState& programState() {
  static ProgramState& state = programStateObject();
  return state;
}

// Puts the program state back as at start: no hook, no start-up message.
void resetProgramState();

}  // namespace hv::runtime
