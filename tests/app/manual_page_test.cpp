// hvconv's manual page names every option its help lists, the messages it
// writes and its exit code 255.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "app/command_line.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"

namespace fs = std::filesystem;

namespace hv::app {
namespace {

using tools::testing::bin;
using tools::testing::Ran;
using tools::testing::readFile;
using tools::testing::runApart;

using tools::testing::asRoff;

class ManualPageTest : public runtime::testing::ScratchDirTest {};

// The expected words come from the program where they can: options from its help output, two
// messages from the functions that return them. The other four messages are literals to keep in
// step by hand.
TEST_F(ManualPageTest, NamesEveryOptionMessageAndTheExitCode) {
  const std::string page = readFile(fs::path(HV_SOURCE_DIR) / "man" / "hvconv.1");
  const Ran help = runApart(fs::current_path(), bin("hvconv") + " --help");
  ASSERT_EQ(help.code, 0);
  std::set<std::string> options;
  // A match stops at the first character that is neither a lower-case letter nor a hyphen, so
  // "--from=2.X" gives "--from".
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  // Without this, help that yielded no options would let the loop below pass unchecked.
  EXPECT_TRUE(options.count("--check") == 1 && options.count("--from") == 1) << help.out;
  for (const std::string& o : options) EXPECT_NE(page.find(asRoff(o)), std::string::npos) << o;
  std::string noTerminal = noTerminalText();
  noTerminal.erase(noTerminal.find_last_not_of('\n') + 1);
  std::string anotherRun = anotherRunText(0);
  // Only the text before the first semicolon is looked up; with no semicolon, erase throws
  // std::out_of_range.
  anotherRun.erase(anotherRun.find(';'));
  for (const std::string& message :
       {noTerminal, anotherRun, std::string("hvconv: unknown argument"),
        std::string("hvconv: --from takes 2.X or 3.X, not"),
        std::string("Too many arguments on the command line!"),
        std::string("UNABLE TO ALLOCATE FILE TABLE")})
    EXPECT_NE(page.find(asRoff(message)), std::string::npos) << message;
  // A 255 in running text does not count; it must follow the bold macro.
  EXPECT_NE(page.find(".B 255"), std::string::npos);
}

}  // namespace
}  // namespace hv::app
