/*
 * Captures an error as a value and can later replay it as the fatal report. Making a Failure
 * copies the report's shared state (supplied text, note, system error), since later calls may
 * overwrite it. The fatalError here puts that state back before handing over to the two-argument
 * one, which ends the program.
 */
#include "runtime/base/failure.h"

#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::runtime {

namespace {
constexpr std::string_view kNoteLineStart = "hvconv: ";
}  // namespace

Failure failure(std::string_view operation, int code, const platform::SystemErrorRecord& cause) {
  Failure f;
  f.code = code;
  f.operation = std::string(operation);
  if (code == kSuppliedText) f.supplied = errorText(kSuppliedText);
  f.note = fatalNote();
  f.systemError = cause.code;
  f.extendedError = cause.extended;
  f.errnoValue = cause.err;
  if (code == platform::kDiskFull) {
    f.code = kAccessDenied;
    f.systemError = platform::kDiskFull;
    f.extendedError = 0;
  }
  setCurrentError(f.code);
  return f;
}

Failure failure(std::string_view operation, int code) {
  return failure(operation, code, platform::takeSystemError());
}

std::string failureText(const Failure& f, std::string_view indent) {
  std::string text = f.operation + ": ERROR CODE:" + std::to_string(f.code) + " " +
                     (f.code == kSuppliedText ? f.supplied : errorText(f.code));
  size_t start = 0;
  while (start < f.note.size()) {
    size_t end = f.note.find('\n', start);
    if (end == std::string::npos) end = f.note.size();
    const std::string_view line = std::string_view(f.note).substr(start, end - start);
    // A line that lacks the prefix is left out, so a note of only such lines adds nothing.
    if (line.substr(0, kNoteLineStart.size()) == kNoteLineStart) {
      text += "\n";
      text += indent;
      text += line.substr(kNoteLineStart.size());
    }
    start = end + 1;
  }
  return text;
}

void fatalError(const Failure& f) {
  // The two-argument call never returns, so the restoring below cannot touch the state of a report
  // under way.
  if (fatalReportShown()) fatalError(f.operation, f.code);
  if (f.code == kSuppliedText) setSuppliedErrorText(f.supplied);
  setFatalNote(f.note);
  platform::recordSystemError(f.systemError, f.extendedError, f.errnoValue);
  setCurrentError(f.code);
  fatalError(f.operation, f.code);
}

}  // namespace hv::runtime
