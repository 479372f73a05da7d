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

namespace hv::runtime {

struct [[nodiscard]] Failure {
  int code = 0;
  std::string operation;
  std::string supplied;  // the text of code 999
  std::string note;      // the plain words set for the report, if any
  int systemError = 0;
  int extendedError = 0;
  int errnoValue = 0;

  explicit operator bool() const { return code != 0; }
};

// Success.
inline Failure noFailure() { return Failure{}; }

// The failure of `operation` with `code`, as a report made now would show
// it.  The current error code is set to `code`.
Failure failure(std::string_view operation, int code);

// The report's error line and the words that go with it, for a report in
// text: "<operation>: ERROR CODE:47 INVALID RECORD DECLARATION", then each
// line of the note without its "hvconv: " on a line of its own, indented
// by `indent`.
std::string failureText(const Failure& f, std::string_view indent);

// Makes the fatal report of the failure (runtime/base/error.h).
[[noreturn]] void fatalError(const Failure& f);

// The one layer between a check and the fatal report: a failure ends the
// program with its report, success goes on.
inline void fatalIfFailed(const Failure& f) {
  if (f) fatalError(f);
}

}  // namespace hv::runtime
