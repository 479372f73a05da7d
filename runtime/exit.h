// The exit routine: every way out of the program (normal end, Program Stop
// quit, critical-error Abort, fatal error) ends here, so that every file still
// open is closed and the terminal is given back.
#pragma once

#include <functional>

namespace hv::runtime {

// Handlers run in reverse order of registration, once, at the end of the
// program.  The data file engine registers the closing of its open files,
// the screens the restoring of the terminal.
int addExitHandler(std::function<void()> handler);
void removeExitHandler(int id);

// Runs the exit handlers and ends the process with the exit code.
[[noreturn]] void endProgram(int exitCode);

}  // namespace hv::runtime
