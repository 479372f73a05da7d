// The disk-error prompt: its window and texts (from the national tables),
// its keys, Retry repeating the failed call and Abort ending the program,
// and the fatal report when nobody can answer.  The cases that end the
// program run in a child process.
#include "runtime/screen/critical_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/national/national_tables.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/window.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

using platform::CallKind;
using platform::DeviceError;
using platform::DeviceErrorAnswer;

using testing_support::Child;
using testing_support::readFile;

// Runs body in a child process in dir, standard error to a file; a body
// that returns ends it with 99.
Child runChild(const std::string& dir, const std::function<void()>& body) {
  return testing_support::runChild(dir, body, false, 99);
}

std::vector<Cell> snapshot() {
  std::vector<Cell> cells;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) cells.push_back(display().cell(r, c));
  return cells;
}

// A text written into the national tables' block at the offset that
// OPTIONS.CTL gives it (the block starts at byte 4 of the file), zero-filled
// to its slot.
void putText(size_t fileOffset, size_t length, const std::string& text) {
  uint8_t* at = nationalTables().data() + (fileOffset - 4);
  std::memset(at, 0, length);
  std::memcpy(at, text.data(), text.size());
}

class CriticalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nationalTables().reset();
    resetKeyboard();
    display().reset();
    // Something under the window, so that restoring it shows.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        display().putCell(r, c, Cell{static_cast<uint8_t>('a' + (r * 3 + c) % 26), 0x17});
    display().setCursor(5, 9, true);
    previous_ = platform::setDeviceErrorHandler(answerDeviceError);
  }
  void TearDown() override {
    platform::setDeviceErrorHandler(previous_);
    nationalTables().reset();
    resetKeyboard();
    display().reset();
  }
  std::string path(const std::string& name) { return scratch_ / name; }

  testing_support::ScratchDir scratch_{"hvcrit"};
  const std::string dir_ = scratch_.path();
  platform::DeviceErrorHandler previous_;
};

// The window, its texts and the highlighted letters, for each kind of
// failure; keys other than the two letters are refused; the screen and the
// cursor come back.
TEST_F(CriticalErrorTest, ThePromptShowsTheFailureAndRetryRestoresTheScreen) {
  struct Case {
    bool write;
    int systemError;
    int key;  // the answer, after a refused key
    const char* line1;
    const char* line2;
  } cases[] = {
      {true, platform::kGeneralFailure, 'r', "Error on disk C: during write", "General failure"},
      {false, platform::kGeneralFailure, 'R', "Error on disk C: during read", "General failure"},
      {true, platform::kWriteProtect, 'r', "Error on disk C: during write",
       "Write to write protected disk"},
      {false, platform::kWriteProtect, 'R', "Error on disk C: during read",
       "Write to write protected disk"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line1 + std::string(" / ") + k.line2);
    const std::vector<Cell> before = snapshot();
    ScriptedKeys keys;
    ScopedKeys use(&keys);
    keys.observe([&] {
      Display& d = display();
      EXPECT_EQ(d.cell(7, 12).character, 0xC9);
      EXPECT_EQ(d.cell(7, 65).character, 0xBB);
      EXPECT_EQ(d.cell(15, 12).character, 0xC8);
      EXPECT_EQ(d.cell(15, 65).character, 0xBC);
      EXPECT_EQ(d.cell(7, 40).character, 0xCD);
      EXPECT_EQ(d.cell(11, 12).character, 0xBA);
      EXPECT_EQ(d.text(9, 14, 40),
                std::string(k.line1) + std::string(40 - std::strlen(k.line1), ' '));
      EXPECT_EQ(d.text(10, 14, 40),
                std::string(k.line2) + std::string(40 - std::strlen(k.line2), ' '));
      EXPECT_EQ(d.text(11, 14, 7), "Action:");
      EXPECT_EQ(d.text(11, 30, 33), "(R)etry  - After correcting error");
      EXPECT_EQ(d.text(12, 30, 28), "(A)bort  - End this program!");
      // No Ignore or Fail for a disk.
      EXPECT_EQ(d.text(13, 13, 52), std::string(52, ' '));
      EXPECT_EQ(d.text(14, 13, 52), std::string(52, ' '));
      EXPECT_EQ(d.cell(11, 31).attribute, 0x4E);
      EXPECT_EQ(d.cell(12, 31).attribute, 0x4E);
      for (int c : {30, 32, 40}) {
        EXPECT_EQ(d.cell(11, c).attribute, kRuntimeWindowAttribute) << c;
        EXPECT_EQ(d.cell(12, c).attribute, kRuntimeWindowAttribute) << c;
      }
      EXPECT_EQ(d.cell(9, 14).attribute, kRuntimeWindowAttribute);
      // The shadow: row 16 and column 66, characters kept.
      for (int c = 13; c <= 66; ++c) EXPECT_EQ(d.cell(16, c).attribute, kShadowAttribute) << c;
      for (int r = 8; r <= 16; ++r) EXPECT_EQ(d.cell(r, 66).attribute, kShadowAttribute) << r;
      EXPECT_EQ(d.cell(16, 40).character, before[15 * 80 + 39].character);
      EXPECT_EQ(d.cell(16, 12), before[15 * 80 + 11]);
      EXPECT_EQ(d.cell(6, 12), before[5 * 80 + 11]);
      EXPECT_FALSE(d.cursorVisible());
    });
    keys.press({'x', key::kEnter, k.key});
    const int beeps = beepCount();
    DeviceError e;
    e.write = k.write;
    e.systemError = k.systemError;
    EXPECT_EQ(answerDeviceError(e), DeviceErrorAnswer::kRetry);
    EXPECT_TRUE(keys.exhausted());
    EXPECT_EQ(beepCount() - beeps, 2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(display().cursorVisible());
    EXPECT_EQ(display().cursorRow(), 5);
    EXPECT_EQ(display().cursorColumn(), 9);
  }
}

// Every text and the response letters come from the national tables.
TEST_F(CriticalErrorTest, TextsAndLettersComeFromTheNationalTables) {
  putText(609, 26, "Fehler auf Platte ");
  putText(574, 13, " beim ");
  putText(598, 11, "Schreiben");
  putText(566, 8, "Aktion:");
  putText(676, 50, "Allgemeiner Fehler");
  putText(1126, 36, "(A)bbrechen - Programm beenden");
  putText(1126 + 2 * 36, 36, "(W)iederholen - Fehler behoben");
  std::memcpy(nationalTables().data() + 1270 - 4, "AWIF", 4);

  EXPECT_EQ(diskErrorLine(true), "Fehler auf Platte C: beim Schreiben");
  EXPECT_EQ(diskErrorLine(false), "Fehler auf Platte C: beim read");
  EXPECT_EQ(deviceErrorLine(platform::kGeneralFailure), "Allgemeiner Fehler");
  EXPECT_EQ(deviceErrorLine(platform::kWriteProtect), "Write to write protected disk");

  ScriptedKeys keys;
  ScopedKeys use(&keys);
  keys.observe([] {
    Display& d = display();
    EXPECT_EQ(d.text(9, 14, 35), "Fehler auf Platte C: beim Schreiben");
    EXPECT_EQ(d.text(10, 14, 18), "Allgemeiner Fehler");
    EXPECT_EQ(d.text(11, 14, 7), "Aktion:");
    EXPECT_EQ(d.text(11, 30, 30), "(W)iederholen - Fehler behoben");
    EXPECT_EQ(d.text(12, 30, 30), "(A)bbrechen - Programm beenden");
    EXPECT_EQ(d.cell(11, 31).attribute, 0x4E);
  });
  // R is no answer any more; W is Retry.
  keys.press({'r', 'w'});
  const int beeps = beepCount();
  DeviceError e;
  e.write = true;
  e.systemError = platform::kGeneralFailure;
  EXPECT_EQ(answerDeviceError(e), DeviceErrorAnswer::kRetry);
  EXPECT_TRUE(keys.exhausted());
  EXPECT_EQ(beepCount() - beeps, 1);
}

// Retry makes the platform call again: a write and a read that failed with
// a disk or device error succeed on the second try with the right bytes.
TEST_F(CriticalErrorTest, RetryRepeatsTheFailedCall) {
  for (int systemError : {platform::kGeneralFailure, platform::kWriteProtect}) {
    SCOPED_TRACE(systemError);
    const std::string file = path("RETRY.DAT");
    platform::FaultEnv faults(platform::posixEnv());
    platform::ScopedEnv use(faults);
    platform::FileHandle h = platform::kNoHandle;
    ASSERT_EQ(platform::env().create(file, &h), 0);
    faults.failAt(CallKind::Write, 1, systemError);
    faults.failAt(CallKind::Read, 1, systemError);

    ScriptedKeys keys{'r', 'r'};
    ScopedKeys keysInUse(&keys);
    size_t written = 0;
    EXPECT_EQ(platform::env().write(h, 0, "BURIAL", 6, &written), 0);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(faults.calls(CallKind::Write), 2u);  // the retry is a new call
    char back[6] = {};
    size_t got = 0;
    EXPECT_EQ(platform::env().read(h, 0, back, sizeof back, &got), 0);
    EXPECT_EQ(std::string(back, got), "BURIAL");
    EXPECT_EQ(faults.calls(CallKind::Read), 2u);
    EXPECT_TRUE(keys.exhausted());
    (void)platform::env().close(h);
    EXPECT_EQ(readFile(file), "BURIAL");
    std::filesystem::remove(file);
  }
}

// Abort ends the program through the exit routine with code 71 and exit
// code 0; standard error keeps what failed.  An Abort while the program is
// already ending only fails the call.
TEST_F(CriticalErrorTest, AbortEndsTheProgramWithCode71AndExitCode0) {
  for (int systemError : {platform::kGeneralFailure, platform::kWriteProtect}) {
    SCOPED_TRACE(systemError);
    std::filesystem::remove(path("exit.txt"));
    Child c = runChild(dir_, [systemError] {
      static platform::FaultEnv faults(platform::posixEnv());
      platform::setEnv(&faults);
      static ScriptedKeys keys{'a'};
      setKeySource(&keys);
      platform::FileHandle h = platform::kNoHandle;
      if (platform::env().create("ABORT.DAT", &h) != 0) _exit(101);
      addExitHandler([] { std::ofstream("exit.txt") << currentError(); });
      faults.failAt(CallKind::Write, 1, systemError);
      size_t written = 0;
      (void)platform::env().write(h, 0, "LOST", 4, &written);
      _exit(102);  // Abort does not come back
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(readFile(path("exit.txt")), "71");
    EXPECT_EQ(readFile(path("ABORT.DAT")), "");
    EXPECT_EQ(c.err, "\nError on disk C: during write\n" + deviceErrorLine(systemError) +
                         "\nCRITICAL ERROR ABORT\n");
  }

  // Already on the way out: the exit routine closing files, or a fatal
  // report writing its dump file.
  for (bool inReport : {false, true}) {
    SCOPED_TRACE(inReport ? "fatal report" : "exit routine");
    std::filesystem::remove(path("exit.txt"));
    Child ending = runChild(dir_, [inReport] {
      static platform::FaultEnv faults(platform::posixEnv());
      platform::setEnv(&faults);
      static ScriptedKeys keys{'a'};
      setKeySource(&keys);
      static platform::FileHandle h = platform::kNoHandle;
      if (platform::env().create("ENDING.DAT", &h) != 0) _exit(101);
      static auto failingWrite = [] {
        faults.failAt(CallKind::Write, faults.calls(CallKind::Write) + 1,
                      platform::kGeneralFailure);
        size_t written = 0;
        const int rc = platform::env().write(h, 0, "X", 1, &written);
        std::ofstream("exit.txt", std::ios::app) << rc << ":" << keys.exhausted() << " ";
      };
      if (inReport) {
        // The dump's open-file list is asked for while the report is made.
        setOpenFilesHook([] {
          failingWrite();
          return std::vector<OpenFileInfo>{};
        });
        fatalError("ERROR IN OPEN", kFileNotFound);
      }
      addExitHandler([] { failingWrite(); });
      setCurrentError(kRunTimeHalt);
      endProgram(255);
    });
    EXPECT_EQ(ending.status, 255);
    // The call failed with its error after the operator's Abort.
    EXPECT_EQ(readFile(path("exit.txt")), std::to_string(platform::kGeneralFailure) + ":1 ");
    EXPECT_EQ(ending.err.find("CRITICAL ERROR ABORT"), std::string::npos) << ending.err;
  }
}

// Without a key source nobody can answer: the failure is written to
// standard error and the program stops with the fatal report (the path of
// the engine's file when it is one), in the dump too, exit code 255.
TEST_F(CriticalErrorTest, WithoutAKeySourceADeviceErrorIsAFatalStop) {
  struct Case {
    CallKind kind;
    int systemError;
    bool listed;  // the engine lists the file among its open files
    const char* lines;
    const char* operation;
  } cases[] = {
      {CallKind::Write, platform::kGeneralFailure, true,
       "\nError on disk C: during write\nGeneral failure\n", "/DATA/CEMETERY.DAT"},
      {CallKind::Read, platform::kWriteProtect, true,
       "\nError on disk C: during read\nWrite to write protected disk\n", "/DATA/CEMETERY.DAT"},
      {CallKind::Read, platform::kGeneralFailure, false,
       "\nError on disk C: during read\nGeneral failure\n", "Error on disk C: during read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    std::filesystem::remove(path("VORLANE.DMP"));
    Child c = runChild(dir_, [&k] {
      static platform::FaultEnv faults(platform::posixEnv());
      platform::setEnv(&faults);
      setKeySource(nullptr);
      platform::FileHandle h = platform::kNoHandle;
      if (platform::env().create("CEMETERY.DAT", &h) != 0) _exit(101);
      if (k.listed)
        setOpenFilesHook([h] {
          OpenFileInfo f;
          f.handle = h;
          f.kind = "FILE";
          f.name = "/DATA/CEMETERY.DAT";
          return std::vector<OpenFileInfo>{f};
        });
      faults.failAt(k.kind, 1, k.systemError);
      char buf[4];
      size_t n = 0;
      if (k.kind == CallKind::Write)
        (void)platform::env().write(h, 0, "LOST", 4, &n);
      else
        (void)platform::env().read(h, 0, buf, sizeof buf, &n);
      _exit(102);
    });
    EXPECT_EQ(c.status, 255);
    ASSERT_EQ(c.err.rfind(k.lines, 0), 0u) << c.err;
    const std::string report = c.err.substr(std::strlen(k.lines));
    EXPECT_EQ(report.rfind("VORLANE Version 2.1 Release 2105 ", 0), 0u) << report;
    const std::string tail =
        std::string("\n") + k.operation +
        "\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :" + std::to_string(k.systemError) +
        " UNKNOWN DOS ERROR\n";
    EXPECT_EQ(report.substr(report.find("\n")), tail);
    // The dump file keeps the CR LF line ends.
    EXPECT_NE(readFile(path("VORLANE.DMP"))
                  .find(std::string("\r\n") + k.operation +
                        "\r\nERROR CODE:5 ACCESS DENIED\r\nDOS ERROR :" +
                        std::to_string(k.systemError) + " UNKNOWN DOS ERROR\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace hv::runtime
