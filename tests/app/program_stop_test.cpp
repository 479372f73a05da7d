// The Program Stop prompt of the real program: build/hvconv started in a
// pseudo-terminal of 80 x 25 with TERM=xterm, in a directory that holds a
// 2.X installation, gets a Ctrl-C while the release screen waits for its
// keys.  Esc and Ctrl-Q quit with exit code 0 and leave every file as it
// was; Enter gives the release screen back as it was and the run goes on.
// With option B=N a refused key rings no bell; with option C a Ctrl-C
// brings up no prompt at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/pty_harness.h"

namespace hv::fixtures {
namespace {

namespace key = platform::key;
constexpr int kWait = 20000;  // a deadline only: nothing measures time
constexpr char kQuestion[] = "Press Esc to quit program, Enter to continue";

bool releaseScreenShown(const testing::VtScreen& v) {
  return v.contains("HALDERVALE") && v.text(15, 31, 3) == "3.X" && v.text(18, 26, 1) == "\u255A";
}

bool promptShown(const testing::VtScreen& v) {
  return v.contains(kQuestion) && v.text(16, 65, 1) == "\u255D";
}

std::vector<std::string> rows(const testing::VtScreen& v) {
  std::vector<std::string> out;
  for (int r = 1; r <= 25; ++r) out.push_back(v.rowText(r));
  return out;
}

class ProgramStopTest : public ::testing::Test {
 protected:
  void SetUp() override { write2xInstallation(dir_.path()); }

  bool start(const std::vector<std::string>& options) {
    testing::PtySession::Options o;
    o.argv = {std::string(HV_BINARY_DIR) + "/hvconv"};
    o.argv.insert(o.argv.end(), options.begin(), options.end());
    o.directory = dir_.path();
    return pty_.start(o);
  }

  // Ctrl-C at the release screen, a refused key at the prompt; the bells
  // that the refused key rang.
  int breakAtTheReleaseScreen() {
    EXPECT_TRUE(pty_.waitUntil(releaseScreenShown, kWait)) << pty_.output();
    pty_.send("\x03");
    EXPECT_TRUE(pty_.waitUntil(promptShown, kWait)) << pty_.output();
    const testing::VtScreen& s = pty_.screen();
    EXPECT_EQ(s.text(11, 22, 38), "Program Stop  Version 2.1 Release 2105");
    EXPECT_EQ(s.text(13, 36, 10), "Ctrl-Break");
    EXPECT_EQ(s.text(15, 19, 44), kQuestion);
    const int bells = s.bells();
    pty_.pressKey('x');
    pty_.pressKey(key::kF10);  // no answer either
    // The refusals are seen once the next answer has been read.
    return bells;
  }

  void expectTerminalGivenBack() {
    EXPECT_FALSE(pty_.screen().alternateScreen());
    EXPECT_TRUE(pty_.screen().cursorVisible());
  }

  testfiles::ScratchDirectory dir_;
  testing::PtySession pty_;
};

TEST_F(ProgramStopTest, EscAndCtrlQQuitWithExitCode0AndLeaveTheFilesAsTheyWere) {
  struct Case {
    const char* what;
    std::string key;
  } cases[] = {{"Esc", testing::keyBytes(key::kEsc)}, {"Ctrl-Q", "\x11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const Files before = snapshot(dir.path());
    testing::PtySession pty;
    testing::PtySession::Options o;
    o.argv = {std::string(HV_BINARY_DIR) + "/hvconv"};
    o.directory = dir.path();
    ASSERT_TRUE(pty.start(o));
    ASSERT_TRUE(pty.waitUntil(releaseScreenShown, kWait)) << pty.output();
    pty.send("\x03");
    ASSERT_TRUE(pty.waitUntil(promptShown, kWait)) << pty.output();
    pty.send(c.key);
    EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
    EXPECT_FALSE(pty.screen().alternateScreen());
    EXPECT_TRUE(pty.screen().cursorVisible());
    expectSameFiles(snapshot(dir.path()), before);
  }
}

TEST_F(ProgramStopTest, EnterContinuesWhereTheProgramWas) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(pty_.waitUntil(releaseScreenShown, kWait)) << pty_.output();
  const std::vector<std::string> screen = rows(pty_.screen());
  const int bells = breakAtTheReleaseScreen();
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitUntil([&](const testing::VtScreen& v) { return rows(v) == screen; }, kWait))
      << "the release screen did not come back as it was";
  EXPECT_EQ(pty_.screen().bells() - bells, 2);  // 'x' and F10 refused

  // The release screen goes on taking its keys: 2.X, then F10.
  pty_.pressKey(key::kLeft);
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty_.output();
  EXPECT_EQ(pty_.screen().text(15, 31, 3), "2.X");
  pty_.pressKey(key::kF10);
  ASSERT_EQ(pty_.waitExit(kWait), 0) << pty_.output();
  expectTerminalGivenBack();
  const DataFile converted = readDataFile(dir_.path() + "/CEM1.DAT");
  EXPECT_EQ(converted.fieldCount, cemeteryNew().fields.size());
  EXPECT_EQ(converted.recordLength, cemeteryNew().recordLength());
  for (const auto& [name, bytes] : snapshot(dir_.path()))
    EXPECT_EQ(name.find("TEMP"), std::string::npos) << name << " left behind";
}

// Option B=N: the refused keys at the prompt ring no bell.
TEST_F(ProgramStopTest, WithSoundOffRefusedKeysRingNoBell) {
  const Files before = snapshot(dir_.path());
  ASSERT_TRUE(start({"B=N"}));
  const int bells = breakAtTheReleaseScreen();
  pty_.pressKey(key::kEsc);
  EXPECT_EQ(pty_.waitExit(kWait), 0) << pty_.output();
  EXPECT_EQ(pty_.screen().bells(), bells);
  expectTerminalGivenBack();
  expectSameFiles(snapshot(dir_.path()), before);
}

// Option C: a Ctrl-C is dropped; the release screen keeps its keys.
TEST_F(ProgramStopTest, WithOptionCCtrlBreakIsIgnored) {
  ASSERT_TRUE(start({"C"}));
  ASSERT_TRUE(pty_.waitUntil(releaseScreenShown, kWait)) << pty_.output();
  pty_.send("\x03");
  pty_.pressKey(key::kLeft);
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty_.output();
  EXPECT_EQ(pty_.screen().text(15, 31, 3), "2.X");
  pty_.pressKey(key::kF10);
  ASSERT_EQ(pty_.waitExit(kWait), 0) << pty_.output();
  EXPECT_EQ(pty_.output().find("Program Stop"), std::string::npos);
  expectTerminalGivenBack();
}

}  // namespace
}  // namespace hv::fixtures
