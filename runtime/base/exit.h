// The exit routine: every way out of the program (normal end, Program Stop
// quit, critical-error Abort, fatal error) ends here, so that every file still
// open is closed and the terminal is given back.
//
// The routine runs in three steps, whatever the order in which their parts
// were registered: first the files still open are closed (the data file
// engine), then the screens finish (the Program Halt window's last wait, the
// cursor to row 25, column 1), then what start-up took over is given back
// (the terminal, the signal handlers, the file handle limit).  Within a step
// the later registration runs first.
#pragma once

#include <cstdint>
#include <functional>

namespace hv::runtime {

// The exit code of a start-up that failed before the program could run
// (and of a memory failure with no memory left to report it).
inline constexpr int kStartupFailureExitCode = 255;

enum class ExitStep : uint8_t { kCloseFiles, kFinishScreen, kRestore };

// Handlers run once, at the end of the program; this one in the first step.
int addExitHandler(std::function<void()> handler);
int addExitHandler(ExitStep step, std::function<void()> handler);
void removeExitHandler(int id);

// Runs the exit handlers and ends the process with the exit code.  A
// handler that ends the program again (a fatal error while closing a file)
// runs the handlers still left and ends with its own exit code.
[[noreturn]] void endProgram(int exitCode);

// True once endProgram has begun.
bool programEnding();

}  // namespace hv::runtime
