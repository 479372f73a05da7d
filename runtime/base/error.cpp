#include "runtime/base/error.h"

#include <cstdio>

#include "platform/env.h"
#include "platform/machine_info.h"
#include "platform/system_error.h"
#include "runtime/base/base_state.h"
#include "runtime/base/dump.h"
#include "runtime/base/error_texts.h"
#include "runtime/base/exit.h"
#include "runtime/base/system_info.h"
#include "runtime/national/national_tables.h"

namespace hv::runtime {
namespace {

constexpr char kRuntimeName[] = "VORLANE";
constexpr char kVersionText[] = "Version 2.1 Release 2105";

}  // namespace

// The sharing test comes first, so code 5 with last 5 and the sharing extended error still names
// the violation instead of showing 0. Otherwise an equal system error would repeat the line above
// it: code 2 with last 2 gives 0 and no text, while code 47 with last 3 gives 3 "PATH NOT FOUND".
// Table entries above 18 are not used for system errors.
void shownSystemError(int code, int last, int extended, int* number, std::string* text) {
  if (last == platform::kAccessDenied && extended == platform::kSharingViolation) {
    *number = platform::kSharingViolation;
    *text = "SHARING VIOLATION";
  } else if (last == code) {
    *number = 0;
    text->clear();
  } else if (last >= 0 && last <= 18) {
    *number = last;
    *text = kErrorTexts[last];
  } else {
    *number = last;
    *text = "UNKNOWN DOS ERROR";
  }
}

namespace {

// The system error shown in the report's last line and its text, from the
// last system error recorded.
void shownLastSystemError(int code, int* number, std::string* text) {
  shownSystemError(code, platform::lastSystemError(), platform::lastExtendedError(), number, text);
}

}  // namespace

std::string errorText(int code) {
  if (code >= 0 && code <= 72) return kErrorTexts[code];
  if (code == kSuppliedText) return baseState().suppliedText;
  return "** INTERNAL ERROR **";
}

// Code 80 gives "UNKNOWN ERROR" here but "** INTERNAL ERROR **" from errorText; a negative code
// gives the latter from both.
std::string programErrorText(int code) {
  if (code >= 73 && code != kSuppliedText) return "UNKNOWN ERROR";
  return errorText(code);
}

void setSuppliedErrorText(std::string text) { baseState().suppliedText = std::move(text); }
int currentError() { return baseState().currentError; }
void setCurrentError(int code) { baseState().currentError = code; }

void setFatalDisplayHook(std::function<void(const std::string&)> hook) {
  baseState().fatalDisplayHook = std::move(hook);
}

std::string formatFatalReport(std::string_view operation, int code) {
  const platform::LocalTime t = platform::env().localTime();
  // Hours 0 to 11 are AM as they are (0 stays 0), 12 is PM, 13 to 23 are 1
  // to 11 PM.
  const bool pm = t.hour >= 12;
  const int hour = t.hour > 12 ? t.hour - 12 : t.hour;
  const NationalTables& tables = nationalTables();
  const std::string meridian = tables.text(pm ? PromptText::kPm : PromptText::kAm);

  char date[32], time[32];
  // The year takes three digits from 2000 on: 2005 prints as 105.
  std::snprintf(date, sizeof date, "%2u/%02u/%02u", static_cast<unsigned>(t.month),
                static_cast<unsigned>(t.day), static_cast<unsigned>(t.year - 1900));
  std::snprintf(time, sizeof time, "%2d:%02d %s", hour, t.minute, meridian.c_str());

  int dosError = 0;
  std::string dosText;
  shownLastSystemError(code, &dosError, &dosText);

  std::string report;
  report += kRuntimeName;
  report += ' ';
  report += kVersionText;
  report += ' ';
  report += date;
  report += ' ';
  report += time;
  report += "\r\n";
  report += operation;
  report += "\r\nERROR CODE:" + std::to_string(code) + " " + errorText(code);
  report += "\r\nDOS ERROR :" + std::to_string(dosError) + " " + dosText;
  report += "\r\n";
  return report;
}

bool fatalReportShown() { return baseState().reporting; }

int fatalReportCode() { return baseState().reportCode; }
const std::string& fatalReportOperation() { return baseState().reportOperation; }
int fatalReportSystemError() { return baseState().reportSystemError; }
const std::string& fatalReportText() { return baseState().reportText; }

std::string withLineFeeds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  // A CR is dropped only when an LF follows it: "A\r\nB\r" becomes "A\nB\r", and the bounds test
  // keeps a final CR from reading past the end.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
  return lines;
}

void writeStandardError(std::string_view text) {
  // Flushed first so that earlier standard output comes out ahead of this text when both go to the
  // same place.
  std::fflush(stdout);
  const std::string lines =
      platform::standardErrorIsTerminal() ? std::string(text) : withLineFeeds(text);
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
}

void setFatalNote(std::string text) { baseState().fatalNote = std::move(text); }
const std::string& fatalNote() { return baseState().fatalNote; }

void fatalError(std::string_view operation, int code) {
  BaseState& s = baseState();
  if (s.reporting) {
    // A failure while the report is being made: the report in hand is all
    // there will be.
    s.currentError = kRunTimeHalt;
    endProgram(255);
  }
  s.reporting = true;
  if (code == platform::kDiskFull) {
    // A full disk handed on as the code (a create, a commit or a rename
    // the system refused for want of space): reported as a write cut short
    // by it is, 5 ACCESS DENIED with the system error 39, whatever the
    // calls made since recorded.
    code = kAccessDenied;
    platform::recordSystemError(platform::kDiskFull);
  }
  s.reportCode = code;
  s.reportOperation = std::string(operation);
  std::string systemErrorText;
  shownLastSystemError(code, &s.reportSystemError, &systemErrorText);
  const std::string report = formatFatalReport(operation, code);
  s.reportText = report;
  if (s.fatalDisplayHook && platform::terminalAttached())
    s.fatalDisplayHook(report);
  else
    writeStandardError(report);
  // Failures of the dump file are ignored: the report was shown.
  appendToDump(report);
  appendToDump(systemInfoBlock());
  s.currentError = kRunTimeHalt;
  endProgram(255);
}

}  // namespace hv::runtime
