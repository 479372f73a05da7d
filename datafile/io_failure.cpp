#include "datafile/io_failure.h"

#include "platform/system_error.h"
#include "runtime/error.h"

namespace hv::datafile {

void ioFailure(const std::string& path) {
  int code = platform::lastExtendedError() == platform::kSharingViolation
                 ? runtime::kSharingViolation
                 : runtime::kAccessDenied;
  runtime::setCurrentError(code);
  runtime::fatalError(path, code);
}

}  // namespace hv::datafile
