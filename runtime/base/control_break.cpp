/*
 * Acts on a pending break or termination request between statements. checkBreak reads the request;
 * a Ctrl-Break goes to programStop, which calls the registered hook or, without a hook or
 * terminal, ends the program through stopUnattended, as a termination request does directly. The
 * hook, the prompt flag and the pulse counters live in the BaseState, so resetBaseState clears
 * them too.
 */
#include "runtime/base/control_break.h"

#include <cstdio>
#include <string>

#include "platform/machine_info.h"
#include "platform/signals.h"
#include "runtime/base/base_state.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/options.h"

namespace hv::runtime {
namespace {

std::function<void(std::string_view)>& stopHook() { return baseState().programStopHook; }

[[noreturn]] void stopUnattended(std::string_view what) {
  std::string message = "\r\nProgram Stop  ";
  message += what;
  message += "\r\n";
  message += errorText(kUserAbortedByBreak);
  message += "\r\n";
  writeStandardError(message);
  setCurrentError(kUserAbortedByBreak);
  endProgram(kBreakExitCode);
}

}  // namespace

bool breakPending() { return platform::pendingBreak() == platform::BreakRequest::kBreak; }

void setProgramStopHook(std::function<void(std::string_view)> hook) {
  stopHook() = std::move(hook);
}

std::string_view programStopText(std::string_view text, int length) {
  if (length < 0) length = 0;
  // The cut comes before the trimming, so leading blanks use up length: "   ABC" with length 5
  // becomes "   AB" and then "AB".
  if (length > 46) length = 46;
  text = text.substr(0, static_cast<size_t>(length));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void programStop(std::string_view text, int length) {
  if (options().breakIgnored) {
    platform::clearPendingBreak();
    return;
  }
  // Cleared before the prompt opens: its key wait calls checkBreak, which would take the same
  // request for a second Ctrl-Break and end the program.
  platform::clearPendingBreak();
  bool& promptUp = baseState().stopPromptUp;
  if (promptUp) {
    // A second Ctrl-Break while the prompt is up.
    setCurrentError(kUserAbortedByBreak);
    endProgram(0);
  }
  std::string_view shown = programStopText(text, length);
  if (!stopHook() || !platform::terminalAttached()) stopUnattended(shown);
  promptUp = true;
  stopHook()(shown);
  promptUp = false;
}

void setBreakCheckPulse(void (*pulse)(), unsigned every) {
  BaseState& s = baseState();
  s.breakCheckPulse = pulse;
  s.breakCheckPulseEvery = every == 0 ? 1 : every;
  s.breakChecksSincePulse = 0;
}

void checkBreak() {
  switch (platform::pendingBreak()) {
    case platform::BreakRequest::kNone: {
      BaseState& s = baseState();
      // With every = 3 the count goes 1, 2, 3 and the third check calls the pulse. It is zeroed
      // before the call, so checks made inside the pulse start a new count.
      if (s.breakCheckPulse != nullptr && ++s.breakChecksSincePulse >= s.breakCheckPulseEvery) {
        s.breakChecksSincePulse = 0;
        s.breakCheckPulse();
      }
      return;
    }
    case platform::BreakRequest::kTerminate:
      platform::clearPendingRequests();
      // Does not return, so control cannot fall into the next case.
      stopUnattended("Terminate request");
    case platform::BreakRequest::kBreak:
      // Once the program is ending, or a fatal report is being made, its
      // way out is chosen: a Ctrl-Break in the waits that follow (the
      // Program Halt window's keys) may not turn it into another one.
      if (programEnding() || fatalReportShown()) {
        platform::clearPendingBreak();
        return;
      }
      programStop(kCtrlBreakText, sizeof kCtrlBreakText - 1);
      return;
  }
}

}  // namespace hv::runtime
