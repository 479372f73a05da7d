// A failure that flows back to the caller instead of ending the program.
//
// A check that the program's rules answer with the fatal report returns a
// Failure: the report's operation text and code, taken together with what
// the report would show had it been made at that moment (the supplied text
// of code 999, the plain words for the operator, the system error and its
// extended error).  The caller either hands it on, reports it in words of
// its own (--check), or makes the fatal report from it with fatalError,
// which then shows exactly what a report made at the failure would have
// shown.  A Failure with code 0 is success.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace hv::runtime {

struct [[nodiscard]] Failure {
  // Success is made and dropped on every record by the statements that
  // read and write them: a constructor of its own sets the members alone,
  // where the zero-filling of the whole object would cost more than the
  // statement's own work.
  Failure() noexcept {}

  int code = 0;
  std::string operation;
  std::string supplied;  // the text of code 999
  std::string note;      // the plain words set for the report, if any
  // The file a full disk (or a file at the size limit) kept from being
  // written or made, when that is what failed; empty otherwise.  The
  // program that reports the failure names it in its own words.
  std::string diskFullFile;
  int systemError = 0;
  int extendedError = 0;
  int errnoValue = 0;

  explicit operator bool() const { return code != 0; }
};

// Success.
inline Failure noFailure() { return Failure{}; }

// The failure of `operation` with `code`, caused by the call that recorded
// `cause` (taken as that call failed, before anything else is done).  The
// current error code is set to the failure's code.
//
// A code that is itself the system error of a full disk (39: a create, a
// commit or a rename the system refused for want of space, handed on as
// its code) is the failure of a transfer cut short by a full disk, as a
// write is: 5 ACCESS DENIED with the system error 39.
Failure failure(std::string_view operation, int code, const platform::SystemErrorRecord& cause);
// The same with the system error recorded now: for a failure made at once
// after the call that caused it, or caused by no call at all.
Failure failure(std::string_view operation, int code);

// The report's error line and the words that go with it, for a report in
// text: "<operation>: ERROR CODE:47 INVALID RECORD DECLARATION", then each
// line of the note without its "hvconv: " on a line of its own, indented
// by `indent`.
std::string failureText(const Failure& f, std::string_view indent);

// Makes the fatal report of the failure (runtime/base/error.h).  A failure
// met while a report is being made (the exit routine handing over the
// writes of other files) changes nothing of that report: neither its words
// nor the system error it showed.
[[noreturn]] void fatalError(const Failure& f);

// The one layer between a check and the fatal report: a failure ends the
// program with its report, success goes on.
inline void fatalIfFailed(const Failure& f) {
  if (f) fatalError(f);
}

}  // namespace hv::runtime
