#include "runtime/screen/display_terminal.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/terminal.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/program_halt.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_state.h"
#include "runtime/screen/window_program_stop.h"

#include "runtime/base/control_break.h"

namespace hv::runtime {
namespace {

// About one timer tick (18.2 a second) per wait.
constexpr int kTickMillis = 55;
// Break checks (about one per record) between two looks at whether the
// terminal wants to be drawn again.
constexpr unsigned kBreakChecksPerRedrawLook = 1024;

// Keys from the terminal; the ticks of the idle counter from the clock.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(platform::Terminal* terminal) : terminal_(terminal) {}

  bool waitKey(int* code, int* ticks) override {
    auto start = std::chrono::steady_clock::now();
    if (terminal_->readKey(kTickMillis, code)) return true;
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    // 18.2 ticks a second: one tick every 54 945 microseconds.
    micros_ += elapsed;
    *ticks = static_cast<int>(micros_ / 54945);
    micros_ %= 54945;
    return false;
  }
  void bell() override { terminal_->bell(); }

 private:
  platform::Terminal* terminal_;
  long long micros_ = 0;
};

TerminalState& state() { return screenState().terminal; }

}  // namespace

bool startTerminalDisplay() {
  TerminalState& s = state();
  if (s.terminal) return true;
  s.terminal = platform::openTerminal();
  if (!s.terminal) return false;
  s.keys = std::make_unique<TerminalKeys>(s.terminal.get());
  display().attach(s.terminal.get());
  setKeySource(s.keys.get());
  installScreenFieldAccess();
  // The terminal goes back last; before that the screens finish with the
  // cursor on row 25, column 1 (and the Program Halt window's last wait,
  // registered after this and so run before it).
  addExitHandler(ExitStep::kRestore, [] { stopTerminalDisplay(); });
  addExitHandler(ExitStep::kFinishScreen, [] {
    display().setCursor(Display::kRows, 1, true);
    display().present();
  });
  installProgramHalt();
  // Work that draws nothing for long (a commit, a survey) still answers a
  // terminal that asks to be drawn again after the program was continued.
  setBreakCheckPulse([] { display().presentIfAsked(); }, kBreakChecksPerRedrawLook);
  setProgramStopHook([](std::string_view text) { programStopPrompt(text); });
  setFatalDisplayHook([](const std::string& report) {
    state().report += report;
    showProgramHalt(report);
  });
  display().present();
  return true;
}

void stopTerminalDisplay() {
  TerminalState& s = state();
  if (!s.terminal) return;
  display().present();
  setBreakCheckPulse(nullptr);
  setKeySource(nullptr);
  display().attach(nullptr);
  s.terminal->restore();
  s.terminal.reset();
  s.keys.reset();
  if (!s.report.empty()) {
    std::string text;
    for (char c : s.report)
      if (c != '\r') text.push_back(c);
    std::fputs(text.c_str(), stderr);
    s.report.clear();
  }
}

}  // namespace hv::runtime
