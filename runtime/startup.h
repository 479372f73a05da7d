// Program start: the start-up sequence, the call of the main procedure and
// the normal end.
//
// runProgram does, in this order:
//   1. turns a failure to get memory into the fatal report with code 68
//      "VIRTUAL MEMORY ERROR";
//   2. reads OPTIONS.CTL (options_file.h);
//   3. registers the exit routine's own part: giving back the signal
//      dispositions and the terminal state that start-up took over;
//   4. starts the display through the screens' hook, when one is registered;
//   5. checks the operating system version (always sufficient on Linux);
//   6. installs the Ctrl-Break and termination handlers (signals.h), has a
//      write to a closed pipe or past the file-size limit fail instead of
//      ending the process (for good: signals.h), and installs the answer
//      to disk and device errors (critical_error.h);
//   7. makes room for 255 open files, or writes
//      "\r\nUNABLE TO ALLOCATE FILE TABLE\r\n" to standard output and exits
//      with code 255;
//   8. parses the command line into the options, or writes
//      "\r\nToo many arguments on the command line!\r\n" to standard output
//      and exits with code 255;
//   9. initialises the runtime state: current error code 0, the dump file
//      name "VORLANE.DMP", and the options applied (option_effects.h);
//  10. calls the main procedure and, when it returns, ends the program
//      normally: current error code 69 "NORMAL END OF PROGRAM", exit code 0.
// The failures of steps 7 and 8 end the program at once, before any screen
// is drawn; nothing is open then, so the exit routine only gives the
// terminal back before the message is written.
#pragma once

#include <functional>

namespace hv::runtime {

inline constexpr int kFileTableSize = 255;
inline constexpr char kTooManyArgumentsText[] = "\r\nToo many arguments on the command line!\r\n";
inline constexpr int kStartupFailureExitCode = 255;

// The screens register the start of the display (step 4).
void setDisplayStartHook(std::function<void()> hook);

[[noreturn]] void runProgram(int argc, const char* const* argv,
                             const std::function<void()>& mainProcedure);

}  // namespace hv::runtime
