// The input/output failure report: a read or write that the operating system
// refuses or cuts short is reported with the file's path as the operation
// text and code 5 "ACCESS DENIED" (64 "SHARING VIOLATION" when the failure
// is a lock conflict).  The system error stays as the failing call recorded
// it.
#pragma once

#include <string>

#include "runtime/base/failure.h"

namespace hv::datafile {

// The failure, for a check that hands it back.
runtime::Failure ioFailureOf(const std::string& path);
// The fatal report of it.
[[noreturn]] void ioFailure(const std::string& path);

}  // namespace hv::datafile
