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

// Installs the handlers, remembering the dispositions they replace.  A
// signal the process was started with ignored (SIGHUP under nohup, SIGINT
// for a background job of a shell without job control) is left ignored.
void installBreakHandlers();
// Puts the remembered dispositions back (the exit routine does this).
void restoreBreakHandlers();
bool breakHandlersInstalled();

// A write to a pipe nobody reads any more (SIGPIPE) and a write past the
// process's file-size limit (SIGXFSZ) would end the program on the spot,
// without a report and with files half-written.  Ignored, such a write
// fails instead: on a data file it is a write cut short, as on a full
// disk; on the standard output or error the line is lost and the program
// goes on.  Unlike the handlers above this stays for the rest of the
// process: the summary and the last flush come after the exit routine has
// put the handlers back.
void ignoreWriteSignals();

// The pending request; a termination request outranks a Ctrl-Break.
BreakRequest pendingBreak();
// Clears a pending Ctrl-Break (a pending termination request stays).
void clearPendingBreak();
// Clears both.
void clearPendingRequests();

}  // namespace hv::platform
