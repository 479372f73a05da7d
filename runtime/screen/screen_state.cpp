#include "runtime/screen/screen_state.h"

#include "runtime/screen/display_terminal.h"

namespace hv::runtime {

ScreenState& screenStateObject() {
  static ScreenState state;
  return state;
}

void resetScreenState() {
  // Dropping an open terminal would leave it as the program set it up.
  stopTerminalDisplay();
  const uint64_t changes = screenState().screens.changes;
  screenState() = ScreenState{};
  screenState().screens.changes = changes + 1;
}

}  // namespace hv::runtime
