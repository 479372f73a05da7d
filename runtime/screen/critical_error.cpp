#include "runtime/screen/critical_error.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/system_info.h"
#include "runtime/national/letters.h"
#include "runtime/national/national_tables.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_terminal.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen_state.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

constexpr Rect kWindow{7, 12, 9, 54};  // rows 7-15, columns 12-65
constexpr int kTextColumn = 14;
constexpr int kResponseColumn = 30;
constexpr int kChosenColumn = 21;
constexpr uint8_t kLetterAttribute = 0x4E;  // yellow on the window's red

constexpr char kDrive[] = "C:";

// The platform numbers disk and device errors as the older system's
// extended errors, which are the critical-error codes plus 19.
constexpr int kCriticalErrorBase = 19;

// Writes a response line with its letter (the first character equal to it,
// either case) highlighted.
void responseLine(int row, int column, Response which) {
  const NationalTables& t = nationalTables();
  const std::string line = t.responseLine(which);
  const uint8_t letter = letters().toUpper(static_cast<uint8_t>(t.responseLetter(which)));
  writeText(row, column, line, kRuntimeWindowAttribute);
  for (size_t i = 0; i < line.size(); ++i) {
    if (letters().toUpper(static_cast<uint8_t>(line[i])) == letter) {
      display().setAttribute(row, column + static_cast<int>(i), kLetterAttribute);
      break;
    }
  }
}

// The key's character in upper case, 0 for keys that are not characters.
uint8_t keyLetter(int code) {
  if (code < 32 || code > 255) return 0;
  return letters().toUpper(static_cast<uint8_t>(code));
}

bool isResponse(uint8_t key, Response which) {
  const char letter = nationalTables().responseLetter(which);
  return key != 0 && key == letters().toUpper(static_cast<uint8_t>(letter));
}

std::string& abortMessage() { return screenState().abortMessage; }

// After an Abort, once the terminal is given back: what failed, so that
// the operator's terminal keeps a trace of why the run ended.
void writeAbortMessage() {
  stopTerminalDisplay();
  writeStandardError(abortMessage());
}

// The prompt; returns the operator's answer (Retry or Abort).
Response prompt(const platform::DeviceError& error) {
  Display& d = display();
  const NationalTables& t = nationalTables();
  const bool cursor = d.cursorVisible();
  const int cursorRow = d.cursorRow();
  const int cursorColumn = d.cursorColumn();
  SavedArea under = saveArea(withShadow(kWindow));
  drawFrame(kWindow, kRuntimeWindowAttribute, "", true);
  writeText(9, kTextColumn, diskErrorLine(error.write), kRuntimeWindowAttribute);
  writeText(10, kTextColumn, deviceErrorLine(error.systemError), kRuntimeWindowAttribute);
  writeText(11, kTextColumn, t.text(PromptText::kAction), kRuntimeWindowAttribute);
  responseLine(11, kResponseColumn, Response::kRetry);
  responseLine(12, kResponseColumn, Response::kAbort);
  d.setCursor(cursorRow, cursorColumn, false);
  d.present();
  Response chosen;
  for (;;) {
    const uint8_t k = keyLetter(getKey());
    if (isResponse(k, Response::kRetry)) {
      chosen = Response::kRetry;
      break;
    }
    if (isResponse(k, Response::kAbort)) {
      chosen = Response::kAbort;
      break;
    }
    beep();
  }
  writeText(11, kChosenColumn, t.responseLine(chosen), kRuntimeWindowAttribute);
  d.present();
  restoreArea(under);
  d.setCursor(cursorRow, cursorColumn, cursor);
  d.present();
  return chosen;
}

// The path of the file behind a handle, as the engine lists its open files.
std::string pathOf(platform::FileHandle handle) {
  for (const OpenFileInfo& f : openFilesForDump())
    if (f.handle == handle) return f.name;
  return {};
}

[[noreturn]] void stopUnanswered(const platform::DeviceError& error) {
  const std::string line = diskErrorLine(error.write);
  std::string message = "\r\n" + line + "\r\n" + deviceErrorLine(error.systemError) + "\r\n";
  writeStandardError(message);
  std::string path = pathOf(error.handle);
  setCurrentError(kAccessDenied);
  fatalError(path.empty() ? line : path, kAccessDenied);
}

}  // namespace

std::string diskErrorLine(bool write) {
  const NationalTables& t = nationalTables();
  return t.text(PromptText::kErrorOnDisk) + kDrive + t.text(PromptText::kDuring) +
         t.text(write ? PromptText::kWrite : PromptText::kRead);
}

std::string deviceErrorLine(int systemError) {
  DeviceErrorText which = DeviceErrorText::kGeneralFailure;
  switch (systemError - kCriticalErrorBase) {
    case 0: which = DeviceErrorText::kWriteProtected; break;
    case 2: which = DeviceErrorText::kDeviceNotReady; break;
    case 4: which = DeviceErrorText::kCrcDataError; break;
    case 8: which = DeviceErrorText::kSectorNotFound; break;
    case 9: which = DeviceErrorText::kPrinterOutOfPaper; break;
    default: break;
  }
  return nationalTables().deviceErrorText(which);
}

platform::DeviceErrorAnswer answerDeviceError(const platform::DeviceError& error) {
  // The failing call's error stays the last system error for any report
  // that follows, whatever the prompt's screen work records meanwhile.
  const int last = platform::lastSystemError();
  const int extended = platform::lastExtendedError();
  const int errnoBefore = platform::lastErrno();
  if (keySource() == nullptr) stopUnanswered(error);
  const Response chosen = prompt(error);
  platform::recordSystemError(last, extended, errnoBefore);
  if (chosen == Response::kRetry) return platform::DeviceErrorAnswer::kRetry;
  // Once the program is ending, or a fatal report is being made, the way
  // out is chosen: an Abort only lets the call fail.
  if (programEnding() || fatalReportShown()) return platform::DeviceErrorAnswer::kFail;
  abortMessage() = "\r\n" + diskErrorLine(error.write) + "\r\n" +
                   deviceErrorLine(error.systemError) + "\r\n" + errorText(kCriticalErrorAbort) +
                   "\r\n";
  addExitHandler(ExitStep::kRestore, writeAbortMessage);
  setCurrentError(kCriticalErrorAbort);
  endProgram(0);
}

void installCriticalErrorHandler() { platform::setDeviceErrorHandler(answerDeviceError); }

}  // namespace hv::runtime
