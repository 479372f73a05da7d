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
  screenState() = ScreenState{};
}

}  // namespace hv::runtime
