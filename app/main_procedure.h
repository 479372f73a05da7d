// The program's main procedure and its start from main().
//
// The main procedure: FROM_VERSION ← the release given with --from, or
// CONV_FROM asks for it on VERSION_SCREEN; then CONV_DATA converts every
// database (or, with --check, the check report is made instead).
//
// runConversionProgram starts the runtime (runtime/startup.h) with the
// program's own arguments taken out, the data file engine's hooks
// installed and the terminal display started when a terminal is attached
// (not for --check with --from, which needs no screen).  After a normal
// run the summary is printed on standard output once the terminal is given
// back; after --check the check report, with exit code 0 when every
// database is convertible and 255 otherwise.
#pragma once

#include <string>

#include "app/command_line.h"

namespace hv::app {

struct RunSettings {
  std::string from;  // "2.X", "3.X" or empty: ask
  bool check = false;
  std::string backup;  // --backup=DIR: the folder, reconciled at the end
};
RunSettings& runSettings();

void mainProcedure();

[[noreturn]] void runConversionProgram(const CommandLine& commandLine);

// What main() does: the program's own arguments first (--help, --version,
// a message and exit code 255 for an argument not understood or for a run
// without a terminal and without --from), then the run.
[[noreturn]] void hvconvMain(int argc, const char* const* argv);

}  // namespace hv::app
