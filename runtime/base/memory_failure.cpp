#include "runtime/base/memory_failure.h"

#include <cstdlib>

#include "runtime/base/error.h"
#include "runtime/base/exit.h"

namespace hv::runtime {
namespace {

AllocationReport* gInnermost = nullptr;

}  // namespace

AllocationReport::AllocationReport(const char* operation, int code)
    : operation_(operation), code_(code), outer_(gInnermost) {
  gInnermost = this;
}

AllocationReport::~AllocationReport() { gInnermost = outer_; }

void reportAllocationFailure() {
  static bool failing = false;
  if (failing) std::_Exit(kStartupFailureExitCode);  // no memory to report with
  failing = true;
  const char* operation =
      gInnermost != nullptr ? gInnermost->operation_ : "ERROR IN MEMORY ALLOCATION";
  const int code = gInnermost != nullptr ? gInnermost->code_ : kVirtualMemoryError;
  setCurrentError(code);
  fatalError(operation, code);
}

}  // namespace hv::runtime
