// Ctrl-Break and termination requests.
//
// The operator's Ctrl-Break (SIGINT, which Ctrl-C on the terminal sends) and
// the system's requests to end the program (SIGTERM, and SIGHUP when the
// terminal goes away) only set a pending flag; the program acts on it in the
// main flow, between statements and while it waits (runtime/control_break.h),
// so that no file is left half-written by the signal itself.
#pragma once

#include <cstdint>

namespace hv::platform {

enum class BreakRequest : uint8_t {
  kNone,
  kBreak,      // Ctrl-Break / SIGINT
  kTerminate,  // SIGTERM or SIGHUP: end the program, nobody to ask
};

// Installs the handlers, remembering the dispositions they replace.
void installBreakHandlers();
// Puts the remembered dispositions back (the exit routine does this).
void restoreBreakHandlers();
bool breakHandlersInstalled();

// The pending request; a termination request outranks a Ctrl-Break.
BreakRequest pendingBreak();
// Clears a pending Ctrl-Break (a pending termination request stays).
void clearPendingBreak();
// Clears both.
void clearPendingRequests();

}  // namespace hv::platform
