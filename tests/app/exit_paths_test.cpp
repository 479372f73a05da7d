// Every way out of the conversion: a normal end, the Program Stop prompt
// (Esc, Ctrl-Q, Enter, a second Ctrl-Break), the disk-error prompt (Retry,
// Abort), a fatal error, a Ctrl-Break or termination request without a
// terminal, and the wait for a file that another program has marked as in
// use.  Each run is interrupted half-way through its writes.  At the
// very end of the exit routine the program itself lists the files of its
// directory that it still has open or that another opener could not lock;
// afterwards the test tries an exclusive lock on every file again, checks
// that the terminal was given back (the display's cursor left on row 25,
// column 1), and runs the conversion once more: it must end like a run that was never
// interrupted.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy_file_wait.h"
#include "app/main_procedure.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/screen/display.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/app/pty_harness.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

using platform::CallKind;
namespace key = platform::key;

constexpr int kWait = 20000;  // a deadline only: nothing measures time
constexpr char kFrom[] = "--from=2.X";

// True when another opener can take an exclusive lock on the whole file.
bool lockable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool writable = fd >= 0;
  if (!writable) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool free;
  if (writable) {
    free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  } else {
    free = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
  }
  ::close(fd);
  return free;
}

// The files of dir that cannot be locked, separated by blanks.
std::string lockedFiles(const std::string& dir) {
  std::string locked;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && !lockable(e.path().string()))
      locked += e.path().filename().string() + " ";
  return locked;
}

std::string& exitReportPath() {
  static std::string path;
  return path;
}

// The last step of the exit routine, as the program leaves it: the current
// error code, the files of the current directory still open in the process,
// those that cannot be locked, and the display's cursor.
void reportAtTheEnd() {
  char cwd[PATH_MAX];
  const std::string dir = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "/";
  std::string open;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      char target[PATH_MAX];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::string(target).rfind(dir, 0) == 0) open += std::string(target + dir.size()) + " ";
    }
    ::closedir(d);
  }
  const runtime::Display& d = runtime::display();
  const std::string text =
      "error=" + std::to_string(runtime::currentError()) + "\nopen=" + open +
      "\nlocked=" + lockedFiles(dir) + "\ncursor=" + std::to_string(d.cursorRow()) + "," +
      std::to_string(d.cursorColumn()) + (d.cursorVisible() ? " shown" : " hidden") + "\n";
  const int fd = ::open(exitReportPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (::write(fd, text.data(), text.size()) < 0) {}
    ::close(fd);
  }
}

// The line a stop leaves on standard error, after the terminal is given
// back: the database, its step, and that a new run finishes the work.
bool hasStopLine(const std::string& err) {
  static const std::regex line(
      "hvconv: stopped (at database [0-9] \\([^)]+\\) while its [a-z -]+ (was|were) being "
      "[a-z]+|after database [0-9] \\([^)]+\\) was converted); run hvconv again in this "
      "directory to finish the work\r?\n");
  return std::regex_search(err, line);
}

// Registered before the program registers anything, so that it runs last.
void reportAtTheEndTo(const std::string& path) {
  exitReportPath() = path;
  runtime::addExitHandler(runtime::ExitStep::kRestore, reportAtTheEnd);
}

// How a child run is interrupted.
enum class Fault { kNone, kBreak, kTerminate, kRefusedWrite, kGeneralFailure, kWriteProtect };

void arrange(platform::FaultEnv& e, Fault fault, CallKind kind, uint64_t n) {
  switch (fault) {
    case Fault::kNone: break;
    case Fault::kBreak:
    case Fault::kTerminate: {
      static int signal = 0;
      signal = fault == Fault::kBreak ? SIGINT : SIGTERM;
      e.onStop([] { std::raise(signal); });  // the call itself goes on
      e.stopAt(kind, n);
      break;
    }
    case Fault::kRefusedWrite: e.failAt(kind, n, platform::kAccessDenied); break;
    case Fault::kGeneralFailure: e.failAt(kind, n, platform::kGeneralFailure); break;
    case Fault::kWriteProtect: e.failAt(kind, n, platform::kWriteProtect); break;
  }
}

// Started with HV_EXIT_PATHS_CHILD set (by the terminal tests below, in a
// pseudo-terminal), this test program runs the conversion from 2.X with
// the fault "fault kind n report-path" arranged.
[[noreturn]] void runConversionOnTheTerminal(const std::string& arrangement) {
  int fault = 0, kind = 0;
  unsigned long long n = 0;
  char report[PATH_MAX] = {};
  if (std::sscanf(arrangement.c_str(), "%d %d %llu %4095s", &fault, &kind, &n, report) != 4)
    std::_Exit(3);
  static platform::FaultEnv env(platform::posixEnv());
  env.setClock(fixedClock());
  arrange(env, static_cast<Fault>(fault), static_cast<CallKind>(kind), n);
  reportAtTheEndTo(report);
  platform::setEnv(&env);
  const char* argv[] = {"hvconv", kFrom, nullptr};
  app::hvconvMain(2, argv);
}

struct ChildMode {
  ChildMode() {
    if (const char* arrangement = std::getenv("HV_EXIT_PATHS_CHILD"))
      runConversionOnTheTerminal(arrangement);
  }
} gChildMode;

struct Reads {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

// The reads and writes of an uninterrupted conversion.
Reads callsOfARun() {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  char countName[] = "/tmp/hvexitcalls.XXXXXX";
  const int countFd = mkstemp(countName);
  const RunResult r = runHvconv(dir.path(), {kFrom}, [countFd](platform::FaultEnv& e) {
    static platform::FaultEnv* env = &e;
    static int fd = countFd;
    runtime::addExitHandler(runtime::ExitStep::kRestore, [] {
      const std::string n = std::to_string(env->calls(CallKind::Read)) + " " +
                            std::to_string(env->calls(CallKind::Write));
      if (::write(fd, n.data(), n.size()) < 0) {}
    });
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  close(countFd);
  Reads calls;
  std::istringstream(readText(countName)) >> calls.reads >> calls.writes;
  unlink(countName);
  return calls;
}

class ExitPathsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_ = new Reference(reference(write2xInstallation, kFrom));
    calls_ = callsOfARun();
  }
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(calls_.writes, 2u);
    char name[] = "/tmp/hvexitreport.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    reportPath_ = name;
  }
  void TearDown() override { unlink(reportPath_.c_str()); }

  // What the program's last exit step wrote, checked: no file of the
  // directory open or locked; returns the current error code it saw.
  int expectEverythingClosed(const std::string& dir) {
    const std::string report = readText(reportPath_);
    EXPECT_NE(report.find("\nopen=\nlocked=\ncursor="), std::string::npos)
        << "at the end of the exit routine: " << report;
    EXPECT_EQ(lockedFiles(dir), "") << "after the program";
    int error = -1;
    std::sscanf(report.c_str(), "error=%d", &error);
    return error;
  }

  // A new run ends like a run that was never interrupted.
  void expectANewRunFinishes(const std::string& dir) {
    const RunResult again = runHvconv(dir, {kFrom});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    expectSameFiles(result(dir), reference_->files);
  }

  bool startOnTerminal(testing::PtySession& pty, const std::string& dir, Fault fault, CallKind kind,
                       uint64_t n) {
    testing::PtySession::Options o;
    o.argv = {"/proc/self/exe"};
    o.directory = dir;
    o.environment = {"HV_EXIT_PATHS_CHILD=" + std::to_string(static_cast<int>(fault)) + " " +
                     std::to_string(static_cast<int>(kind)) + " " + std::to_string(n) + " " +
                     reportPath_};
    return pty.start(o);
  }

  // The terminal is back as it was (main screen, cursor shown), and the
  // display's last picture had the cursor on row 25, column 1.
  void expectTerminalGivenBack(const testing::PtySession& pty) {
    EXPECT_FALSE(pty.screen().alternateScreen());
    EXPECT_TRUE(pty.screen().cursorVisible());
    EXPECT_NE(readText(reportPath_).find("\ncursor=25,1 shown\n"), std::string::npos)
        << readText(reportPath_);
  }

  static Reference* reference_;
  static Reads calls_;
  std::string reportPath_;
};

Reference* ExitPathsTest::reference_ = nullptr;
Reads ExitPathsTest::calls_;

// Without a terminal: a normal end, and the ways a run is cut off.  Each
// interrupted run leaves files that a new run resumes.
TEST_F(ExitPathsTest, WithoutATerminal) {
  struct Case {
    const char* what;
    Fault fault;
    int exitCode;
    int error;
    const char* message;  // the start of what standard error shows
  } cases[] = {
      {"normal end", Fault::kNone, 0, runtime::kNormalEnd, ""},
      {"termination request", Fault::kTerminate, 255, runtime::kUserAbortedByBreak,
       "\nProgram Stop  Terminate request\nUSER ABORTED BY CONTROL BREAK\n"},
      {"Ctrl-Break with nobody to answer", Fault::kBreak, 255, runtime::kUserAbortedByBreak,
       "\nProgram Stop  Ctrl-Break\nUSER ABORTED BY CONTROL BREAK\n"},
      {"fatal error", Fault::kRefusedWrite, 255, runtime::kRunTimeHalt, "VORLANE Version 2.1"},
      {"device error", Fault::kGeneralFailure, 255, runtime::kRunTimeHalt,
       "\nError on disk C: during write\nGeneral failure\nVORLANE Version 2.1"},
  };
  const uint64_t n = calls_.writes / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const std::string report = reportPath_;
    const Fault fault = c.fault;
    const RunResult r = runHvconv(dir.path(), {kFrom}, [&](platform::FaultEnv& e) {
      arrange(e, fault, CallKind::Write, n);
      reportAtTheEndTo(report);
    });
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The lines of the databases converted before the stop come first.
    std::string err = r.err;
    while (err.rfind("hvconv: ", 0) == 0) err.erase(0, err.find('\n') + 1);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << r.err;
    // A stop says where it stopped and what finishes the work; a fatal
    // report and a normal end say nothing of the kind.
    const bool stop = c.fault == Fault::kTerminate || c.fault == Fault::kBreak;
    EXPECT_EQ(hasStopLine(r.err), stop) << r.err;
    EXPECT_EQ(expectEverythingClosed(dir.path()), c.error);
    if (c.fault == Fault::kNone)
      expectSameFiles(result(dir.path()), reference_->files);
    else
      expectANewRunFinishes(dir.path());
  }
}

// On a terminal, the Program Stop prompt brought up half-way through the
// conversion: Esc and Ctrl-Q quit with exit code 0, a second Ctrl-Break
// ends with code 70 and exit code 0, Enter goes on to the normal end.
TEST_F(ExitPathsTest, TheProgramStopPromptOnATerminal) {
  struct Case {
    const char* what;
    std::string answer;  // the bytes typed at the prompt
    int error;           // -1: not checked
    bool finishes;       // the run goes on to the end
  } cases[] = {
      {"Esc", testing::keyBytes(key::kEsc), -1, false},
      {"Ctrl-Q", "\x11", -1, false},
      {"second Ctrl-Break", "\x03", runtime::kUserAbortedByBreak, false},
      {"Enter", testing::keyBytes(key::kEnter), runtime::kNormalEnd, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    testing::PtySession pty;
    ASSERT_TRUE(
        startOnTerminal(pty, dir.path(), Fault::kBreak, CallKind::Write, calls_.writes / 2));
    ASSERT_TRUE(pty.waitForText("Press Esc to quit program, Enter to continue", kWait))
        << pty.output();
    EXPECT_EQ(pty.screen().text(13, 36, 10), "Ctrl-Break");
    pty.send(c.answer);
    EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
    expectTerminalGivenBack(pty);
    EXPECT_EQ(hasStopLine(pty.output()), !c.finishes) << pty.output();
    const int error = expectEverythingClosed(dir.path());
    if (c.error >= 0) {
      EXPECT_EQ(error, c.error);
    }
    if (c.finishes)
      expectSameFiles(result(dir.path()), reference_->files);
    else
      expectANewRunFinishes(dir.path());
  }
}

// On a terminal, a disk or device error on a write or a read brings up the
// disk-error prompt: Retry goes on to the normal end, Abort ends with code
// 71 and exit code 0.
TEST_F(ExitPathsTest, TheDiskErrorPromptOnATerminal) {
  struct Case {
    const char* what;
    Fault fault;
    CallKind kind;
    const char* line1;
    const char* line2;
    char answer;
  } cases[] = {
      {"general failure on a write, Retry", Fault::kGeneralFailure, CallKind::Write,
       "Error on disk C: during write", "General failure", 'r'},
      {"write protected on a read, Retry", Fault::kWriteProtect, CallKind::Read,
       "Error on disk C: during read", "Write to write protected disk", 'R'},
      {"general failure on a read, Abort", Fault::kGeneralFailure, CallKind::Read,
       "Error on disk C: during read", "General failure", 'a'},
      {"write protected on a write, Abort", Fault::kWriteProtect, CallKind::Write,
       "Error on disk C: during write", "Write to write protected disk", 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    testing::PtySession pty;
    const uint64_t n = (c.kind == CallKind::Write ? calls_.writes : calls_.reads) / 2;
    ASSERT_TRUE(startOnTerminal(pty, dir.path(), c.fault, c.kind, n));
    ASSERT_TRUE(pty.waitUntil(
        [](const testing::VtScreen& v) {
          return v.text(12, 30, 28) == "(A)bort  - End this program!" &&
                 v.text(15, 65, 1) == "\u255D";
        },
        kWait))
        << pty.output();
    const testing::VtScreen& s = pty.screen();
    EXPECT_EQ(s.text(9, 14, static_cast<int>(std::strlen(c.line1))), c.line1);
    EXPECT_EQ(s.text(10, 14, static_cast<int>(std::strlen(c.line2))), c.line2);
    EXPECT_EQ(s.text(11, 14, 7), "Action:");
    EXPECT_EQ(s.text(11, 30, 33), "(R)etry  - After correcting error");
    pty.pressKey('x');  // refused
    pty.pressKey(c.answer);
    EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
    expectTerminalGivenBack(pty);
    const bool retried = c.answer == 'r' || c.answer == 'R';
    EXPECT_EQ(expectEverythingClosed(dir.path()),
              retried ? runtime::kNormalEnd : runtime::kCriticalErrorAbort);
    if (retried) {
      expectSameFiles(result(dir.path()), reference_->files);
    } else {
      // The terminal keeps what ended the run.
      EXPECT_TRUE(s.contains("CRITICAL ERROR ABORT")) << pty.output();
      EXPECT_TRUE(hasStopLine(pty.output())) << pty.output();
      expectANewRunFinishes(dir.path());
    }
  }
}

// On a terminal, a fatal error shows the Program Halt window, waits for a
// key and ends with exit code 255.
TEST_F(ExitPathsTest, AFatalErrorOnATerminal) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  testing::PtySession pty;
  ASSERT_TRUE(
      startOnTerminal(pty, dir.path(), Fault::kRefusedWrite, CallKind::Write, calls_.writes / 2));
  ASSERT_TRUE(pty.waitUntil(
      [](const testing::VtScreen& v) {
        return v.text(18, 29, 25) == "Press any key to continue" && v.text(19, 72, 1) == "\u255D";
      },
      kWait))
      << pty.output();
  // The window shows the report's code line, as the dump file keeps it
  // (the write refused in the middle of the run is an input/output report,
  // 5, or CREATE's own, 45, when it is one that makes a new file).
  const std::string shown = pty.screen().text(16, 12, 26);
  pty.pressKey(key::kEnter);
  EXPECT_EQ(pty.waitExit(kWait), 255) << pty.output();
  const std::string dump = readText(dir.file("VORLANE.DMP"));
  const size_t code = dump.find("ERROR CODE:");
  ASSERT_NE(code, std::string::npos) << dump;
  const std::string reported = dump.substr(code, dump.find("\r\n", code) - code);
  EXPECT_TRUE(reported == "ERROR CODE:5 ACCESS DENIED" ||
              reported == "ERROR CODE:45 INVALID FILENAME")
      << reported;
  EXPECT_EQ(shown, reported.substr(0, shown.size()));
  expectTerminalGivenBack(pty);
  EXPECT_EQ(expectEverythingClosed(dir.path()), runtime::kRunTimeHalt);
  expectANewRunFinishes(dir.path());
}

// The busy word of a data file header (offset 71, u32): another program
// at work on the file, for as long as it is not 0.
void setBusyWord(const std::string& path, uint32_t value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  EXPECT_EQ(::pwrite(fd, bytes, sizeof bytes, 71), 4);
  ::close(fd);
}

// The locked attribute (bit 0x0001 of the header's attributes word at offset
// 2): another program holds the file lock.
void setLockedBit(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  uint8_t word[2] = {};
  EXPECT_EQ(::pread(fd, word, sizeof word, 2), 2);
  word[0] = static_cast<uint8_t>(on ? word[0] | 0x01 : word[0] & ~0x01);
  EXPECT_EQ(::pwrite(fd, word, sizeof word, 2), 2);
  ::close(fd);
}

// While the engine waits for a busy profile file, its notice is on the
// screen and a Ctrl-C brings up the Program Stop prompt over it: Esc quits
// there with exit code 0; Enter goes back to waiting, and once the other
// program is done the run goes on to its end.
TEST_F(ExitPathsTest, TheWaitForABusyFileGivesCtrlBreakItsTurn) {
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "Esc" : "Enter");
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const std::string profile = dir.path() + "/HVLPRO.DAT";
    setBusyWord(profile, 1);
    testing::PtySession pty;
    ASSERT_TRUE(startOnTerminal(pty, dir.path(), Fault::kNone, CallKind::Read, 0));
    // The check of the whole installation, before the progress screen,
    // waits for the profile file.
    ASSERT_TRUE(pty.waitForText("WAITING FOR HVLPRO.DAT", kWait)) << pty.output();
    pty.send("\x03");
    ASSERT_TRUE(pty.waitForText("Press Esc to quit program, Enter to continue", kWait))
        << pty.output();
    if (quit) {
      pty.pressKey(key::kEsc);
      EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
      expectTerminalGivenBack(pty);
      expectEverythingClosed(dir.path());
      setBusyWord(profile, 0);
      expectANewRunFinishes(dir.path());
    } else {
      pty.pressKey(key::kEnter);
      ASSERT_TRUE(pty.waitUntil(
          [](const testing::VtScreen& v) { return !v.contains("Program Stop"); }, kWait));
      // Back to waiting, the notice as it was.
      EXPECT_TRUE(pty.screen().contains("WAITING FOR HVLPRO.DAT")) << pty.output();
      setBusyWord(profile, 0);
      EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
      expectTerminalGivenBack(pty);
      EXPECT_EQ(expectEverythingClosed(dir.path()), runtime::kNormalEnd);
      expectSameFiles(result(dir.path()), reference_->files);
    }
  }
}

// On a terminal the wait for a file marked in use has no limit: its notice
// names the file for as long as the mark is there, and goes once the other
// program is done.  A Ctrl-Break later in the run (half-way through the
// writes) stops it where the screen can be read: the notice is gone, and
// Enter lets the run go on to its end.
TEST_F(ExitPathsTest, OnATerminalTheNoticeOfABusyFileStaysUntilTheFileIsFree) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const std::string profile = dir.path() + "/HVLPRO.DAT";
  setBusyWord(profile, 1);
  testing::PtySession pty;
  ASSERT_TRUE(startOnTerminal(pty, dir.path(), Fault::kBreak, CallKind::Write, calls_.writes / 2));
  auto noticeUp = [](const testing::VtScreen& v) {
    return v.rowText(19).find("WAITING FOR HVLPRO.DAT") != std::string::npos &&
           v.rowText(20).find("IT IS MARKED IN USE BY ANOTHER PROGRAM") != std::string::npos &&
           v.rowText(21).find("PRESS CTRL-BREAK TO STOP") != std::string::npos;
  };
  ASSERT_TRUE(pty.waitUntil(noticeUp, kWait)) << pty.output();
  // Still waiting a while later, the notice still up.
  EXPECT_EQ(pty.waitExit(1500), -1);
  EXPECT_TRUE(noticeUp(pty.screen())) << pty.output();
  setBusyWord(profile, 0);
  ASSERT_TRUE(pty.waitForText("Press Esc to quit program, Enter to continue", kWait))
      << pty.output();
  for (const char* line : {"WAITING FOR", "MARKED IN USE", "CTRL-BREAK TO STOP"})
    EXPECT_FALSE(pty.screen().contains(line)) << line << "\n" << pty.output();
  pty.pressKey(key::kEnter);
  EXPECT_EQ(pty.waitExit(kWait), 0) << pty.output();
  expectTerminalGivenBack(pty);
  EXPECT_EQ(expectEverythingClosed(dir.path()), runtime::kNormalEnd);
  expectSameFiles(result(dir.path()), reference_->files);
}

// Without a terminal nobody can see the wait or end it: after the bounded
// wait (counted in the engine's rounds of sleep, which are instant here) the
// run stops with the fatal report naming the file.  The mark stays, and no
// file changes.  A watchdog ends a run that would wait for ever, so that the
// test fails rather than hangs.
TEST_F(ExitPathsTest, WithoutATerminalTheWaitForAFileMarkedInUseIsBounded) {
  struct Case {
    const char* what;
    const char* file;
    bool lockedBit;  // else the busy word
    // The profile's keys are rebuilt at the start of every run, before the
    // first database's files are opened.
    bool profileKeysRebuilt;
  } cases[] = {
      {"busy word of the profile", "HVLPRO.DAT", false, false},
      {"locked bit of a cemetery file", "CEM1.DAT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const std::string path = dir.file(c.file);
    if (c.lockedBit)
      setLockedBit(path, true);
    else
      setBusyWord(path, 0x00010000);
    Files before = snapshot(dir.path());
    char sleptName[] = "/tmp/hvexitslept.XXXXXX";
    const int sleptFd = mkstemp(sleptName);
    ASSERT_GE(sleptFd, 0);
    const std::string report = reportPath_;
    const RunResult r = runHvconv(dir.path(), {kFrom}, [&](platform::FaultEnv& e) {
      e.fastSleep();
      ::alarm(20);
      reportAtTheEndTo(report);
      static platform::FaultEnv* env = &e;
      static int fd = sleptFd;
      runtime::addExitHandler(runtime::ExitStep::kRestore, [] {
        const std::string n = std::to_string(env->sleptMillis());
        if (::write(fd, n.data(), n.size()) < 0) {}
      });
    });
    close(sleptFd);
    const std::string slept = readText(sleptName);
    unlink(sleptName);
    EXPECT_EQ(r.exitCode, 255) << r.err;
    EXPECT_EQ(slept, std::to_string(app::kUnattendedBusyWaitMillis));
    EXPECT_EQ(r.err.rfind(
                  "hvconv: waiting for " + path + ": it is marked in use by another program\n", 0),
              0u)
        << r.err;
    EXPECT_NE(
        r.err.find("\n" + path + "\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :32 SHARING VIOLATION\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(expectEverythingClosed(dir.path()), runtime::kRunTimeHalt);
    Files after = result(dir.path());
    if (c.profileKeysRebuilt) {
      for (Files* files : {&before, &after})
        std::erase_if(*files, [](const auto& f) { return f.first.rfind("HVLPRO.K", 0) == 0; });
    }
    expectSameFiles(after, before);
  }
}

// A Ctrl-Break while the exit routine runs (the Program Halt window's last
// wait, say) brings up no prompt and changes no exit code: the way out is
// chosen already.
TEST_F(ExitPathsTest, ACtrlBreakWhileTheProgramEndsIsDropped) {
  testfiles::ScratchDirectory dir;
  const std::string marks = dir.path() + "/marks.txt";
  int master = -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static std::string path = marks;
    auto mark = [](const char* what) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0 && ::write(fd, what, std::strlen(what)) < 0) {}
      ::close(fd);
    };
    static void (*note)(const char*) = mark;
    runtime::setProgramStopHook([](std::string_view) { note("prompt "); });
    platform::installBreakHandlers();
    runtime::addExitHandler(runtime::ExitStep::kFinishScreen, [] {
      std::raise(SIGINT);
      runtime::checkBreak();
      note(platform::pendingBreak() == platform::BreakRequest::kNone ? "dropped " : "pending ");
    });
    runtime::setCurrentError(runtime::kRunTimeHalt);
    runtime::endProgram(255);
  }
  int status = 0;
  for (;;) {
    char buffer[256];
    struct pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::read(master, buffer, sizeof buffer) <= 0) {}
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(readText(marks), "dropped ");
}

}  // namespace
}  // namespace hv::fixtures
