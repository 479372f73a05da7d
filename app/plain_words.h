// The plain words hvconv puts on standard error once the terminal is given
// back, after a stop the operator chose or under a fatal report: what
// happened and what to do next.  The fatal report itself keeps its form;
// these lines only follow it.
#pragma once

#include <string>

namespace hv::app {

// After a stop (Program Stop quit, a second Ctrl-Break, the disk-error
// prompt's Abort, a termination request); `where` is workInHand()'s text.
//   hvconv: stopped at database 2 (Township of Elm) while its cemetery file
//   was being converted; run hvconv again in this directory to finish the work
std::string stoppedText(const std::string& where);

}  // namespace hv::app
