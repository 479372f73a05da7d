// The real program on terminals that are not the usual one, in a
// pseudo-terminal of 80 x 25: a type that cannot draw screens (dumb) is
// refused before anything unless --from is given; a type the terminal
// database lacks is drawn as for xterm and said so; with standard output
// sent to a file the screens are drawn on the controlling terminal and the
// summary goes to the file.
#include <gtest/gtest.h>

#include <filesystem>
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

const std::string kProgram = std::string(HV_BINARY_DIR) + "/hvconv";

bool start(testing::PtySession& pty, const testfiles::ScratchDirectory& dir,
           std::vector<std::string> argv, const std::string& term) {
  testing::PtySession::Options o;
  o.argv = std::move(argv);
  o.directory = dir.path();
  o.environment = {"TERM=" + term};
  return pty.start(o);
}

// Chooses 2.X on the release screen and confirms it.
void choose2x(testing::PtySession& pty) {
  ASSERT_TRUE(pty.waitForText("CONVERTING FROM?", kWait)) << pty.output();
  pty.pressKey(key::kLeft);
  pty.pressKey(key::kEnter);
  ASSERT_TRUE(pty.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty.output();
  pty.pressKey(key::kF10);
}

TEST(TerminalKinds, ADumbTerminalIsRefusedBeforeAnythingUnlessTheReleaseIsGiven) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const Files before = snapshot(dir.path());
  testing::PtySession pty;
  ASSERT_TRUE(start(pty, dir, {kProgram}, "dumb"));
  EXPECT_EQ(pty.waitExit(kWait), 255) << pty.output();
  EXPECT_NE(
      pty.output().find("hvconv: this terminal (TERM=dumb) cannot show the program's screens; "
                        "set TERM to the terminal's type, or give --from=2.X or --from=3.X "
                        "to convert without them"),
      std::string::npos)
      << pty.output();
  expectSameFiles(snapshot(dir.path()), before);

  // With the release given, the run converts without screens, as in a pipe.
  testing::PtySession given;
  ASSERT_TRUE(start(given, dir, {kProgram, "--from=2.X"}, "dumb"));
  EXPECT_EQ(given.waitExit(kWait), 0) << given.output();
  EXPECT_EQ(given.output().find("\x1b[?1049h"), std::string::npos) << "a screen was drawn";
  EXPECT_NE(given.output().find("hvconv: 3 databases"), std::string::npos) << given.output();
}

TEST(TerminalKinds, AnUnknownTypeIsDrawnAsXtermAndSaidSo) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  testing::PtySession pty;
  ASSERT_TRUE(start(pty, dir, {kProgram}, "no-such-terminal-type"));
  choose2x(pty);
  EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
  EXPECT_NE(
      pty.output().find("hvconv: the terminal type \"no-such-terminal-type\" is not known here; "
                        "the screens are drawn as for xterm"),
      std::string::npos)
      << pty.output();
  EXPECT_NE(pty.output().find("hvconv: 3 databases"), std::string::npos) << pty.output();
}

TEST(TerminalKinds, WithTheSummarySentToAFileTheScreensAreDrawnOnTheTerminal) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const std::string summary = dir.file("summary.txt");
  testing::PtySession pty;
  ASSERT_TRUE(
      start(pty, dir, {"/bin/sh", "-c", "exec \"$0\" > \"$1\"", kProgram, summary}, "xterm"));
  choose2x(pty);
  EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
  EXPECT_NE(pty.output().find("CONVERTING RECORDS TO NEW FORMAT"), std::string::npos)
      << pty.output();
  const std::string text = readText(summary);
  EXPECT_EQ(text.rfind("hvconv: converted from 2.X\n", 0), 0u) << text;
  EXPECT_NE(text.find("hvconv: 3 databases"), std::string::npos) << text;
  EXPECT_EQ(pty.output().find("hvconv: 3 databases"), std::string::npos)
      << "the summary went to the terminal";
}

}  // namespace
}  // namespace hv::fixtures
