// The program's own command-line arguments, those that begin with "--".
// They are taken out before start-up parses the option letters, so they
// never fill an option slot:
//   --from=2.X, --from=3.X   convert from that release without asking
//                            (the release screen is not shown)
//   --check                  check every database of the profile with the
//                            chosen release and report; nothing is changed
//   --backup=DIR             before anything moves, copy every file the run
//                            will read or change into DIR and compare each
//                            copy with its original (app/backup_copy.h); not
//                            with --check, which changes nothing
//   --help, -h               the usage text on standard output
//   --version                "hvconv <version>" on standard output
// The release text is taken in either letter case ("2.x").  The other
// arguments are the runtime's command tail, and each of them must set an
// option to what it takes (runtime/program/command_tail.h,
// firstArgumentNotUnderstood): "foo", "-x" or "/q" are not options.
//
// Messages on standard error, each followed by exit code 255:
//   hvconv: unknown argument <arg> (try --help)
//   (<arg> a word beginning with "--", or an argument of the command tail)
//   hvconv: --from takes 2.X or 3.X, not <value>
//   hvconv: --backup takes the folder to copy into: --backup=DIR
//   hvconv: --backup goes with a conversion; --check changes nothing
//   hvconv: no terminal to ask from which release the data comes; give
//   --from=2.X or --from=3.X
// (the last is one line).
#pragma once

#include <string>
#include <vector>

// The start-up that reads the command line makes the backup --backup asks for.
#include "app/backup_copy.h"

namespace hv::app {

struct CommandLine {
  std::string from;  // "2.X", "3.X" or empty
  bool check = false;
  std::string backup;  // the folder of --backup=DIR, as given; empty without
  bool help = false;
  bool version = false;
  std::string error;  // the message for an argument not understood
  // argv[0] and every argument that does not begin with "--", in order
  // ("-h" is --help).
  std::vector<std::string> programArguments;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

std::string helpText();
std::string versionText();
// The message when there is neither a terminal nor --from.
std::string noTerminalText();
// The message when the terminal's type (TERM dumb or not set) cannot show
// the screens and --from is not given.
std::string terminalCannotDrawText();
// The message when another run holds the installation (its process number,
// 0 when unknown).
std::string anotherRunText(int holder);

}  // namespace hv::app
