#include "datafile/io_failure.h"

#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::datafile {

runtime::Failure ioFailureOf(const std::string& path) {
  int code = platform::lastExtendedError() == platform::kSharingViolation
                 ? runtime::kSharingViolation
                 : runtime::kAccessDenied;
  runtime::Failure f = runtime::failure(path, code);
  // The report says ACCESS DENIED with a system error of 39; the operator
  // is told in plain words that the disk is full.  A failure while the
  // program is ending after a report (the writes still buffered for other
  // files, handed over as they are closed) keeps the words of that report.
  if (platform::lastSystemError() == platform::kDiskFull && !runtime::fatalReportShown())
    f.note = "hvconv: the disk is full (or a file reached the size limit) while " + path +
             " was written; the old data is kept; free space and run hvconv again to "
             "finish the work\n";
  return f;
}

void ioFailure(const std::string& path) { runtime::fatalError(ioFailureOf(path)); }

}  // namespace hv::datafile
