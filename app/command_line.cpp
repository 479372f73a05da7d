/*
 * Sorts the command line into the program's own "--" arguments and those passed on for the option
 * letters, and words the messages that go with them. Parsing only fills a CommandLine: it prints
 * nothing, opens no file and does not exit. The first mistake is kept as the error text while the
 * remaining arguments are still read, so other fields can be filled although an error is set, and
 * a caller has to look at the error first.
 */
#include "app/command_line.h"

#include <cctype>
#include <cstdlib>

namespace hv::app {
namespace {

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and a char above 127 may be negative,
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    // The program name is kept even if it begins with "--". rfind from position 0 can match only
    // at the start, so "v=--" is passed on, while a bare "--" ends as an unknown argument.
    if (i == 0 || arg.rfind("--", 0) != 0) {
      cl.programArguments.push_back(arg);
      continue;
    }
    if (arg == "--check") {
      cl.check = true;
    } else if (arg == "--help") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--backup" || arg.rfind("--backup=", 0) == 0) {
      // "--backup=" is 9 characters long: "--backup=old" gives "old", while "--backup" and
      // "--backup=" both give an empty folder and so the error.
      cl.backup = arg.size() > 9 ? arg.substr(9) : "";
      if (cl.backup.empty() && cl.error.empty())
        cl.error = "hvconv: --backup takes the folder to copy into: --backup=DIR";
    } else if (arg.rfind("--from=", 0) == 0) {
      const std::string value = upper(arg.substr(7));
      if (value == "2.X" || value == "3.X") {
        cl.from = value;
      } else if (cl.error.empty()) {
        // The value is quoted as typed, not in upper case: "--from=4.x" is answered with "not
        // 4.x". A release accepted earlier stays in from.
        cl.error = "hvconv: --from takes 2.X or 3.X, not " + arg.substr(7);
      }
    } else if (cl.error.empty()) {
      cl.error = "hvconv: unknown argument " + arg + " (try --help)";
    }
  }
  // The check changes nothing, so there is nothing to back up before it.
  if (cl.check && !cl.backup.empty() && cl.error.empty())
    cl.error = "hvconv: --backup goes with a conversion; --check changes nothing";
  return cl;
}

std::string helpText() {
  return "usage: hvconv [--from=2.X|--from=3.X] [--check] [options]\n"
         "       hvconv [--from=2.X|--from=3.X] --backup=DIR [options]\n"
         "\n"
         "Converts every database named in HVLPRO.DAT, in the current directory,\n"
         "from release 2.X or 3.X to the current record layouts, and rebuilds\n"
         "their key files.\n"
         "\n"
         "  --from=2.X, --from=3.X  the release the data comes from (without it\n"
         "                          the release screen asks; a terminal is needed)\n"
         "  --check                 open and check every file the conversion would\n"
         "                          read and report per database what it would\n"
         "                          convert; nothing is changed.  Exit code 0 when\n"
         "                          every database can be converted, 255 otherwise\n"
         "  --backup=DIR            before anything moves, copy every file the run\n"
         "                          will read or change (profile, data, key and memo\n"
         "                          files, journal, OPTIONS.CTL) into DIR, a new or\n"
         "                          empty folder, and compare each copy with its\n"
         "                          original; the run starts only when all are equal\n"
         "  --help                  this text\n"
         "  --version               the program's version\n"
         "\n"
         "Options X, V, B, E, L, S, M, C and F are taken as the runtime's\n"
         "switches (/bm) or letter=value arguments (v=0).\n";
}

std::string versionText() { return std::string("hvconv ") + HV_VERSION + "\n"; }

std::string noTerminalText() {
  return "hvconv: no terminal to ask from which release the data comes; "
         "give --from=2.X or --from=3.X\n";
}

std::string terminalCannotDrawText() {
  const char* type = std::getenv("TERM");
  // getenv answers null when TERM is not set, and a string cannot be built from null; the message
  // then shows "(TERM=)".
  return std::string("hvconv: this terminal (TERM=") + (type != nullptr ? type : "") +
         ") cannot show the program's screens; set TERM to the terminal's type, or give "
         "--from=2.X or --from=3.X to convert without them\n";
}

std::string anotherRunText(int holder) {
  std::string text = "hvconv: another hvconv is working in this directory";
  // A holder of 0 or less leaves the process clause out.
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text + "; nothing was changed\n";
}

}  // namespace hv::app
