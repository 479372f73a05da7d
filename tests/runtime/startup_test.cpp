// Program start and end: the start-up sequence, the exit routine and its
// steps, and Ctrl-Break between statements.  Every case that ends the
// program runs in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/signals.h"
#include "runtime/base/control_break.h"
#include "runtime/base/dump.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/options.h"
#include "runtime/national/letters.h"
#include "runtime/program/startup.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/window.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

using testing_support::Child;
using testing_support::readFile;
using testing_support::runChild;

void appendFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class StartupTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return scratch_ / name; }
  testing_support::ScratchDir scratch_{"hvstart"};
  const std::string dir_ = scratch_.path();
};

// --- the exit routine ---------------------------------------------------

TEST_F(StartupTest, ExitRoutineRunsItsStepsInOrder) {
  Child c = runChild(dir_, [] {
    auto note = [](const char* name) {
      return [name] { appendFile("order.txt", programEnding() ? name : "?"); };
    };
    addExitHandler(ExitStep::kRestore, note("A"));
    addExitHandler(ExitStep::kCloseFiles, note("B"));
    addExitHandler(ExitStep::kFinishScreen, note("C"));
    addExitHandler(note("D"));  // closing files is the first step
    int gone = addExitHandler(ExitStep::kFinishScreen, note("X"));
    addExitHandler(ExitStep::kRestore, note("E"));
    removeExitHandler(gone);
    endProgram(7);
  });
  EXPECT_EQ(c.status, 7);
  EXPECT_EQ(readFile(path("order.txt")), "DBCEA");
}

// Ending again inside a handler (a fatal error while closing) goes on with
// the handlers left, runs none twice, and ends with the later code.
TEST_F(StartupTest, EndingAgainInsideTheExitRoutine) {
  Child c = runChild(dir_, [] {
    addExitHandler(ExitStep::kRestore, [] { appendFile("order.txt", "R"); });
    addExitHandler(ExitStep::kFinishScreen, [] { appendFile("order.txt", "S"); });
    addExitHandler([] {
      appendFile("order.txt", "F");
      endProgram(3);
    });
    endProgram(0);
  });
  EXPECT_EQ(c.status, 3);
  EXPECT_EQ(readFile(path("order.txt")), "FSR");
}

// --- Ctrl-Break ---------------------------------------------------------

TEST(ProgramStopTextTest, FirstCharactersLeftJustifiedWithoutTrailingBlanks) {
  const std::string sixty = "123456789 123456789 123456789 123456789 123456789 123456789 ";
  struct Case {
    std::string text;
    int length;
    std::string shown;
  } cases[] = {
      {"Ctrl-Break", 10, "Ctrl-Break"},
      {"Ctrl-Break", 5, "Ctrl-"},
      {"  Waiting for file   ", 21, "Waiting for file"},
      {"  Waiting for file   ", 9, "Waiting"},
      {sixty, 60, "123456789 123456789 123456789 123456789 123456"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"   ", 3, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(programStopText(c.text, c.length), c.shown) << '"' << c.text << "\" " << c.length;
}

// What a pending request does at the next checkBreak, without and with a
// terminal, with and without option C.
TEST_F(StartupTest, BreakAtTheNextStatementBoundary) {
  struct Case {
    const char* what;
    int signal;  // 0: none pending
    bool ignoreBreak, hook, terminal;
    int status;
    const char* err;
    const char* shown;  // what the prompt was given; "" not called
  } cases[] = {
      {"nothing pending", 0, false, true, true, 0, "", ""},
      {"no prompt registered", SIGINT, false, false, false, 255,
       "\nProgram Stop  Ctrl-Break\nUSER ABORTED BY CONTROL BREAK\n", ""},
      {"prompt but no terminal", SIGINT, false, true, false, 255,
       "\nProgram Stop  Ctrl-Break\nUSER ABORTED BY CONTROL BREAK\n", ""},
      {"prompt on a terminal", SIGINT, false, true, true, 0, "", "Ctrl-Break"},
      {"option C", SIGINT, true, false, false, 0, "", ""},
      {"option C with a prompt", SIGINT, true, true, true, 0, "", ""},
      {"termination request", SIGTERM, false, true, true, 255,
       "\nProgram Stop  Terminate request\nUSER ABORTED BY CONTROL BREAK\n", ""},
      {"termination request with option C", SIGTERM, true, false, false, 255,
       "\nProgram Stop  Terminate request\nUSER ABORTED BY CONTROL BREAK\n", ""},
      {"hang-up", SIGHUP, false, false, false, 255,
       "\nProgram Stop  Terminate request\nUSER ABORTED BY CONTROL BREAK\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("shown.txt"));
    std::filesystem::remove(path("exit.txt"));
    Child child = runChild(
        dir_,
        [&] {
          options().breakIgnored = c.ignoreBreak;
          if (c.hook)
            setProgramStopHook(
                [](std::string_view text) { appendFile("shown.txt", std::string(text)); });
          addExitHandler([] { appendFile("exit.txt", std::to_string(currentError())); });
          platform::installBreakHandlers();
          if (c.signal != 0) raise(c.signal);
          checkBreak();
          // Still here: nothing may be left pending.
          if (platform::pendingBreak() != platform::BreakRequest::kNone) _exit(99);
          setCurrentError(kNormalEnd);
          endProgram(0);
        },
        c.terminal);
    EXPECT_EQ(child.status, c.status);
    EXPECT_EQ(child.err, c.err);
    EXPECT_EQ(readFile(path("shown.txt")), c.shown);
    EXPECT_EQ(readFile(path("exit.txt")), c.status == 255 ? "70" : "69");
  }
}

// The prompt is given the prepared text, and while it is up a second
// Ctrl-Break is seen as pending.
TEST_F(StartupTest, ProgramStopHandsThePreparedTextToThePrompt) {
  Child child = runChild(
      dir_,
      [] {
        setProgramStopHook([](std::string_view text) {
          appendFile("shown.txt", std::string(text) + "|");
          appendFile("shown.txt", breakPending() ? "pending|" : "clear|");
          raise(SIGINT);
          appendFile("shown.txt", breakPending() ? "pending" : "clear");
        });
        platform::installBreakHandlers();
        raise(SIGINT);
        programStop("   Waiting for CEMETERY.DAT        ", 30);
        _exit(breakPending() ? 0 : 1);
      },
      /*terminal=*/true);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(readFile(path("shown.txt")), "Waiting for CEMETERY.DAT|clear|pending");
}

// A second Ctrl-Break while the prompt waits for its key ends the program
// with code 70 and exit code 0, through the exit routine.
TEST_F(StartupTest, SecondBreakAtThePromptEndsTheProgram) {
  Child child = runChild(
      dir_,
      [] {
        addExitHandler([] { appendFile("exit.txt", std::to_string(currentError())); });
        setProgramStopHook([](std::string_view) {
          for (int pass = 0; pass < 5; ++pass) {  // the prompt's key wait
            appendFile("passes.txt", "p");
            if (pass == 1) raise(SIGINT);
            checkBreak();
          }
        });
        platform::installBreakHandlers();
        raise(SIGINT);
        checkBreak();
        _exit(98);
      },
      /*terminal=*/true);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(readFile(path("passes.txt")), "pp");
  EXPECT_EQ(readFile(path("exit.txt")), "70");
}

// --- the start-up sequence ----------------------------------------------

// A valid OPTIONS.CTL that adds the pair a-umlaut / A-umlaut to the letters.
std::string lettersOptionsFile() {
  std::string f(1363, '\0');
  f[0] = '\x86';
  f[1] = '\xA7';
  for (int c = 0; c < 256; ++c) f[4 + c] = static_cast<char>(c);
  f.replace(260, 27, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4");
  f.replace(311, 27, "abcdefghijklmnopqrstuvwxyz\xE4");
  return f;
}

TEST_F(StartupTest, NormalEndAfterTheStartUpSteps) {
  std::ofstream(path("OPTIONS.CTL"), std::ios::binary) << lettersOptionsFile();
  Child c = runChild(dir_, [] {
    setDisplayStartHook([] {
      // Step 4 comes after OPTIONS.CTL and before the break handlers.
      appendFile("steps.txt", "display:" + toUpper("\xE4") + ":" +
                                  (platform::breakHandlersInstalled() ? "1" : "0") + "\n");
    });
    const char* argv[] = {"hvconv", "/bm", "V=0", nullptr};
    setCurrentError(kRecordNotFound);
    runProgram(3, argv, [] {
      std::ostringstream s;
      s << "main:" << currentError() << ":" << options().sound << options().floatingPointStops
        << options().blankingMinutes << ":" << soundOn() << ":" << blankingTicks() << ":"
        << platform::breakHandlersInstalled() << ":" << dumpFileName() << "\n";
      appendFile("steps.txt", s.str());
      addExitHandler([] { appendFile("steps.txt", "end:" + std::to_string(currentError())); });
    });
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(readFile(path("steps.txt")),
            "display:\xC4:0\n"
            "main:0:010:0:0:1:VORLANE.DMP\n"
            "end:69");
}

TEST_F(StartupTest, TooManyArgumentsEndBeforeTheMainProcedure) {
  struct Case {
    int args;
    int status;
    const char* out;
  } cases[] = {
      {18, 0, ""},
      {19, 255, "\r\nToo many arguments on the command line!\r\n"},
  };
  for (const Case& k : cases) {
    std::filesystem::remove(path("main.txt"));
    Child c = runChild(dir_, [&] {
      std::vector<std::string> storage;
      std::vector<const char*> argv = {"hvconv"};
      for (int i = 1; i <= k.args; ++i) storage.push_back(std::to_string(i));
      for (const std::string& s : storage) argv.push_back(s.c_str());
      runProgram(static_cast<int>(argv.size()), argv.data(),
                 [] { appendFile("main.txt", "called"); });
    });
    EXPECT_EQ(c.status, k.status) << k.args;
    EXPECT_EQ(c.out, k.out) << k.args;
    EXPECT_EQ(readFile(path("main.txt")), k.status == 0 ? "called" : "") << k.args;
  }
}

TEST_F(StartupTest, OpenFileLimitThatCannotBeRaised) {
  Child c = runChild(dir_, [] {
    struct rlimit lim = {64, 64};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(101);
    // A privileged process could raise the hard limit again.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(102);
    const char* argv[] = {"hvconv", nullptr};
    runProgram(1, argv, [] { _exit(103); });
  });
  if (c.status == 102) GTEST_SKIP() << "cannot give up privileges here";
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.out, "\r\nUNABLE TO ALLOCATE FILE TABLE\r\n");
}

// A failure to get memory is the fatal report with code 68.
// An allocation that finds no memory is a fatal error: 68 VIRTUAL MEMORY
// ERROR for the runtime's memory in general, 8 INSUFFICIENT MEMORY where
// the program's rules name that error (the save area of a window).  Each
// request is far larger than any machine's memory.
TEST_F(StartupTest, MemoryFailureIsAFatalError) {
  struct Case {
    const char* what;
    void (*body)();
    const char* operation;  // the report's second line
    const char* code;       // its third
  };
  const Case cases[] = {
      {"any allocation",
       [] {
         std::vector<char> huge;
         huge.reserve(size_t{1} << 46);
       },
       "ERROR IN MEMORY ALLOCATION", "ERROR CODE:68 VIRTUAL MEMORY ERROR"},
      {"a window's save area",
       [] {
         (void)saveArea(Rect{1, 1, 1 << 22, 1 << 22});
       },
       "SCREEN SAVE AREA", "ERROR CODE:8 INSUFFICIENT MEMORY"},
      {"the handler called as operator new calls it",
       [] {
         std::new_handler handler = std::get_new_handler();
         if (handler == nullptr) _exit(104);
         handler();
       },
       "ERROR IN MEMORY ALLOCATION", "ERROR CODE:68 VIRTUAL MEMORY ERROR"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator ends the process itself when a request
    // cannot be met; only the handler's own call is seen under it.
    if (k.body != cases[2].body) continue;
#endif
    static void (*body)() = nullptr;
    body = k.body;
    Child c = runChild(dir_, [] {
      const char* argv[] = {"hvconv", nullptr};
      runProgram(1, argv, [] { body(); });
    });
    EXPECT_EQ(c.status, 255);
    EXPECT_NE(c.err.find(std::string("\n") + k.operation + "\n" + k.code + "\n"), std::string::npos)
        << c.err;
    EXPECT_NE(
        readFile(path("VORLANE.DMP")).find(std::string(k.operation) + "\r\n" + k.code + "\r\n"),
        std::string::npos);
    std::filesystem::remove(path("VORLANE.DMP"));
  }
}

// SIGTERM during the run ends it at the next statement boundary through the
// exit routine: the file the engine had open is closed there.
TEST_F(StartupTest, TerminationRequestEndsTheRunThroughTheExitRoutine) {
  Child c = runChild(dir_, [] {
    const char* argv[] = {"hvconv", "C=y", nullptr};
    runProgram(2, argv, [] {
      platform::FileHandle h;
      (void)platform::env().create("CEMETERY.DAT", &h);
      addExitHandler([h] {
        (void)platform::env().close(h);
        appendFile("closed.txt", "closed");
      });
      for (int statement = 0; statement < 1000; ++statement) {
        if (statement == 3) kill(getpid(), SIGTERM);
        appendFile("statements.txt", "s");
        checkBreak();
      }
      appendFile("statements.txt", "never");
    });
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, "\nProgram Stop  Terminate request\nUSER ABORTED BY CONTROL BREAK\n");
  EXPECT_EQ(readFile(path("statements.txt")), "ssss");
  EXPECT_EQ(readFile(path("closed.txt")), "closed");
}

}  // namespace
}  // namespace hv::runtime
