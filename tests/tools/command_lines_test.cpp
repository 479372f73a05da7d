// The command lines of hvdat's reading commands (info, dump, verify,
// export): each wrong one exits 2 with what is wrong and the usage, a file
// that is not there or not a data file exits 1 naming it, --help exits 0
// with the command's text, and nothing is written.  They run in a scratch
// folder that holds the sample data file SAMPLE.DAT.
#include <gtest/gtest.h>

#include <filesystem>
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
      {"info", 2, "Usage: hvdat info FILE"},
      {"info SAMPLE OTHER", 2, "more than one file given"},
      {"info SAMPLE --brief", 2, "unknown option --brief"},
      {"info NOSUCH", 1, "/NOSUCH.DAT: there is no such file"},
      {"info --help", 0, "every header field"},
      {"dump", 2, "Usage: hvdat dump FILE"},
      {"dump SAMPLE --format xml", 2, "--format takes csv or json, not xml"},
      {"dump SAMPLE --format", 2, "--format needs a value"},
      {"dump SAMPLE --encoding cp1252", 2, "--encoding takes cp437, cp850 or latin1, not cp1252"},
      {"dump NOSUCH", 1, "/NOSUCH.DAT: there is no such file"},
      {"dump SAMPLE.MEM", 1, "/SAMPLE.MEM: it does not start with a data file's signature"},
      {"dump --help", 0, "--deleted"},
      {"verify", 2, "Usage: hvdat verify FILE|DIR"},
      {"verify A B", 2, "more than one file or folder given"},
      {"verify A --deep", 2, "unknown option --deep"},
      {"verify --help", 0, "every live record with exactly its entry in each key"},
      {"export", 2, "Usage: hvdat export DIR OUT.db"},
      {"export .", 2, "Usage: hvdat export DIR OUT.db"},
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
    EXPECT_FALSE(fs::exists("a.db"));
  }
}

}  // namespace
}  // namespace hv::tools
