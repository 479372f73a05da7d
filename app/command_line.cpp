/*
 * Sorts argv into a CommandLine and builds the fixed texts that go with it; nothing is printed
 * here and no exit is taken. parseCommandLine first goes once through argv, taking out the
 * program's own words and keeping the rest in programArguments, then has the runtime split that
 * rest and name a word it does not understand. The first error found is the one kept, and later
 * steps test for it before setting their own. An error does not end the loop, so help or version
 * given after a bad argument is still recorded.
 */
#include "app/command_line.h"

#include <cctype>
#include <cstdlib>

#include "runtime/program/command_tail.h"

namespace hv::app {
namespace {

// The cast to unsigned char is needed because toupper is undefined for a negative char, which a
// byte above 127 can be.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  for (int i = 0; i < argc; ++i) {
    // A null entry is read as an empty string, since a std::string cannot be made from a null
    // pointer.
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    // With its single dash it would otherwise go to the command tail below and be judged as an
    // option there.
    if (i > 0 && arg == "-h") {
      cl.help = true;
      continue;
    }
    // rfind with position 0 is a prefix test. The program name is kept whatever it looks like, so
    // programArguments starts with argv[0].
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
      // "--backup=" has 9 characters, so "--backup=DIR" gives "DIR", while "--backup" and
      // "--backup=" both give an empty folder and the error below.
      cl.backup = arg.size() > 9 ? arg.substr(9) : "";
      if (cl.backup.empty() && cl.error.empty())
        cl.error = "hvconv: --backup takes the folder to copy into: --backup=DIR";
    } else if (arg.rfind("--from=", 0) == 0) {
      // Only the part after the 7 characters of "--from=" is put in upper case, so "--from=2.x"
      // stores "2.X"; the error text quotes the value as typed. When the argument is repeated, the
      // last valid value stands.
      const std::string value = upper(arg.substr(7));
      if (value == "2.X" || value == "3.X") {
        cl.from = value;
      } else if (cl.error.empty()) {
        cl.error = "hvconv: --from takes 2.X or 3.X, not " + arg.substr(7);
      }
    } else if (cl.error.empty()) {
      cl.error = "hvconv: unknown argument " + arg + " (try --help)";
    }
  }
  // The rest is the runtime's command tail.  The runtime takes any word
  // somehow ("foo" as F, "help" into the unused X); a word that sets no
  // option to what it takes is refused here, before anything is read.  Too
  // many arguments are the runtime's own refusal, which follows.
  if (cl.error.empty()) {
    // These pointers refer to the strings in programArguments, which must not change while words
    // is in use.
    std::vector<const char*> words;
    for (const std::string& word : cl.programArguments) words.push_back(word.c_str());
    std::vector<std::string> args;
    if (runtime::splitCommandTail(
            runtime::commandTail(static_cast<int>(words.size()), words.data()), &args)) {
      // An index equal to args.size() means that no argument was refused.
      const size_t bad = runtime::firstArgumentNotUnderstood(args);
      if (bad < args.size()) cl.error = "hvconv: unknown argument " + args[bad] + " (try --help)";
    }
  }
  // The check changes nothing, so there is nothing to back up before it.
  if (cl.check && !cl.backup.empty() && cl.error.empty())
    cl.error = "hvconv: --backup goes with a conversion; --check changes nothing";
  return cl;
}

// The option letters and limits are written out here, not taken from the parser, so a change to
// what is accepted must be made here too.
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
         "  -h, --help              this text\n"
         "  --version               the program's version\n"
         "\n"
         "Options, in either letter case: X, V, B, E, L, S, M, C and F as switches\n"
         "(/bm), as letter=value (v=0, b=n) or by position in that order (,0 is\n"
         "v=0); at most 18 arguments.  V takes the minutes before the screen is\n"
         "blanked (0 never, at most 60), the others Y or N; X is taken and not\n"
         "used.  Any other argument is refused with exit code 255.\n";
}

// Like the other text functions here it ends the line itself; the messages in CommandLine::error
// carry no newline.
std::string versionText() { return std::string("hvconv ") + HV_VERSION + "\n"; }

std::string noTerminalText() {
  return "hvconv: no terminal to ask from which release the data comes; "
         "give --from=2.X or --from=3.X\n";
}

std::string terminalCannotDrawText() {
  // getenv gives null when TERM is not set, and appending null to a string is undefined; the
  // message then shows "TERM=" with nothing after it.
  const char* type = std::getenv("TERM");
  return std::string("hvconv: this terminal (TERM=") + (type != nullptr ? type : "") +
         ") cannot show the program's screens; set TERM to the terminal's type, or give "
         "--from=2.X or --from=3.X to convert without them\n";
}

std::string anotherRunText(int holder) {
  std::string text = "hvconv: another hvconv is working in this directory";
  // A holder of 4711 adds " (process 4711)"; 0 leaves the process out.
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text + "; nothing was changed\n";
}

}  // namespace hv::app
