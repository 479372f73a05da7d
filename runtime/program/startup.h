// Program start: the start-up sequence, the call of the main procedure and
// the normal end.
//
// runProgram does, in this order:
//   - turns a failure to get memory into the fatal report with code 68
//      "VIRTUAL MEMORY ERROR";
//   - reads OPTIONS.CTL (options_file.h);
//   - registers the exit routine's own part: giving back the signal
//      dispositions and the terminal state that start-up took over;
//   - starts the display through the screens' hook, when one is registered;
//   - checks the operating system version (always sufficient on Linux);
//   - installs the Ctrl-Break and termination handlers (signals.h), has a
//      write to a closed pipe or past the file-size limit fail instead of
//      ending the process (for good: signals.h), and installs the answer
//      to disk and device errors (critical_error.h);
//   - makes room for 255 open files, or writes
//      "\r\nUNABLE TO ALLOCATE FILE TABLE\r\n" to standard output and exits
//      with code 255;
//   - parses the command line into the options, or writes
//      "\r\nToo many arguments on the command line!\r\n" to standard output
//      and exits with code 255;
//   - initialises the runtime state: current error code 0, the dump file
//      name "VORLANE.DMP", and the options applied (option_effects.h);
//   - calls the main procedure and, when it returns, ends the program
//      normally: current error code 69 "NORMAL END OF PROGRAM", exit code 0.
// A file table or a command line that fails ends the program at once, before any screen
// is drawn; nothing is open then, so the exit routine only gives the
// terminal back before the message is written.
#pragma once

#include <functional>

#include "runtime/base/exit.h"

namespace hv::runtime {

inline constexpr int kFileTableSize = 255;
inline constexpr char kTooManyArgumentsText[] = "\r\nToo many arguments on the command line!\r\n";

// The screens register the start of the display, which start-up runs once
// the program's own state is set up.
void setDisplayStartHook(std::function<void()> hook);

[[noreturn]] void runProgram(int argc, const char* const* argv,
                             const std::function<void()>& mainProcedure);

}  // namespace hv::runtime
