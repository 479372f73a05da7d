// hvdat: the operators' data file tool.
//
//   hvdat mkdemo DIR --release 2.X|3.X [--databases N] [--records N]
//                    [--seed S] [--force]
//   hvdat list FILE [--limit N]
//   hvdat repair FILE [--take-trailing|--drop-trailing] [--dry-run]
//   hvdat info FILE
//   hvdat dump FILE [--format csv|json] [--deleted] [--encoding cp437|cp850|latin1]
//   hvdat verify FILE|DIR
//   hvdat export DIR OUT.db [--force] [--encoding cp437|cp850|latin1]
//   hvdat reconcile OLD_DIR NEW_DIR [--from=2.X|3.X] [--list] [--format text|csv]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/engine_hooks.h"
#include "platform/allocator.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"
#include "tools/demo_content.h"
#include "tools/demo_writer.h"
#include "tools/file_dump.h"
#include "tools/file_info.h"
#include "tools/file_listing.h"
#include "tools/file_repair.h"
#include "tools/file_verify.h"
#include "tools/fixed_clock_env.h"
#include "tools/reconcile.h"
#include "tools/sqlite_export.h"

namespace {
namespace tools = hv::tools;
namespace datafile = hv::datafile;
namespace runtime = hv::runtime;

// A bad command line: what is wrong in one line on standard error, then
// where the command's help is.  Returns the exit code of a bad command line.
int badCommandLine(const char* command, const std::string& what) {
  // The command's name goes in twice, as the prefix of the message and in the hint. The return
  // value is a convenience for callers that can return it at once; the parsers that answer with a
  // bool drop it, and their callers give exit code 2 themselves.
  std::fprintf(stderr, "hvdat %s: %s\ntry 'hvdat %s --help'\n", command, what.c_str(), command);
  return 2;
}

// Printed by main with fputs, not printf, so a percent sign in the text would need no doubling.
// The options listed here are repeated in each command's own help and read by its own parser; a
// change to one has to be made in all three.
const char kUsage[] =
    "Usage: hvdat COMMAND [ARGUMENTS]\n"
    "       hvdat --version\n"
    "\n"
    "The operators' data file tool of the HALDERVALE cemetery records system.\n"
    "\n"
    "Commands:\n"
    "  mkdemo DIR --release 2.X|3.X [--databases N] [--records N] [--seed S] [--force]\n"
    "         write an old-release demo installation into DIR\n"
    "  list FILE [--limit N]\n"
    "         show a data file's header and its live records, field by field\n"
    "  repair FILE [--take-trailing|--drop-trailing] [--dry-run]\n"
    "         back up a data file, then rewrite its header from its descriptors and\n"
    "         slots and build its key files again\n"
    "  info FILE\n"
    "         show a data file's header, fields, keys, memo file and key files\n"
    "  dump FILE [--format csv|json] [--deleted] [--encoding cp437|cp850|latin1]\n"
    "         write every live record as CSV or JSON lines, texts in UTF-8\n"
    "  verify FILE|DIR\n"
    "         check a data file, its memo file and its key files against its records,\n"
    "         or every file of the profile HVLPRO.DAT in DIR\n"
    "  export DIR OUT.db [--force] [--encoding cp437|cp850|latin1]\n"
    "         write every database of the profile in DIR into one SQLite file\n"
    "  reconcile OLD_DIR NEW_DIR [--from=2.X|3.X] [--list] [--format text|csv]\n"
    "         find every record of an installation before its conversion in the\n"
    "         converted one, field by field as the conversion makes it\n"
    "\n"
    "Run 'hvdat COMMAND --help' for the details of a command and what its exit\n"
    "codes mean; for every command 2 is a bad command line.\n";

// The defaults and ranges in this text are plain words. They have to be kept in step with the
// initial values in MkdemoArgs and with the bounds given to parseNumber in parseMkdemoArgs.
const char kMkdemoUsage[] =
    "Usage: hvdat mkdemo DIR --release 2.X|3.X [--databases N] [--records N]\n"
    "                        [--seed S] [--force]\n"
    "\n"
    "Writes an installation of release 2.X or 3.X into DIR (created when\n"
    "missing), as an operator would hand it over before the upgrade:\n"
    "HVLPRO.DAT naming N databases (default 3), and for each database its old\n"
    "cemetery file, location file and remarks-name file with their key and\n"
    "memo files.  The content looks like real burial records and is the same\n"
    "for the same seed (default 1).\n"
    "\n"
    "  --release 2.X|3.X  the release whose layouts are written (required)\n"
    "  --databases N      number of databases, 1 to 999 (default 3)\n"
    "  --records N        cemetery records per database, 1 to 10000000 (default 40)\n"
    "  --seed S           seed of the content (default 1)\n"
    "  --force            write even when DIR already holds HVLPRO.DAT\n"
    "\n"
    "Then run hvconv in DIR to convert it.\n"
    "\n"
    "Exit code: 0 written, 1 DIR could not be made or entered, holds HVLPRO.DAT\n"
    "already (without --force) or a file could not be written, 2 bad command\n"
    "line.\n";

// Takes a decimal number only when the whole text is one and it lies in min to max, both included.
// On false *out is left as it was, so a default already standing there survives.
bool parseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success. Without this reset an error
  // left by an earlier call would make a good number look refused.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // Overflow shows in errno, a text without digits leaves end at its start, and trailing
  // characters leave end before the closing zero. With bounds 1 to 999, "40" passes, "12x" stops
  // at the x and is refused, and so are "" and "1000".
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  // strtol skips leading blanks and takes a sign, so " 7" and "+7" are accepted as 7.
  return true;
}

// Goes through the folder's entries instead of asking for one name, because on a file system that
// tells upper from lower case hvlpro.dat and HVLPRO.DAT are different names, and either one counts
// as a profile here.
bool holdsProfile(const std::filesystem::path& dir) {
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty range instead of an
  // exception, and the answer is then false.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HVLPRO.DAT") return true;
  }
  return false;
}

// What the command line of mkdemo asks for.
struct MkdemoArgs {
  // The first argument that is not an option. Empty means that none was given, which mkdemo
  // reports after parsing.
  std::string dir;
  // Kept as typed. The parser does not judge it; mkdemo compares it with the releases it knows and
  // refuses the rest.
  std::string release;
  // These are long because parseNumber writes a long. The first two are narrowed to int later,
  // which their upper bounds of 999 and 10000000 allow.
  long databases = 3, records = 40, seed = 1;
  bool force = false;
};

// Reads the command line of mkdemo into `args`.  False when the command
// ends here (--help, or an argument it refuses), with its exit code in
// `exitCode`.
bool parseMkdemoArgs(int argc, char** argv, MkdemoArgs* args, int* exitCode) {
  *exitCode = 2;
  // argv starts behind the command word here, so index 0 is the first argument of mkdemo and not
  // the program's name.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Fetches the argument after the option and moves i onto it, so the loop does not read it
    // again as an option or folder. It is taken whatever it looks like: "--release --force" makes
    // the release "--force", which mkdemo then refuses.
    auto value = [&](const char* name) -> const char* {
      // The lambda can only return a value to the branch that called it, not end the parser, so a
      // missing value ends the process here with exit code 2. Nothing has been created on disk at
      // this point.
      if (i + 1 >= argc) std::exit(badCommandLine("mkdemo", std::string(name) + " needs a value"));
      return argv[++i];
    };
    // Arguments are judged from left to right, so an argument refused before --help is reached
    // ends the command with its error and not with the help.
    if (a == "--help" || a == "-h") {
      std::fputs(kMkdemoUsage, stdout);
      *exitCode = 0;
      // False only says that the command is over. The caller tells help from a refusal by the exit
      // code, 0 here and the 2 set at the start for every refusal.
      return false;
    } else if (a == "--release") {
      args->release = value("--release");
    } else if (a.rfind("--release=", 0) == 0) {
      // 10 is the length of "--release=", so "--release=3.X" leaves "3.X". The other options skip
      // their own prefix in the same way, 12, 10 and 7 characters; renaming an option means
      // changing its number too.
      args->release = a.substr(10);
    } else if (a == "--databases" || a.rfind("--databases=", 0) == 0) {
      // Both spellings end in a pointer into argv, so nothing has to be kept alive for the parse.
      // For "--databases=5" the pointer stands on the 5; for "--databases 5" value() has moved on
      // to the next argument.
      const char* v = a == "--databases" ? value("--databases") : argv[i] + 12;
      if (!parseNumber(v, 1, 999, &args->databases)) {
        badCommandLine("mkdemo", "--databases must be a number from 1 to 999");
        return false;
      }
    } else if (a == "--records" || a.rfind("--records=", 0) == 0) {
      const char* v = a == "--records" ? value("--records") : argv[i] + 10;
      if (!parseNumber(v, 1, 10000000, &args->records)) {
        badCommandLine("mkdemo", "--records must be a number from 1 to 10000000");
        return false;
      }
    } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
      const char* v = a == "--seed" ? value("--seed") : argv[i] + 7;
      // The upper bound is the largest signed 32-bit number, so it fits a long on platforms where
      // that has 32 bits. Negative seeds are refused, which lets the later cast to an unsigned
      // type keep the value.
      if (!parseNumber(v, 0, 2147483647L, &args->seed)) {
        badCommandLine("mkdemo", "--seed must be a number from 0 to 2147483647");
        return false;
      }
    } else if (a == "--force") {
      args->force = true;
    } else if (!a.empty() && a[0] == '-') {
      // Everything else with a leading dash is refused, a lone "-" included. A folder whose name
      // begins with a dash can be given as "./-name".
      badCommandLine("mkdemo", "unknown option " + a);
      return false;
    } else if (args->dir.empty()) {
      // An empty argument also lands here and leaves dir empty, so it is reported later as a
      // missing DIR.
      args->dir = a;
    } else {
      // A second folder is refused rather than put in place of the first, so that a stray word
      // cannot redirect the files.
      badCommandLine("mkdemo", "more than one directory given");
      return false;
    }
  }
  return true;
}

// Creates the demo's folder and makes it the current one, so that the
// files are written with the bare names the profile gives them.  A folder
// that already holds a profile is written over only with --force.
bool enterDemoDir(const MkdemoArgs& args) {
  const std::string& dir = args.dir;
  std::error_code ec;
  // Makes missing parent folders too. A folder that is already there is no error, so the check for
  // a profile below has to decide whether it may be used.
  std::filesystem::create_directories(dir, ec);
  // The error code forms of the filesystem calls turn a failure into a message and exit code 1
  // instead of an exception that would end the program.
  if (ec) {
    std::fprintf(stderr, "hvdat mkdemo: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  // This has to come before the change of folder: dir may be relative, and once inside "demo" the
  // same name would mean "demo/demo". It also means that a refusal leaves the current folder
  // unchanged.
  if (!args.force && holdsProfile(dir)) {
    std::fprintf(stderr,
                 "hvdat mkdemo: %s already holds HVLPRO.DAT; give --force to "
                 "write over it\n",
                 dir.c_str());
    return false;
  }
  // This changes the current folder of the whole process. After it args.dir serves only as text
  // for the closing message and is not used to open anything.
  std::filesystem::current_path(dir, ec);
  if (ec) {
    std::fprintf(stderr, "hvdat mkdemo: cannot enter %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// The engine's hooks; a close the engine makes on its own at the end that
// fails ends hvdat with the fatal report of it.
void installEngineHooks() {
  // Within this tool's own commands mkdemo and repair call this, each after its command line has
  // been accepted and before it starts on data files.
  datafile::installEngineHooks([](const runtime::Failure& f) { runtime::fatalError(f); });
}

// Writes the demo's files into the current folder and says what was written.
int writeDemoFiles(tools::Release rel, const MkdemoArgs& args) {
  installEngineHooks();
  // The change stamps in the headers come from the clock; a fixed clock
  // makes the same seed give byte-identical files.  The Env passes every
  // other call through unchanged.
  hv::platform::LocalTime stamp;
  // These values go into the demo's headers, so changing any of them changes the files written for
  // every seed.
  stamp.year = 1999;
  stamp.month = 11;
  stamp.day = 30;
  stamp.hour = 17;
  stamp.minute = 45;
  // Declared before the ScopedEnv that is given it, so it is destroyed after it. Swapping the two
  // would let the clock go while the other still stands.
  tools::FixedClockEnv fixedClock(hv::platform::posixEnv(), stamp);
  hv::platform::ScopedEnv useFixedClock(fixedClock);
  // The casts lose nothing: parseMkdemoArgs has limited both counts to values an int holds, and
  // the seed is not negative.
  tools::DemoGenerator content(static_cast<int>(args.databases), static_cast<int>(args.records),
                               static_cast<uint64_t>(args.seed));
  tools::DemoResult result;
  // Zero means success. The record counts in result are printed only in that case.
  int rc = tools::writeDemo(rel, content, &result);
  if (rc != 0) {
    // When the writer left a failure in the result, its full text is shown; otherwise there is
    // only the error number to translate.
    if (result.failure)
      std::fprintf(stderr, "hvdat mkdemo: writing the demo failed: %s\n",
                   runtime::failureText(result.failure, "  ").c_str());
    else
      std::fprintf(stderr, "hvdat mkdemo: writing the demo failed: error %d %s\n", rc,
                   runtime::errorText(rc).c_str());
    // Whatever the number in rc, the process exits with 1. Passing rc on could collide with 2,
    // which stands for a bad command line.
    return 1;
  }
  const std::string& release = args.release;
  // The release is shown with a capital X however it was typed: "3.x" prints as "3.X", and the
  // spellings already in capitals pass through as they are.
  std::printf(
      "Wrote a %s installation of %ld database(s) into %s: %d cemetery, %d "
      "remarks-name and %d location records.\n",
      release == "2.x" ? "2.X" : (release == "3.x" ? "3.X" : release.c_str()), args.databases,
      args.dir.c_str(), result.burials, result.remarks, result.locations);
  return 0;
}

// Everything that can be wrong with the command line is settled before enterDemoDir, the first
// step that touches the disk. A bad command line therefore creates no folder.
int mkdemo(int argc, char** argv) {
  MkdemoArgs args;
  int exitCode = 0;
  if (!parseMkdemoArgs(argc, argv, &args, &exitCode)) return exitCode;
  // Presence is tested after the whole line has been read, since the folder and the options may
  // come in any order.
  if (args.dir.empty())
    return badCommandLine("mkdemo", "DIR is missing: the folder to write the demo into");
  if (args.release.empty())
    return badCommandLine("mkdemo", "--release 2.X or --release 3.X is missing");
  // Has no value until one of the two accepted spellings sets it. The last branch returns, so rel
  // is set whenever writeDemoFiles is reached.
  tools::Release rel;
  if (args.release == "2.X" || args.release == "2.x") {
    rel = tools::Release::k2X;
  } else if (args.release == "3.X" || args.release == "3.x") {
    rel = tools::Release::k3X;
  } else {
    return badCommandLine("mkdemo", "--release takes 2.X or 3.X, not " + args.release);
  }
  if (!enterDemoDir(args)) return 1;
  return writeDemoFiles(rel, args);
}

const char kListUsage[] =
    "Usage: hvdat list FILE [--limit N]\n"
    "\n"
    "Shows a data file (\".DAT\" is added when FILE has no extension) with the\n"
    "layout its own header describes: its record and deleted-slot counts, then\n"
    "every live record in physical order, field by field, with its memo text.\n"
    "--limit N shows the first N records only.\n"
    "\n"
    "The file and its memo file are only read, with a read lock: a file that\n"
    "another program is writing is refused.  A header whose busy word or locked\n"
    "bit is set is said on standard error and listed as it stands, without a\n"
    "wait.  A memo chain that leaves the memo file or comes back on itself is\n"
    "reported on standard error with the record number; that record is listed\n"
    "without its memo and the listing goes on.\n"
    "\n"
    "Exit code: 0 every record listed whole, 1 the file could not be read, a\n"
    "memo was lost or the output could not be written, 2 bad command line.\n";

// Reads its arguments in a loop of its own, not through parseArguments, and takes the limit as a
// separate word: "--limit 5" is read, while "--limit=5" is answered as an unknown option.
int list(int argc, char** argv) {
  std::string file;
  // Stands for no limit given. The parser accepts nothing below 0, so -1 cannot come from the
  // command line and stays distinct from "--limit 0".
  long limit = -1;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kListUsage, stdout);
      return 0;
    } else if (a == "--limit") {
      if (i + 1 >= argc) return badCommandLine("list", "--limit needs a value");
      // The increment happens inside the call, after the test above has made sure that a next
      // argument exists.
      if (!parseNumber(argv[++i], 0, 1000000000L, &limit))
        return badCommandLine("list", "--limit must be a number");
    } else if (!a.empty() && a[0] == '-') {
      return badCommandLine("list", "unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return badCommandLine("list", "more than one file given");
    }
  }
  if (file.empty()) return badCommandLine("list", "FILE is missing: the data file to list");
  return tools::listDataFile(file, limit, stdout, stderr);
}

// The two choices for trailing slots exclude each other, and giving neither is a case of its own.
// repair therefore only passes on what was asked and leaves the refusal to repairDataFile, which
// sees the slots.
const char kRepairUsage[] =
    "Usage: hvdat repair FILE [--take-trailing|--drop-trailing] [--dry-run]\n"
    "\n"
    "Mends a data file (\".DAT\" is added when FILE has no extension) that hvconv\n"
    "refuses and whose own bytes show what it should be.\n"
    "\n"
    "Where the slots lie is worked out from all the evidence the file holds (the\n"
    "field, key, picture and array counts, the data offset, the record length,\n"
    "descriptors that read as descriptors, and the file's length); the one piece\n"
    "that disagrees with the rest is mended, and where no reading is consistent\n"
    "the file is refused with what was found.  Then the record count, deleted\n"
    "count and chain, last and first record, busy word and locked bit are set\n"
    "from the slots; the protected-header and enciphered-records bits are\n"
    "cleared where the file reads as plain text; the memo and reclaim bits and\n"
    "the memo length are set to those of the layout of hvconv the file matches;\n"
    "a memo file's damaged header is written anew, and a free chain that leaves\n"
    "the file or runs into a memo is cut off.  A record whose memo chain leaves\n"
    "the memo file or comes back on itself loses its memo link.  Every change\n"
    "is printed.  The key files are built again when anything changed or one of\n"
    "them is missing or damaged.  Before any change the file, its key files and\n"
    "its memo file are copied into a new folder beside it,\n"
    "hvdat-backup-YYYYMMDD-HHMMSS, and every copy is compared with its original;\n"
    "when the backup fails nothing is changed.  Afterwards the file is judged as\n"
    "verify judges it, and anything left is said (\"still: ...\").\n"
    "A file with nothing wrong is left alone, without a backup.\n"
    "\n"
    "Whole slots after the record count that look like live records need a\n"
    "choice; without one the file is refused and left as it is:\n"
    "  --take-trailing  take them into the file: the record count becomes the\n"
    "                   highest of them\n"
    "  --drop-trailing  cut the file after the record count: they are gone from\n"
    "                   the file (the backup keeps them)\n"
    "A file too short for its record count loses its last partial slot and its\n"
    "record count becomes the number of whole slots.\n"
    "  --dry-run        print what a repair would change; write nothing\n"
    "\n"
    "Exit code: 0 repaired, nothing to repair, or (--dry-run) a repair planned;\n"
    "1 could not repair, or something is left that repair cannot mend; 2 bad\n"
    "command line.\n";

int repair(int argc, char** argv) {
  std::string file;
  tools::RepairChoices choices;
  // An alias into choices, so setting it below changes what repairDataFile is given.
  tools::TrailingSlots& trailing = choices.trailing;
  // Needed beside trailing, which holds a value even before an option is read and so cannot show
  // whether the operator chose it.
  bool choiceGiven = false;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kRepairUsage, stdout);
      return 0;
    } else if (a == "--take-trailing" || a == "--drop-trailing") {
      const tools::TrailingSlots chosen =
          a == "--take-trailing" ? tools::TrailingSlots::kTake : tools::TrailingSlots::kDrop;
      // Compared before the new choice is stored. Giving the same option twice is accepted; giving
      // one after the other is refused, in either order.
      if (choiceGiven && chosen != trailing)
        return badCommandLine("repair", "give --take-trailing or --drop-trailing, not both");
      trailing = chosen;
      choiceGiven = true;
    } else if (a == "--dry-run") {
      choices.dryRun = true;
    } else if (!a.empty() && a[0] == '-') {
      return badCommandLine("repair", "unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return badCommandLine("repair", "more than one file given");
    }
  }
  if (file.empty()) return badCommandLine("repair", "FILE is missing: the data file to repair");
  // Comes after every early return, so help and bad command lines never set up the engine.
  installEngineHooks();
  return tools::repairDataFile(file, choices, stdout, stderr);
}

// The arguments of an inspecting command: one file, the options each
// command takes, and --help.
struct Arguments {
  // In the order given and never more than the command allows. For export the first is the
  // installation's folder and the second the output file.
  std::vector<std::string> files;
  // In command line order with repeats kept; a flag has an empty value. Commands apply them one
  // after the other, so "--format csv --format json" ends as json.
  std::vector<std::pair<std::string, std::string>> options;  // name, value
  // When set, parsing stopped at that point and the other members may be incomplete. Callers have
  // to test it before they complain about missing files.
  bool help = false;
};

// Options take their value as "--name value" or "--name=value"; `valued`
// lists those that take one, `flags` those that take none.  Prints what is
// wrong and returns false for a bad command line.
bool parseArguments(const char* command, int argc, char** argv,
                    const std::vector<std::string>& valued, const std::vector<std::string>& flags,
                    size_t most, const char* what, Arguments* out) {
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      // This counts as success, and the arguments behind --help are not looked at, so even a wrong
      // one there does not prevent the help.
      out->help = true;
      return true;
    }
    // A bare "--" is too short for this branch. It falls to the next one and is refused as an
    // unknown option; it does not end the options here.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      // Without an equals sign eq is npos and substr takes the whole argument. "--format=json"
      // gives the name "--format", and only the first equals sign splits, so a value may contain
      // more of them.
      const std::string name = a.substr(0, eq);
      bool known = false;
      // The loop does not stop at a match, so a name may stand only once in `valued`; listed
      // twice, "--name value" would use up two arguments.
      for (const std::string& v : valued)
        if (v == name) {
          known = true;
          if (eq != std::string::npos) {
            // "--format=" stores an empty value. Whether that is acceptable is left to the
            // command, which compares it with the values it knows.
            out->options.emplace_back(name, a.substr(eq + 1));
          } else if (i + 1 < argc) {
            // Moves the outer loop's index, so the value is not read again as a file. It is taken
            // even when it begins with a dash.
            out->options.emplace_back(name, argv[++i]);
          } else {
            badCommandLine(command, name + " needs a value");
            return false;
          }
        }
      // Compared with the whole argument and not with the part before the equals sign, so a flag
      // given a value, such as "--deleted=1", matches nothing and is refused.
      for (const std::string& f : flags)
        if (f == a) {
          known = true;
          out->options.emplace_back(a, "");
        }
      if (!known) {
        badCommandLine(command, "unknown option " + a);
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      badCommandLine(command, "unknown option " + a);
      return false;
    } else if (out->files.size() < most) {
      out->files.push_back(a);
    } else {
      // `what` is the caller's wording for `most`, as in "more than one file given". The two are
      // separate arguments and have to be changed together.
      badCommandLine(command, std::string("more than ") + what + " given");
      return false;
    }
  }
  return true;
}

const char kInfoUsage[] =
    "Usage: hvdat info FILE\n"
    "\n"
    "Shows what a data file (\".DAT\" is added when FILE has no extension) says\n"
    "about itself: every header field, the change stamp as a date and time and\n"
    "the attributes by name; the slots, live and marked deleted, beside the\n"
    "counters; every field with its type, offset and length; every key with its\n"
    "flags and components; the memo file's blocks and free chain; and the header\n"
    "of each key file.  The files are only read.\n"
    "\n"
    "Exit code: 0 shown, 1 the data file cannot be read, 2 bad command line.\n";

int info(int argc, char** argv) {
  Arguments args;
  // The two empty lists mean that any option other than help is refused. The message has already
  // been printed by then, so only the exit code is left to give.
  if (!parseArguments("info", argc, argv, {}, {}, 1, "one file", &args)) return 2;
  if (args.help) {
    std::fputs(kInfoUsage, stdout);
    return 0;
  }
  if (args.files.empty()) return badCommandLine("info", "FILE is missing: the data file to show");
  return tools::showFileInfo(args.files[0], stdout, stderr);
}

// The names of the code pages stand in this text, in the general help, in export's help and in the
// refusal messages of both commands. They describe what codePageNamed accepts and have to follow
// it.
const char kDumpUsage[] =
    "Usage: hvdat dump FILE [--format csv|json] [--deleted] [--encoding cp437|cp850|latin1]\n"
    "\n"
    "Writes every live record of a data file (\".DAT\" is added when FILE has no\n"
    "extension) to standard output in physical order, its fields decoded by the\n"
    "types its own header gives and its memo text last.  LONG, SHORT and BYTE\n"
    "fields are integers, REAL fields numbers, texts lose their trailing blanks;\n"
    "a field of another type is shown in hexadecimal (0x...).  The file is only\n"
    "read.\n"
    "\n"
    "  --format csv   CSV as RFC 4180 has it (the default): a header row of the\n"
    "                 field names, then one row per record, CRLF line ends\n"
    "  --format json  one JSON object per line, with \"record\", the record number\n"
    "  --deleted      the deleted slots too, marked: a first column DELETED (1 or\n"
    "                 0) in CSV, \"deleted\": true or false in JSON\n"
    "  --encoding E   the code page the texts were typed in: cp437 (the default),\n"
    "                 cp850 or latin1; the output is UTF-8\n"
    "\n"
    "A memo chain that leaves the memo file or comes back on itself is reported\n"
    "on standard error with the record number; that record is written with an\n"
    "empty memo and the dump goes on.\n"
    "\n"
    "Exit code: 0 every record written whole, 1 the file could not be read, a\n"
    "memo was lost or the output could not be written, 2 bad command line.\n";

// parseArguments checks only the form of the line; the meaning of each value is checked here,
// before the data file is handed to dumpDataFile. A bad value thus ends with 2 and no output.
int dump(int argc, char** argv) {
  Arguments args;
  if (!parseArguments("dump", argc, argv, {"--format", "--encoding"}, {"--deleted"}, 1, "one file",
                      &args))
    return 2;
  if (args.help) {
    std::fputs(kDumpUsage, stdout);
    return 0;
  }
  if (args.files.empty()) return badCommandLine("dump", "FILE is missing: the data file to dump");
  tools::DumpOptions options;
  // Only names from the two lists above can occur here, so there is no branch for an unknown one.
  // A name added to those lists needs a branch here too, or it would be accepted without effect.
  for (const auto& [name, value] : args.options) {
    if (name == "--format") {
      if (value == "csv") {
        options.format = tools::DumpFormat::kCsv;
      } else if (value == "json") {
        options.format = tools::DumpFormat::kJson;
      } else {
        return badCommandLine("dump", "--format takes csv or json, not " + value);
      }
    } else if (name == "--encoding") {
      // The test also does the work: on success the code page is written into the options, on
      // failure the command ends.
      if (!tools::codePageNamed(value, &options.codePage))
        return badCommandLine("dump", "--encoding takes cp437, cp850 or latin1, not " + value);
    } else if (name == "--deleted") {
      options.deleted = true;
    }
  }
  return tools::dumpDataFile(args.files[0], options, stdout, stderr);
}

const char kVerifyUsage[] =
    "Usage: hvdat verify FILE|DIR\n"
    "\n"
    "Checks a data file (\".DAT\" is added when FILE has no extension) with its\n"
    "memo file and key files, or, for a folder, the profile file HVLPRO.DAT in it\n"
    "and every cemetery, location and remarks-name file its databases name (old\n"
    "release or new).  Each finding is a line naming the file and what is wrong:\n"
    "  - the header's counters against the slots, the deleted chain;\n"
    "  - every live record's memo chain and the free chain: no block beyond the\n"
    "    file, no chain that comes back on itself, no block in two chains;\n"
    "  - each key file's header against the data file's key descriptor, and its\n"
    "    tree: entry order, no overfull or empty node, next, previous and parent\n"
    "    links, every leaf on the last level, interior entries carrying their\n"
    "    child's last key value, the entry count, first and last record;\n"
    "  - every live record with exactly its entry in each key, and no entry for\n"
    "    anything else.\n"
    "Up to ten findings of a kind are shown per file, the rest counted.  Key\n"
    "values are formed with the tables of the OPTIONS.CTL that hvconv run in\n"
    "that folder would read.  The files are only read.\n"
    "\n"
    "Exit code: 0 no findings, 1 findings (or a file that cannot be read), 2 bad\n"
    "command line.\n";

int verify(int argc, char** argv) {
  Arguments args;
  if (!parseArguments("verify", argc, argv, {}, {}, 1, "one file or folder", &args)) return 2;
  if (args.help) {
    std::fputs(kVerifyUsage, stdout);
    return 0;
  }
  if (args.files.empty())
    return badCommandLine("verify", "FILE or DIR is missing: the data file or the folder to check");
  // A file and a folder are told apart by verifyPath, not here. Its findings go to standard
  // output, as they are the result of the command, and its return value becomes the exit code.
  return tools::verifyPath(args.files[0], stdout);
}

const char kExportUsage[] =
    "Usage: hvdat export DIR OUT.db [--force] [--encoding cp437|cp850|latin1]\n"
    "\n"
    "Writes every database of the profile file HVLPRO.DAT in DIR (old release or\n"
    "new) into the SQLite file OUT.db, in one transaction: the tables profile,\n"
    "cemetery, location and remarks_name, each with the columns database (the\n"
    "database's number in the profile) and record (the record number), then a\n"
    "column per field, typed from the file's own header, the memo text and last\n"
    "file, the data file's name on disk (LOC2.DAT); and the table databases, the\n"
    "cemetery_file, location_file and remarks_name_file of each database.  Each\n"
    "live record is one row; a file that two databases share is written once,\n"
    "under the first, and each finds it through databases.  Every key becomes an\n"
    "index.  The data files are only read.\n"
    "\n"
    "  --force        replace OUT.db when it exists (without it, it is refused)\n"
    "  --encoding E   the code page the texts were typed in: cp437 (the default),\n"
    "                 cp850 or latin1; the texts are stored as UTF-8\n"
    "\n"
    "Exit code: 0 exported, 1 not exported (nothing is left behind) or a memo\n"
    "could not be read (its column is NULL), 2 bad command line.\n";

// The one command here that takes two names, hence the limit of 2. Their order alone gives them
// their meaning, so the folder has to come first.
int exportDatabases(int argc, char** argv) {
  Arguments args;
  if (!parseArguments("export", argc, argv, {"--encoding"}, {"--force"}, 2,
                      "a folder and an output file", &args))
    return 2;
  if (args.help) {
    std::fputs(kExportUsage, stdout);
    return 0;
  }
  if (args.files.empty())
    return badCommandLine("export",
                          "DIR and OUT.db are missing: the installation's folder and the SQLite "
                          "file to write");
  // With a single name it is taken to be the folder, so the message asks only for the output file.
  if (args.files.size() < 2)
    return badCommandLine("export", "OUT.db is missing: the SQLite file to write");
  tools::ExportOptions options;
  for (const auto& [name, value] : args.options) {
    if (name == "--force") {
      options.force = true;
    } else if (name == "--encoding" && !tools::codePageNamed(value, &options.codePage)) {
      return badCommandLine("export", "--encoding takes cp437, cp850 or latin1, not " + value);
    }
  }
  return tools::exportInstallation(args.files[0], args.files[1], options, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Repair builds keys on worker threads: what one file's building frees is
  // what the next one's allocates.
  hv::platform::shareOneAllocatorArena();
  // Every test below reads argv[1], and the commands are given argc - 2, so this check also keeps
  // that count from going below zero.
  if (argc < 2) {
    std::fputs("hvdat: COMMAND is missing\ntry 'hvdat --help'\n", stderr);
    return 2;
  }
  // Looked at only as the first word. Behind a command the same option is read by that command and
  // shows its own help.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The release of the system the tool was built with, as hvconv says it.
  if (std::strcmp(argv[1], "--version") == 0) {
    // Printed with %s, so the macro has to be a string and not a bare number.
    std::printf("hvdat %s\n", HV_VERSION);
    return 0;
  }
  // The program's name and the command word are cut off, so each command counts its arguments from
  // 0. Command words are compared exactly, in lower case, and what the command returns is the exit
  // code of the process.
  if (std::strcmp(argv[1], "mkdemo") == 0) return mkdemo(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "list") == 0) return list(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "repair") == 0) return repair(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "info") == 0) return info(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "dump") == 0) return dump(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "verify") == 0) return verify(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "export") == 0) return exportDatabases(argc - 2, argv + 2);
  // Unlike the others this one goes straight to the tools library, which reads the command line
  // itself.
  if (std::strcmp(argv[1], "reconcile") == 0) return tools::reconcileCommand(argc - 2, argv + 2);
  // Reached only when no command matched. It does not use badCommandLine, whose hint would send
  // the operator to the help of a command that does not exist.
  std::fprintf(stderr, "hvdat: unknown command %s\ntry 'hvdat --help'\n", argv[1]);
  return 2;
}
