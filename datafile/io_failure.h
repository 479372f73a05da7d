// The input/output failure report: a read or write that the operating system
// refuses or cuts short stops the program with the fatal report, the file's
// path as the operation text and code 5 "ACCESS DENIED" (64 "SHARING
// VIOLATION" when the failure is a lock conflict).  The system error stays
// as the failing call recorded it.
#pragma once

#include <string>

namespace hv::datafile {

[[noreturn]] void ioFailure(const std::string& path);

}  // namespace hv::datafile
