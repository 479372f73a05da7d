#include "datafile/io_failure.h"

#include "runtime/base/error.h"

namespace hv::datafile {

runtime::Failure ioFailureOf(const std::string& path, const platform::SystemErrorRecord& cause) {
  const int code = cause.extended == platform::kSharingViolation ? runtime::kSharingViolation
                                                                 : runtime::kAccessDenied;
  // The report says ACCESS DENIED with a system error of 39; the file the
  // full disk kept from being written goes with it.
  runtime::Failure f = runtime::failure(path, code, cause);
  if (f.systemError == platform::kDiskFull) f.diskFullFile = path;
  return f;
}

runtime::Failure ioFailureOf(const std::string& path) {
  return ioFailureOf(path, platform::takeSystemError());
}

}  // namespace hv::datafile
