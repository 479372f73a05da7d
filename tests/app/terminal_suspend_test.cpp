// The real program stopped and continued by a job-control shell: build/hvconv
// run by bash with job control in a pseudo-terminal of 80 x 25, in a
// one-database 2.X demo installation, and stopped on the release screen by
// the terminal's suspend key (Ctrl-Z) or by SIGTSTP.  The program gives the
// terminal back (main screen, cursor shown, the shell's line editing and
// echo) and stops; the shell says so and waits for a line; then "fg"
// continues it, and it takes the terminal again and draws the release
// screen whole on the fresh alternate screen.  The release chosen then
// converts the installation as in an uninterrupted run.  A stop the program
// was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "tests/app/pty_harness.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace hv::app {
namespace {

namespace key = platform::key;
constexpr int kWait = 20000;  // a deadline only: nothing measures time

struct ProcessStat {
  std::string name;
  char state = 0;  // 'T' stopped; 0 when the process is gone
  pid_t parent = -1;
};

ProcessStat processStat(pid_t pid) {
  ProcessStat stat;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return stat;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return stat;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> stat.state >> stat.parent;
  return stat;
}

// The shell's child running hvconv, -1 when there is none by the deadline.
pid_t programOf(pid_t shell) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      const ProcessStat stat = processStat(pid);
      if (stat.parent == shell && stat.name == "hvconv") return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Ends a program the test left behind (stopped, or running with its shell
// gone).
struct KillAtEnd {
  pid_t pid = -1;
  ~KillAtEnd() {
    if (pid > 0 && processStat(pid).state != 0) ::kill(pid, SIGKILL);
  }
};

// All that the terminal shows.
struct Picture {
  std::vector<std::string> rows;
  std::vector<uint8_t> attributes;
  bool alternate = false;
  bool cursorVisible = false;
  bool operator==(const Picture&) const = default;
};

Picture pictureOf(const testing::VtScreen& s) {
  Picture p;
  for (int r = 1; r <= s.rows(); ++r) {
    p.rows.push_back(s.rowText(r));
    for (int c = 1; c <= s.columns(); ++c) p.attributes.push_back(s.attribute(r, c));
  }
  p.alternate = s.alternateScreen();
  p.cursorVisible = s.cursorVisible();
  return p;
}

struct StopWay {
  const char* name;
  void (*stop)(testing::PtySession& pty, pid_t program);
};

const StopWay kWays[] = {
    {"the suspend key", [](testing::PtySession& pty, pid_t) { pty.send("\x1a"); }},
    {"SIGTSTP", [](testing::PtySession&, pid_t program) { ::kill(program, SIGTSTP); }},
};

// Makes a one-database 2.X demo installation in the directory and starts
// the script in bash there, with HVCONV naming the program.
bool startInShell(testing::PtySession& pty, const std::string& directory,
                  const std::string& script) {
  const std::string make = std::string(HV_BINARY_DIR) + "/hvdat mkdemo " + directory +
                           " --release 2.X --databases 1 --records 30 >/dev/null";
  if (std::system(make.c_str()) != 0) return false;
  testing::PtySession::Options o;
  o.argv = {"/bin/bash", "-c", script};
  o.directory = directory;
  o.environment = {"HVCONV=" + std::string(HV_BINARY_DIR) + "/hvconv"};
  return pty.start(o);
}

void stopAndContinue(const StopWay& way) {
  testing_support::ScratchDir dir("hvsuspend");
  testing::PtySession pty;
  ASSERT_TRUE(startInShell(pty, dir.path(), "set -m; \"$HVCONV\"; echo STOPPED-$?; read line; fg"));
  const testing::VtScreen& s = pty.screen();
  // The release screen, its frame drawn and the preselected choice 3.X
  // (row 15, column 48) marked in other colours than the choice 2.X.
  ASSERT_TRUE(pty.waitUntil(
      [](const testing::VtScreen& v) {
        return v.contains("HALDERVALE") && v.text(15, 31, 3) == "3.X" &&
               v.text(18, 26, 1) == "\u255A" && v.attribute(15, 48) != v.attribute(15, 43);
      },
      kWait))
      << pty.output();
  const Picture before = pictureOf(s);
  ASSERT_TRUE(before.alternate);
  KillAtEnd program{programOf(pty.pid())};
  ASSERT_GT(program.pid, 0) << "no hvconv among the shell's children";

  way.stop(pty, program.pid);
  ASSERT_TRUE(pty.waitForText("STOPPED-148", kWait)) << pty.output();
  EXPECT_EQ(processStat(program.pid).state, 'T');
  EXPECT_FALSE(s.alternateScreen());
  EXPECT_FALSE(s.contains("HALDERVALE"));
  EXPECT_TRUE(s.cursorVisible());
  // The terminal's own modes: what is typed for the shell is echoed.
  pty.send("typed for the shell");
  EXPECT_TRUE(pty.waitForText("typed for the shell", kWait)) << pty.output();

  pty.send("\n");  // the shell's "fg"
  EXPECT_TRUE(
      pty.waitUntil([&](const testing::VtScreen& v) { return pictureOf(v) == before; }, kWait))
      << pty.output();

  pty.pressKey(key::kLeft);
  pty.pressKey(key::kEnter);
  ASSERT_TRUE(pty.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty.output();
  EXPECT_EQ(s.text(15, 31, 3), "2.X");
  pty.pressKey(key::kF10);
  EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
  EXPECT_NE(pty.output().find("hvconv: converted from 2.X"), std::string::npos) << pty.output();
  EXPECT_FALSE(s.alternateScreen());
}

TEST(TerminalSuspend, StoppedItGivesTheTerminalBackAndContinuedItDrawsTheScreenWhole) {
  for (const StopWay& way : kWays) {
    SCOPED_TRACE(way.name);
    stopAndContinue(way);
  }
}

// A shell that has the program ignore the stop: the suspend key and
// SIGTSTP change nothing, and the keys typed after them are taken on the
// release screen, which the program never left.
void stopIgnored(const StopWay& way) {
  testing_support::ScratchDir dir("hvsuspend");
  testing::PtySession pty;
  ASSERT_TRUE(startInShell(pty, dir.path(), "set -m; trap '' TSTP; \"$HVCONV\"; echo ENDED-$?"));
  ASSERT_TRUE(pty.waitForText("CONVERTING FROM?", kWait)) << pty.output();
  KillAtEnd program{programOf(pty.pid())};
  ASSERT_GT(program.pid, 0) << "no hvconv among the shell's children";

  way.stop(pty, program.pid);
  pty.pressKey(key::kLeft);
  pty.pressKey(key::kEnter);
  ASSERT_TRUE(pty.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty.output();
  EXPECT_EQ(pty.screen().text(15, 31, 3), "2.X");
  EXPECT_EQ(pty.output().find("\x1b[?1049l"), std::string::npos) << "the screen was left";
  pty.pressKey(key::kF10);
  EXPECT_TRUE(pty.waitForText("ENDED-0", kWait)) << pty.output();
  EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
}

TEST(TerminalSuspend, AStopIgnoredWhenTheProgramStartsStaysIgnored) {
  for (const StopWay& way : kWays) {
    SCOPED_TRACE(way.name);
    stopIgnored(way);
  }
}

}  // namespace
}  // namespace hv::app
