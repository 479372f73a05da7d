// The command lines of hvdat's reading commands (info, dump, verify,
// export): each wrong one exits 2 with what is wrong in one line and where
// the command's help is, a file that is not there or not a data file exits 1
// naming it, --help exits 0 with the command's text, and nothing is written.
// They run in a scratch folder that holds the sample data file SAMPLE.DAT.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/tools/sample_file.h"
#include "tests/tools/tool_runs.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

using testing::bin;
using testing::Ran;
using testing::runApart;

class CommandLinesTest : public runtime::testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    testing::writeSampleFile();
  }
};

TEST_F(CommandLinesTest, EachCommandSaysWhatIsWrongWithItsArguments) {
  struct Case {
    const char* arguments;
    int code;
    const char* said;  // on standard output for 0, standard error otherwise
  };
  const Case cases[] = {
      {"info", 2, "FILE is missing"},
      {"info SAMPLE OTHER", 2, "more than one file given"},
      {"info SAMPLE --brief", 2, "unknown option --brief"},
      {"info NOSUCH", 1, "/NOSUCH.DAT: there is no such file"},
      {"info --help", 0, "every header field"},
      {"dump", 2, "FILE is missing"},
      {"dump SAMPLE --format xml", 2, "--format takes csv or json, not xml"},
      {"dump SAMPLE --format", 2, "--format needs a value"},
      {"dump SAMPLE --encoding cp1252", 2, "--encoding takes cp437, cp850 or latin1, not cp1252"},
      {"dump NOSUCH", 1, "/NOSUCH.DAT: there is no such file"},
      {"dump SAMPLE.MEM", 1, "/SAMPLE.MEM: it does not start with a data file's signature"},
      {"dump --help", 0, "--deleted"},
      {"verify", 2, "FILE or DIR is missing"},
      {"verify A B", 2, "more than one file or folder given"},
      {"verify A --deep", 2, "unknown option --deep"},
      {"verify --help", 0, "every live record with exactly its entry in each key"},
      {"export", 2, "DIR and OUT.db are missing"},
      {"export .", 2, "OUT.db is missing"},
      {"export . a.db b.db", 2, "more than a folder and an output file given"},
      {"export . a.db --encoding ebcdic", 2, "--encoding takes cp437, cp850 or latin1, not ebcdic"},
      {"export nowhere a.db", 1, "nowhere: there is no such folder; nothing was exported"},
      {"export --help", 0, "--force"},
      {"--help", 0, "dump FILE [--format csv|json] [--deleted] [--encoding cp437|cp850|latin1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = runApart(fs::current_path(), bin("hvdat") + " " + c.arguments);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
    if (c.code == 2) {
      // One line of what is wrong, then where the help is; no usage.
      const std::string command(c.arguments, std::strcspn(c.arguments, " "));
      const std::string hint = "try 'hvdat " + command + " --help'\n";
      EXPECT_EQ(r.err.find("hvdat " + command + ": "), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - hint.size() - 1) << r.err;
      EXPECT_TRUE(r.err.ends_with(hint)) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists("a.db"));
  }
}

// A command line that lacks what the command works on says what is missing
// in one line and where the help is, exit 2, and writes nothing.
TEST_F(CommandLinesTest, AMissingArgumentIsNamedInOneLineWithWhereTheHelpIs) {
  struct Case {
    const char* arguments;
    const char* said;  // the whole of standard error
  };
  const Case cases[] = {
      {"", "hvdat: COMMAND is missing\ntry 'hvdat --help'\n"},
      {"convert SAMPLE", "hvdat: unknown command convert\ntry 'hvdat --help'\n"},
      {"mkdemo",
       "hvdat mkdemo: DIR is missing: the folder to write the demo into\n"
       "try 'hvdat mkdemo --help'\n"},
      {"mkdemo demo",
       "hvdat mkdemo: --release 2.X or --release 3.X is missing\ntry 'hvdat mkdemo --help'\n"},
      {"mkdemo demo --release",
       "hvdat mkdemo: --release needs a value\ntry 'hvdat mkdemo --help'\n"},
      {"mkdemo demo --release 4.X",
       "hvdat mkdemo: --release takes 2.X or 3.X, not 4.X\ntry 'hvdat mkdemo --help'\n"},
      {"list", "hvdat list: FILE is missing: the data file to list\ntry 'hvdat list --help'\n"},
      {"list SAMPLE --limit", "hvdat list: --limit needs a value\ntry 'hvdat list --help'\n"},
      {"repair",
       "hvdat repair: FILE is missing: the data file to repair\ntry 'hvdat repair --help'\n"},
      {"repair --dry-run",
       "hvdat repair: FILE is missing: the data file to repair\ntry 'hvdat repair --help'\n"},
      {"info", "hvdat info: FILE is missing: the data file to show\ntry 'hvdat info --help'\n"},
      {"dump --format json",
       "hvdat dump: FILE is missing: the data file to dump\ntry 'hvdat dump --help'\n"},
      {"verify",
       "hvdat verify: FILE or DIR is missing: the data file or the folder to check\n"
       "try 'hvdat verify --help'\n"},
      {"export --force",
       "hvdat export: DIR and OUT.db are missing: the installation's folder and the SQLite file "
       "to write\ntry 'hvdat export --help'\n"},
      {"export .",
       "hvdat export: OUT.db is missing: the SQLite file to write\ntry 'hvdat export --help'\n"},
  };
  const auto names = [] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(".")) out.insert(e.path().filename().string());
    return out;
  };
  const std::set<std::string> before = names();
  const std::string sample = testing::readFile("SAMPLE.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = runApart(fs::current_path(), bin("hvdat") + " " + c.arguments);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(testing::readFile("SAMPLE.DAT") == sample);
  }
}

// --version says the release the build was made of, as hvconv's does.
TEST_F(CommandLinesTest, VersionNamesTheReleaseOfTheBuild) {
  const Ran hvdat = runApart(fs::current_path(), bin("hvdat") + " --version");
  EXPECT_EQ(hvdat.code, 0) << hvdat.err;
  EXPECT_EQ(hvdat.out, std::string("hvdat ") + HV_VERSION + "\n");
  EXPECT_EQ(hvdat.err, "");
  const Ran hvconv = runApart(fs::current_path(), bin("hvconv") + " --version");
  ASSERT_EQ(hvconv.code, 0) << hvconv.err;
  EXPECT_EQ(hvdat.out.substr(hvdat.out.find(' ')), hvconv.out.substr(hvconv.out.find(' ')));
}

}  // namespace
}  // namespace hv::tools
