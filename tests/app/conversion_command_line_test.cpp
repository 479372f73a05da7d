// The program's own arguments, its messages, and runs over a profile that
// names no database or is missing.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// Checks the arguments at two levels: parse hands them straight to the parser, while the later
// tests run the converter in a scratch directory and compare the exit code, both output streams
// and the files. parse puts the program name in front, as main would receive it, and collects the
// pointers only after that insertion, because inserting can move the strings. The pointers are
// valid only until parse returns.
app::CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hvconv");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return app::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OwnArgumentsAreTakenOutBeforeTheOptionLetters) {
  struct Case {
    std::vector<std::string> args;
    std::string from;
    bool check;
    std::vector<std::string> rest;
    std::string error;
  };
  // The release comes back in capitals (3.x gives 3.X), and what is left keeps its order behind
  // the program name. A refused argument is taken out too, so "--fast x" leaves only x, and from
  // stays empty after a bad value.
  const std::vector<Case> cases = {
      {{"--from=2.X"}, "2.X", false, {"hvconv"}, ""},
      {{"/bm", "--from=3.x", "v=0"}, "3.X", false, {"hvconv", "/bm", "v=0"}, ""},
      {{"--check", "--from=2.X", "SILENT"}, "2.X", true, {"hvconv", "SILENT"}, ""},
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
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
}

TEST(CommandLine, MessagesAndExitCodes) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  // One directory serves all the cases, so each of them must leave it exactly as it was for the
  // next to start from the same state.
  const Files before = snapshot(dir.path());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  // Without --from the run has to ask, and --check alone does not spare it the question. Only
  // --version and --help end with 0; the others end with 255.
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
    // The first case has no arguments, and front() on an empty vector is undefined.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const RunResult r = runHvconv(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    expectSameFiles(snapshot(dir.path()), before);
  }
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // help text begins with this line.
  EXPECT_EQ(app::helpText().rfind("usage: hvconv [--from=2.X|--from=3.X] [--check] [options]\n", 0),
            0u);
}

TEST(CommandLine, AProfileWithoutRecordsConvertsNothing) {
  testfiles::ScratchDirectory dir;
  // The profile exists but has only a deleted slot, so the run finds no database and still ends
  // normally.
  writeDataFile(dir.path(), "HVLPRO", profile(), {deletedSlot()});
  // No profile record names this cemetery file, so its data, keys and memos must come through
  // unchanged.
  writeDataFile(dir.path(), "CEM1", cemetery2x(), burials2(burial2x));
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hvconv: converted from 2.X\nhvconv: 0 databases, 0 records converted\n");
  EXPECT_EQ(r.err, "");
  const Files after = result(dir.path());
  for (const char* name : {"CEM1.DAT", "CEM1.K01", "CEM1.K02", "CEM1.MEM", "HVLPRO.DAT"})
    EXPECT_TRUE(after.at(name) == before.at(name)) << name;
}

TEST(CommandLine, AMissingProfileStopsBeforeAnythingChanges) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  // Removed before the snapshot, so that the missing profile belongs to the state the run must
  // preserve.
  std::filesystem::remove(dir.file("HVLPRO.DAT"));
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 255);
  // The line breaks are part of the search, so the path and the error must each fill a line; other
  // text may stand around them.
  EXPECT_NE(r.err.find("\n" + dir.file("HVLPRO.DAT") + "\nERROR CODE:2 FILE NOT FOUND\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  expectSameFiles(result(dir.path()), before);
}

}  // namespace
}  // namespace hv::fixtures
