/*
 * Shows text in a framed window that is opened and closed on each use, while its inner text, line
 * count and pending flag live on in the shared screen state. Characters go to the bottom text row;
 * each finished line is counted, and the eighth brings up the prompt and perhaps a key wait. The
 * final wait at program end runs only if a line was finished after the last key wait.
 */
#include "runtime/screen/program_halt.h"

#include <string>

#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/options.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen_state.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

constexpr Rect kWindow{8, 10, 12, 63};  // rows 8-19, columns 10-72
constexpr Rect kInner{10, 12, 8, 59};   // rows 10-17, columns 12-70
constexpr int kTextRow = 17;
constexpr int kPromptRow = 18;
constexpr int kLinesPerPause = 8;
constexpr std::string_view kTitle = "Program Halt";
constexpr std::string_view kPrompt = "Press any key to continue";

HaltState& state() { return screenState().halt; }

int promptColumn() {
  return centredColumn(kWindow.left, kWindow.right(), static_cast<int>(kPrompt.size()));
}

// Draws the window with its kept contents; returns what it covers.
SavedArea openWindow() {
  HaltState& s = state();
  SavedArea under = saveArea(withShadow(kWindow));
  drawFrame(kWindow, kRuntimeWindowAttribute, kTitle, true);
  if (!s.contents.empty()) restoreArea(s.contents);
  return under;
}

// Keeps only the inner rows 10 to 17, so a prompt left on row 18 is not carried over to the next
// opening.
void closeWindow(const SavedArea& under) {
  state().contents = saveArea(kInner);
  restoreArea(under);
  display().present();
}

void waitAtPrompt() {
  writeText(kPromptRow, promptColumn(), kPrompt, kRuntimeWindowAttribute);
  display().present();
  getKey();
  writeText(kPromptRow, promptColumn(), std::string(kPrompt.size(), ' '), kRuntimeWindowAttribute);
  state().pending = false;
}

void newLine() {
  HaltState& s = state();
  if (s.anyText) scrollUp(kInner, kRuntimeWindowAttribute);
  s.anyText = true;
}

void lineDone() {
  HaltState& s = state();
  // Set before the possible wait, which clears it: a key awaited at the eighth line also settles
  // the final wait.
  s.pending = true;
  if (++s.lines < kLinesPerPause) return;
  s.lines = 0;
  if (s.pause && options().haltPause && keySource() != nullptr) {
    waitAtPrompt();
  } else {
    writeText(kPromptRow, promptColumn(), kPrompt, kRuntimeWindowAttribute);
  }
}

}  // namespace

void showProgramHalt(std::string_view text) {
  SavedArea under = openWindow();
  int column = kInner.left;
  bool lineOpen = false;
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      // An empty line still takes a row of its own.
      if (!lineOpen) newLine();
      lineOpen = false;
      column = kInner.left;
      lineDone();
      continue;
    }
    // Tested before a character is put, so 59 characters and a line feed make one line; a 60th,
    // due at column 71, starts a second.
    if (lineOpen && column > kInner.right()) {
      lineOpen = false;
      column = kInner.left;
      lineDone();
    }
    if (!lineOpen) {
      newLine();
      lineOpen = true;
    }
    display().put(kTextRow, column++, static_cast<uint8_t>(ch), kRuntimeWindowAttribute);
  }
  if (lineOpen) lineDone();
  display().present();
  closeWindow(under);
}

bool programHaltPending() { return state().pending; }

void programHaltFinalWait() {
  HaltState& s = state();
  if (!s.pending || keySource() == nullptr) return;
  SavedArea under = openWindow();
  waitAtPrompt();
  closeWindow(under);
}

void setProgramHaltPause(bool on) { state().pause = on; }

void installProgramHalt() {
  setFatalDisplayHook([](const std::string& report) { showProgramHalt(report); });
  HaltState& s = state();
  // A second install must not add a second exit handler.
  if (!s.exitWaitRegistered) {
    s.exitWaitRegistered = true;
    addExitHandler(ExitStep::kFinishScreen, [] { programHaltFinalWait(); });
  }
}

void resetProgramHalt() {
  // The exit handler stays registered across a reset, so the flag that guards it is carried over.
  bool registered = state().exitWaitRegistered;
  state() = HaltState{};
  state().exitWaitRegistered = registered;
}

}  // namespace hv::runtime
