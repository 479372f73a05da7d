// The program's own arguments, its messages, and runs over a profile that
// names no database or is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/command_line.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// Checks how hvconv takes its command line apart, and what a whole run does with it. The first
// test calls the parser directly through this helper; the later ones start the program in a
// scratch directory and compare its exit code and its output, then the files against a snapshot
// taken before the run. Expected results for accepted options come from a run without them, so
// that run has to succeed first. In the helper, the program name is inserted before any pointer is
// taken, since an insert may move the strings; the by-value list keeps them alive through the
// call.
app::CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hvconv");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return app::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Each row gives the words after the program name and the four fields they must produce. A release
// letter is accepted in lower case and stored in upper case: --from=3.x gives 3.X. A refused
// --from leaves the release empty.
TEST(CommandLine, OwnArgumentsAreTakenOutBeforeTheOptionLetters) {
  struct Case {
    std::vector<std::string> args;
    std::string from;
    bool check;
    // What is left for the runtime, with the program name still first. hvconv's own words are gone
    // from it, even a refused one: --fast x leaves hvconv and x.
    std::vector<std::string> rest;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--from=2.X"}, "2.X", false, {"hvconv"}, ""},
      {{"/bm", "--from=3.x", "v=0"}, "3.X", false, {"hvconv", "/bm", "v=0"}, ""},
      {{"--check", "--from=2.X", "S=N"}, "2.X", true, {"hvconv", "S=N"}, ""},
      // The runtime would take it for S alone; it is no option.
      {{"--check", "--from=2.X", "SILENT"},
       "2.X",
       true,
       {"hvconv", "SILENT"},
       "hvconv: unknown argument SILENT (try --help)"},
      // The message names the argument of the command tail.
      {{"B=N,foo"}, "", false, {"hvconv", "B=N,foo"}, "hvconv: unknown argument foo (try --help)"},
      {{"-h", "v=0"}, "", false, {"hvconv", "v=0"}, ""},
      {{"--from=4.X"}, "", false, {"hvconv"}, "hvconv: --from takes 2.X or 3.X, not 4.X"},
      {{"--from="}, "", false, {"hvconv"}, "hvconv: --from takes 2.X or 3.X, not "},
      {{"--fast", "x"}, "", false, {"hvconv", "x"}, "hvconv: unknown argument --fast (try --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const app::CommandLine cl = parse(c.args);
    EXPECT_EQ(cl.from, c.from);
    EXPECT_EQ(cl.check, c.check);
    EXPECT_EQ(cl.programArguments, c.rest);
    EXPECT_EQ(cl.error, c.error);
  }
  // The table doesn't compare help and version, so they are tested here; its -h row shows only
  // that the word is taken out.
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"--from=2.X", "-h"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
}

TEST(CommandLine, MessagesAndExitCodes) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  // One installation serves all the cases, since none of them may change a file. If one did, every
  // case after it would fail the comparison too.
  const Files before = snapshot(dir.path());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{},
       255,
       "",
       "hvconv: no terminal to ask from which release the data comes; give --from=2.X or "
       "--from=3.X\n"},
      {{"--check"},
       255,
       "",
       "hvconv: no terminal to ask from which release the data comes; give --from=2.X or "
       "--from=3.X\n"},
      {{"--from=5"}, 255, "", "hvconv: --from takes 2.X or 3.X, not 5\n"},
      {{"--verbose"}, 255, "", "hvconv: unknown argument --verbose (try --help)\n"},
      {{"--version"}, 0, std::string("hvconv ") + HV_VERSION + "\n", ""},
      {{"--help"}, 0, app::helpText(), ""},
      // The command line is checked before anything is asked.
      {std::vector<std::string>(19, "/b"), 255, "\r\nToo many arguments on the command line!\r\n",
       ""},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, and the first case has no arguments.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const RunResult r = runHvconv(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    expectSameFiles(snapshot(dir.path()), before);
  }
  // rfind with position 0 can match only at the very start, so this tests a prefix: the usage line
  // must open the help text.
  EXPECT_EQ(app::helpText().rfind("usage: hvconv [--from=2.X|--from=3.X] [--check] [options]\n", 0),
            0u);
}

// A three-database 2.X demo installation, written by hvdat.
void writeDemo(const std::string& dir) {
  // The shell runs this line. The single quotes keep a directory with spaces one word, so the path
  // itself must hold no single quote.
  const std::string line = std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir +
                           "' --release 2.X --force >/dev/null 2>&1";
  // ASSERT macros need a function returning void. A failure here leaves this helper only, not the
  // test that called it.
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Copies one level of plain files. copy_file throws when the target name exists, so the target
// directory must be there and hold none of these names.
void copyInstallation(const std::string& from, const std::string& to) {
  for (const auto& e : std::filesystem::directory_iterator(from))
    std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// The brackets keep the word boundaries visible in a trace: one word ,5 shows as [,5], while the
// two words , and 5 show as [,] [5].
std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + ("[" + a + "]");
  return text;
}

// Appends to a copy, so the order of the two lists decides which words come first on the command
// line.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every form of option the runtime takes goes with --from and with --check:
// the check reports as without it and changes nothing, the conversion
// converts as without it.
TEST(CommandLine, EveryFormOfRuntimeOptionGoesWithTheConversionAndTheCheck) {
  testfiles::ScratchDirectory demo, plain;
  writeDemo(demo.path());
  const Files installation = snapshot(demo.path());
  copyInstallation(demo.path(), plain.path());
  // The check has to come before the conversion in this directory, because it must still find 2.X
  // files.
  const RunResult plainCheck = runHvconv(plain.path(), {"--from=2.X", "--check"});
  ASSERT_EQ(plainCheck.exitCode, 0) << plainCheck.out << plainCheck.err;
  ASSERT_NE(plainCheck.out.find("hvconv --check: 3 of 3 databases convertible\n"),
            std::string::npos)
      << plainCheck.out;
  const RunResult plainRun = runHvconv(plain.path(), {"--from=2.X"});
  ASSERT_EQ(plainRun.exitCode, 0) << plainRun.err;
  const Files converted = result(plain.path());
  ASSERT_NE(converted.count("CEM1.K08"), 0u);  // it did convert

  // The group /xvbelsmcf names nine letters, and the row x,0 followed by seven y fills nine
  // positions. A tenth value is refused in the next test.
  const std::vector<std::vector<std::string>> accepted = {
      // switch groups
      {"/bm"},
      {"/BM"},
      {"/b/m"},
      {"/xvbelsmcf"},
      // a letter alone, or letter=value
      {"b"},
      {"B="},
      {"B=N"},
      {"b=y"},
      {"E=Yes"},
      {"L=N"},
      {"S=No"},
      {"m"},
      {"C=y"},
      {"f=n"},
      {"V=0"},
      {"v=99"},
      {"V=-1"},
      {"X"},
      {"x=anything"},
      // by position: an empty argument fills X, the next one V
      {",5"},
      {",,N"},
      {",", "5"},
      {"x", "5"},
      {"5", "x"},  // letters are taken first: 5 is V
      {"x,0,y,y,y,y,y,y,y"},
      // together, and several in one word
      {"/bm", "V=0", "C=N", "e"},
      {"B=N,V=5"},
  };
  for (const std::vector<std::string>& args : accepted) {
    SCOPED_TRACE(shown(args));
    testfiles::ScratchDirectory dir;
    copyInstallation(demo.path(), dir.path());
    // The option words follow --from here and precede it in the conversion below, so both orders
    // are covered.
    const RunResult check = runHvconv(dir.path(), plus({"--from=2.X", "--check"}, args));
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The reference output came from another directory, so equality also requires that the report
    // doesn't contain the path.
    EXPECT_EQ(check.out, plainCheck.out);
    EXPECT_EQ(check.err, "");
    // Compared before the conversion runs in the same directory; afterwards a change made by the
    // check could no longer be told apart.
    expectSameFiles(snapshot(dir.path()), installation);
    const RunResult run = runHvconv(dir.path(), plus(args, {"--from=2.X"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, plainRun.out);
    EXPECT_EQ(run.err, plainRun.err);
    expectSameFiles(result(dir.path()), converted);
  }
}

// What is neither an option of hvconv nor an option the runtime takes stops
// the run before anything of the installation is read; -h is the help.
// Each command line carries --from, with which it would convert.
TEST(CommandLine, AWordThatIsNoOptionIsRefusedBeforeAnythingIsRead) {
  testfiles::ScratchDirectory demo;
  writeDemo(demo.path());
  const Files before = snapshot(demo.path());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  // The message names a single value, not the whole word it stood in: B=N,foo is reported as foo.
  auto unknown = [](const std::string& arg) {
    return "hvconv: unknown argument " + arg + " (try --help)\n";
  };
  // An unknown word outranks the help: -h foo ends with 255 and the message, while -h alone with
  // --from prints the help and ends with 0.
  const std::vector<Case> cases = {
      {{"-h", "--from=2.X"}, 0, app::helpText(), ""},
      {{"--from=2.X", "-h"}, 0, app::helpText(), ""},
      {{"-h", "--from=2.X", "--check"}, 0, app::helpText(), ""},
      {{"-h", "foo", "--from=2.X"}, 255, "", unknown("foo")},
      {{"foo", "--from=2.X"}, 255, "", unknown("foo")},  // the runtime's F
      {{"foo", "--from=2.X", "--check"}, 255, "", unknown("foo")},
      {{"--frm=2.X"}, 255, "", unknown("--frm=2.X")},
      {{"-x", "--from=2.X"}, 255, "", unknown("-x")},  // X by position
      {{"q", "--from=2.X"}, 255, "", unknown("q")},    // no option Q
      {{"/q", "--from=2.X"}, 255, "", unknown("/q")},
      {{"/bq", "--from=2.X"}, 255, "", unknown("/bq")},
      {{"/", "--from=2.X"}, 255, "", unknown("/")},
      {{"help", "--from=2.X"}, 255, "", unknown("help")},
      {{"-help", "--from=2.X"}, 255, "", unknown("-help")},
      {{"-v", "--from=2.X"}, 255, "", unknown("-v")},
      {{"Bob", "--from=2.X"}, 255, "", unknown("Bob")},
      {{"V5", "--from=2.X"}, 255, "", unknown("V5")},
      {{"v=abc", "--from=2.X"}, 255, "", unknown("v=abc")},
      {{"B=maybe", "--from=2.X"}, 255, "", unknown("B=maybe")},
      {{"E=1", "--from=2.X"}, 255, "", unknown("E=1")},
      {{"0", "--from=2.X"}, 255, "", unknown("0")},                    // X by position
      {{"v=0", "N", "--from=2.X"}, 255, "", unknown("N")},             // X, not B
      {{",abc", "--from=2.X"}, 255, "", unknown("abc")},               // V by position
      {{"x,0,y,y,y,y,y,y,y,y", "--from=2.X"}, 255, "", unknown("y")},  // no slot left
      {{"B=N,foo", "--from=2.X"}, 255, "", unknown("foo")},
      {{"/bm", "--from=2.X", "convert"}, 255, "", unknown("convert")},  // the runtime's C
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    // A fresh copy for each case, because a word wrongly let through would convert the files and
    // spoil the cases after it.
    testfiles::ScratchDirectory dir;
    copyInstallation(demo.path(), dir.path());
    const RunResult r = runHvconv(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    expectSameFiles(snapshot(dir.path()), before);
    EXPECT_FALSE(dir.exists("HVCONV.LOG"));
  }
}

TEST(CommandLine, AProfileWithoutRecordsConvertsNothing) {
  testfiles::ScratchDirectory dir;
  // The profile exists but its one slot is deleted, so it names no database. CEM1 lies beside it
  // in 2.X form and must stay so: the profile, not the directory's contents, decides what is
  // converted.
  writeDataFile(dir.path(), "HVLPRO", profile(), {deletedSlot()});
  writeDataFile(dir.path(), "CEM1", cemetery2x(), burials2(burial2x));
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hvconv: converted from 2.X\nhvconv: 0 databases, 0 records converted\n");
  EXPECT_EQ(r.err, "");
  const Files after = result(dir.path());
  // Only these files are compared; the profile's key files are left out. at() throws if a name is
  // missing, which fails the test as well.
  for (const char* name : {"CEM1.DAT", "CEM1.K01", "CEM1.K02", "CEM1.MEM", "HVLPRO.DAT"})
    EXPECT_TRUE(after.at(name) == before.at(name)) << name;
}

TEST(CommandLine, AMissingProfileStopsBeforeAnythingChanges) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  std::filesystem::remove(dir.file("HVLPRO.DAT"));
  // Taken after the profile is removed, so the comparison at the end also requires that the run
  // doesn't create a new one.
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 255);
  // The line breaks at both ends make the path and the error whole lines of the report; the text
  // around them is left open.
  EXPECT_NE(r.err.find("\n" + dir.file("HVLPRO.DAT") + "\nERROR CODE:2 FILE NOT FOUND\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  expectSameFiles(result(dir.path()), before);
}

}  // namespace
}  // namespace hv::fixtures
