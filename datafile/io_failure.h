// The input/output failure report: a read or write that the operating system
// refuses or cuts short is reported with the file's path as the operation
// text and code 5 "ACCESS DENIED" (64 "SHARING VIOLATION" when the failure
// is a lock conflict).  The report shows the system error of the call that
// failed; a full disk adds the plain words that say so and name the file.
#pragma once

#include <string>

#include "platform/system_error.h"
#include "runtime/base/failure.h"

namespace hv::datafile {

// The failure, for a check that hands it back, with the system error the
// failing call recorded (`cause`, taken as it failed).
runtime::Failure ioFailureOf(const std::string& path, const platform::SystemErrorRecord& cause);
// The same, made at once after the failing call: with the system error
// recorded now.
runtime::Failure ioFailureOf(const std::string& path);
// The fatal report of it.
[[noreturn]] void ioFailure(const std::string& path, const platform::SystemErrorRecord& cause);
[[noreturn]] void ioFailure(const std::string& path);

}  // namespace hv::datafile
