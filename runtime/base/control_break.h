// Ctrl-Break: acting on the pending request between statements.
//
// A Ctrl-Break (SIGINT) or a termination request (SIGTERM, SIGHUP) only
// sets a pending flag (platform/signals.h).  checkBreak is called by the
// statement layer after loop tests and conditions, by the key wait and by
// the data file engine's wait loops; when a Ctrl-Break is pending it shows
// the Program Stop prompt with "Ctrl-Break".
//
// The prompt itself belongs to the screens, which register it with
// setProgramStopHook: it returns when the operator continues and ends the
// program itself when the operator quits (Esc or Ctrl-Q: exit code 0).  A
// second Ctrl-Break while it is up (its key wait calls checkBreak) ends the
// program here with current error 70 "USER ABORTED BY CONTROL BREAK" and
// exit code 0.  With option C the prompt returns at once and the break is
// dropped.  Once the program is ending (the exit routine runs) or a fatal
// report is being made, a Ctrl-Break is dropped too: the way out is already
// chosen.
//
// When nobody can answer (no prompt registered or no terminal), and always
// for a termination request, the program ends at that statement boundary
// through the exit routine, so that every file is closed as after an
// interrupted run that a new run resumes: a message on standard error,
// current error 70 "USER ABORTED BY CONTROL BREAK", exit code 255.
#pragma once

#include <functional>
#include <string_view>

namespace hv::runtime {

inline constexpr char kCtrlBreakText[] = "Ctrl-Break";
inline constexpr int kBreakExitCode = 255;

void checkBreak();

// The Program Stop prompt with the first `length` characters of text (at
// most 46), left-justified and without trailing blanks.
void programStop(std::string_view text, int length);

// True when a Ctrl-Break is pending (the prompt watches for a second one).
bool breakPending();

// A function called at every `every`-th break check while no break is
// pending: the program's pulse, which the progress lines of a run without a
// terminal follow.  The checks between are counted here, so that a check
// that calls nothing costs a count and a test (it runs once per statement
// of a loop).
void setBreakCheckPulse(void (*pulse)(), unsigned every = 1);

// The screens' prompt; it is given the prepared text.
void setProgramStopHook(std::function<void(std::string_view text)> hook);

// The text the prompt shows for text and length.
std::string_view programStopText(std::string_view text, int length);

}  // namespace hv::runtime
