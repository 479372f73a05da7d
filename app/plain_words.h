// The plain words hvconv puts on standard error once the terminal is given
// back, after a stop the operator chose or under a fatal report: what
// happened and what to do next.  The fatal report itself keeps its form;
// these lines only follow it.  Where the program knows more than the report
// can say (a counter that hides records, a missing file, the other
// release's layout, a name in the profile), the check that stops sets its
// own note; the ones here fit any report of their kind.
#pragma once

#include <string>

#include "runtime/base/failure.h"

namespace hv::app {

// After a stop (Program Stop quit, a second Ctrl-Break, the disk-error
// prompt's Abort, a termination request); `where` is workInHand()'s text.
//   hvconv: stopped at database 2 (Township of Elm) while its cemetery file
//   was being converted; run hvconv again in this directory to finish the work
std::string stoppedText(const std::string& where);

// The words of a full disk (or a file at the size limit) met while `file`
// was written or made:
//   hvconv: the disk is full (or a file reached the size limit) while
//   /home/office/CEM1.K03 was written; the old data is kept; free space and
//   run hvconv again to finish the work
std::string diskFullWords(const std::string& file);

// The words for a fatal report of `code` on `operation` (the report's
// second line) with the system error it shows, that no check explained,
// empty when there are none:
//   a damaged data, key or memo file (36, 38, 46, 60): its name, and the
//   hvdat commands that show and mend what is wrong;
//   a file another program holds (5 with the sharing violation, 63, 64).
std::string plainWordsFor(int code, const std::string& operation, int shownSystemError);
// The words that go with a failure's report: those of the full disk when
// it names the file the full disk kept from being written, else its own
// note, else the words for its code and operation.
std::string plainWordsFor(const runtime::Failure& failure);

}  // namespace hv::app
