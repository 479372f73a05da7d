// The real program on a terminal: build/hvconv started in a pseudo-terminal
// of 80 x 25 with TERM=xterm, in a directory that holds a 2.X demo
// installation.  The operator chooses 2.X on the release screen and presses
// F10; the program converts every database and ends with exit code 0.  And
// a run given the other release than an interrupted run's says on the
// screen, while it finishes that run, which release finishes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/declarations.h"
#include "datafile/engine_hooks.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "platform/keys.h"
#include "app/journal.h"
#include "app/statements.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/pty_harness.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace hv::app {
namespace {


namespace key = platform::key;
constexpr int kWait = 20000;  // a deadline only: nothing measures time

class HvconvTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    saved_ = fs::current_path();
    std::string make = std::string(HV_BINARY_DIR) + "/hvdat mkdemo " + dir_.string() +
                       " --release 2.X --databases 2 --records 30 --seed 21 >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override { fs::current_path(saved_); }
  uint32_t liveRecords(datafile::FileDeclaration FileDeclarations::*which, const std::string& name,
                       size_t* fields) {
    FileDeclarations all = makeFileDeclarations();
    datafile::FileDeclaration decl = all.*which;
    decl.diskNameVariable = nullptr;
    decl.diskNameConstant = name;
    initialiseBuffers(decl);
    *fields = decl.fields.size();
    uint32_t n = liveRecordCount(decl);
    closeDataFile(decl);
    return n;
  }
  testing_support::ScratchDir scratch_{"hvconvterm"};
  fs::path dir_;
  fs::path saved_;
};

TEST_F(HvconvTerminalTest, ChoosingTwoXAndF10ConvertsTheDirectory) {
  // What the old files hold, counted before the run.
  fs::current_path(dir_);
  installEngineHooks();
  size_t fields = 0;
  const uint32_t cemetery = liveRecords(&FileDeclarations::CMO, "CEM1", &fields);
  const uint32_t remarks = liveRecords(&FileDeclarations::RMO, "REM1", &fields);
  fs::current_path(saved_);
  ASSERT_GT(cemetery, 0u);

  testing::PtySession pty;
  testing::PtySession::Options o;
  o.argv = {std::string(HV_BINARY_DIR) + "/hvconv"};
  o.directory = dir_.string();
  o.rows = 25;
  o.columns = 80;
  ASSERT_TRUE(pty.start(o));
  const testing::VtScreen& s = pty.screen();
  ASSERT_TRUE(pty.waitUntil(
      [](const testing::VtScreen& v) {
        return v.contains("HALDERVALE") && v.text(15, 31, 3) == "3.X" &&
               v.text(18, 26, 1) == "\u255A";
      },
      kWait))
      << pty.output();
  EXPECT_EQ(s.text(8, 26, 30), "\u2551         HALDERVALE         \u2551");

  pty.pressKey(key::kLeft);
  pty.pressKey(key::kEnter);
  ASSERT_TRUE(pty.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty.output();
  EXPECT_EQ(s.text(15, 31, 3), "2.X");
  pty.pressKey(key::kF10);
  ASSERT_EQ(pty.waitExit(kWait), 0) << pty.output();
  EXPECT_FALSE(s.alternateScreen());
  EXPECT_TRUE(s.cursorVisible());

  // The new files hold every live record in the current layouts.
  fs::current_path(dir_);
  size_t cmtFields = 0, rmxFields = 0;
  EXPECT_EQ(liveRecords(&FileDeclarations::CMT, "CEM1", &cmtFields), cemetery);
  EXPECT_EQ(cmtFields, 17u);
  EXPECT_EQ(liveRecords(&FileDeclarations::RMX, "REM1", &rmxFields), remarks);
  EXPECT_EQ(rmxFields, 3u);
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename();
    EXPECT_EQ(name.find("TEMP"), std::string::npos) << name;
    EXPECT_EQ(name.find("LOC_TMP"), std::string::npos) << name;
  }
  EXPECT_TRUE(fs::exists(dir_ / "CEM1.K08"));
  EXPECT_TRUE(fs::exists(dir_ / "CEM2.K08"));
}

// A one-database 2.X demo installation.
void writeOneDatabaseDemo(const std::string& dir) {
  const std::string make = std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir +
                           "' --release 2.X --databases 1 --records 40 --seed 5 --force >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
}

TEST(HvconvTerminalNotice, AnInterruptedRunOfTheOtherReleaseIsShownWhileItIsFinished) {
  const auto stopped = fixtures::interruptedAt(writeOneDatabaseDemo, "--from=2.X",
                                               JournalStep::kCemeteryFill, "CEM1        ");
  ASSERT_TRUE(stopped) << "no create call stopped the run while the cemetery file was filled";
  testing::PtySession pty;
  testing::PtySession::Options o;
  o.argv = {std::string(HV_BINARY_DIR) + "/hvconv", "--from=3.X"};
  o.directory = stopped->path();
  ASSERT_TRUE(pty.start(o));
  ASSERT_EQ(pty.waitExit(kWait), 0) << pty.output();
  // Sent to the terminal while the database was finished, then taken away.
  for (const char* line : {"FINISHING AN INTERRUPTED RUN OF RELEASE 2.X",
                           "THEN THE OTHERS ARE CONVERTED FROM 3.X"})
    EXPECT_NE(pty.output().find(line), std::string::npos) << line;
  EXPECT_FALSE(pty.screen().contains("FINISHING AN INTERRUPTED RUN"));
  EXPECT_TRUE(pty.screen().contains("(interrupted run finished, converted from 2.X)"))
      << pty.output();
}

}  // namespace
}  // namespace hv::app
