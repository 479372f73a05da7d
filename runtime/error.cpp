/*
 * Maps error codes to texts and ends the program on a fatal error. The fatal report is formatted
 * first, goes to the display hook or, without one, to stderr, and only then does the exit routine
 * run.
 */
#include "runtime/error.h"

#include <cstdio>

#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/error_texts.h"
#include "runtime/exit.h"

namespace hv::runtime {
namespace {
int gCurrent = 0;
std::string gSupplied;
std::function<std::vector<OpenFileInfo>()> gOpenFilesHook;
std::function<void(const std::string&)> gDisplayHook;
}  // namespace

std::string errorText(int code) {
  if (code >= 0 && code <= 72) return kErrorTexts[code];
  if (code == kSuppliedText) return gSupplied;
  return "** INTERNAL ERROR **";
}

// Codes from 73 up read as unknown here, except the supplied-text code; a negative code still gets
// the internal error text.
std::string programErrorText(int code) {
  if (code >= 73 && code != kSuppliedText) return "UNKNOWN ERROR";
  return errorText(code);
}

void setSuppliedErrorText(std::string text) { gSupplied = std::move(text); }
int currentError() { return gCurrent; }
void setCurrentError(int code) { gCurrent = code; }

void setOpenFilesHook(std::function<std::vector<OpenFileInfo>()> hook) {
  gOpenFilesHook = std::move(hook);
}
void setFatalDisplayHook(std::function<void(const std::string&)> hook) {
  gDisplayHook = std::move(hook);
}

std::string formatFatalReport(std::string_view operation, int code) {
  return std::string(operation) + "\r\nERROR CODE:" + std::to_string(code) +
         " " + errorText(code) + "\r\n";
}

void fatalError(std::string_view operation, int code) {
  std::string report = formatFatalReport(operation, code);
  if (gDisplayHook)
    gDisplayHook(report);
  else
    std::fputs(report.c_str(), stderr);
  // Set before the exit handlers run, so a handler that asks for the current error sees the halt
  // code.
  gCurrent = kRunTimeHalt;
  endProgram(255);
}

}  // namespace hv::runtime
