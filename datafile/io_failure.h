// The input/output failure: a read or write that the operating system
// refuses or cuts short is the failure of the file's path as the operation
// text and code 5 "ACCESS DENIED" (64 "SHARING VIOLATION" when the failure
// is a lock conflict), with the system error of the call that failed.  A
// full disk names the file it kept from being written (Failure::diskFullFile),
// so that the program can tell its operator so.
#pragma once

#include <string>

#include "platform/system_error.h"
#include "runtime/base/failure.h"

namespace hv::datafile {

// The failure, with the system error the failing call recorded (`cause`,
// taken as it failed).
runtime::Failure ioFailureOf(const std::string& path, const platform::SystemErrorRecord& cause);
// The same, made at once after the failing call: with the system error
// recorded now.
runtime::Failure ioFailureOf(const std::string& path);

}  // namespace hv::datafile
