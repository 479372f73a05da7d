// The screen room's mutable state in one place: the display's cells, the
// keyboard and its settings, the open screens, the Program Halt window, the
// busy-file notice, the disk-error prompt's abort message and the terminal.
// Each accessor of the room (display(), keySource(), currentScreen(), ...)
// reaches its member here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "runtime/values/screen_field.h"

namespace hv::runtime {

// The key wait and its settings (keyboard.cpp).
struct KeyboardState {
  KeySource* source = nullptr;                     // where keys come from; none without a terminal
  int keyCode = 0;                                 // KEYCODE: the last key as it came
  bool soundOn = true;                             // beep() sounds the bell
  int beeps = 0;                                   // beeps asked for, sounded or not
  int blankingTicks = kDefaultBlankingTicks;       // idle ticks before blanking; 0 never
  int idle = 0;                                    // idle ticks of the key wait in progress
  std::vector<std::pair<int, int>> redefinitions;  // sorted by key code
  std::vector<std::pair<int, int>> alertRanges;    // keys returned as Enter
  bool alert = false;                              // an alert key was pressed
};

// The open screens (screen.cpp).
struct OpenScreens {
  std::vector<std::unique_ptr<OpenScreen>> stack;  // the current one last
  uint8_t attributeInForce = 0x07;                 // the last screen's fill attribute
  uint8_t borderColour = 0;                        // the last screen's border colour
  ReferenceArea reference;                         // where the next window is placed against
  // Screens opened, closed or dropped in the process so far, a reset of the
  // state included: while it stays, every field shows where and how it did.
  uint64_t changes = 0;
};

// The Program Halt window (program_halt.cpp).
struct HaltState {
  SavedArea contents;               // the inner area as the window last left it
  int lines = 0;                    // lines written since the last pause
  bool anyText = false;             // a line was written into the window
  bool pending = false;             // text shown and no key awaited since
  bool pause = true;                // a full window waits for a key
  bool exitWaitRegistered = false;  // the exit routine's final wait is registered
};

// The terminal the display is shown on (display_terminal.cpp).
struct TerminalState {
  std::unique_ptr<platform::Terminal> terminal;  // none before start or after stop
  std::unique_ptr<KeySource> keys;               // the terminal's keys, the key source while open
  std::string report;  // the fatal report shown, for standard error afterwards
};

// The screens' side of a screen field's value (screen.cpp), registered with
// the values room; it keeps nothing of its own.
class ScreenFields : public ScreenFieldAccess {
 public:
  bool isOnCurrentScreen(const ScreenFieldRef& field) const override;
  void readShown(const ScreenFieldRef& field, const ScreenFieldPlace& place,
                 char* out) const override;
  void draw(const ScreenFieldRef& field, const ScreenFieldPlace& place,
            std::string_view text) override;
};

struct ScreenState {
  Display display;  // the cells and the cursor (display.cpp)
  KeyboardState keyboard;
  bool enhancedKeyboard = false;  // F11 and F12 are seen (keyboard.cpp)
  bool insertMode = true;         // field entry inserts (accept.cpp)
  OpenScreens screens;
  HaltState halt;
  std::optional<SavedArea> busyNotice;  // what the busy-file notice covers (busy_file_notice.cpp)
  std::optional<SavedArea> runNotice;   // what the run notice covers (notice_window.cpp)
  std::string abortMessage;  // written after an Abort at the disk-error prompt (critical_error.cpp)
  TerminalState terminal;
  // Registered with the values room, which keeps its address: a reset
  // assigns it in place.
  ScreenFields fieldAccess;
};

// The state, made at its first use.
ScreenState& screenStateObject();
// Inline: its first-use test is all the accessor costs.
inline ScreenState& screenState() {
  static ScreenState& state = screenStateObject();
  return state;
}

// Puts the screen state back as at start; an open terminal is given back
// first.  Hooks and exit handlers registered in the base room stay there
// (resetBaseState() clears them).
void resetScreenState();

}  // namespace hv::runtime
