/*
 * Ends the program with a fatal report when memory runs out, naming the operation of the innermost
 * live AllocationReport. These objects form a stack through outer_, so they must be destroyed in
 * the reverse order of their creation.
 */
#include "runtime/base/memory_failure.h"

#include <cstdlib>

#include "runtime/base/base_state.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"

namespace hv::runtime {

// The operation is kept as a pointer, so its text must outlive the object.
AllocationReport::AllocationReport(const char* operation, int code)
    : operation_(operation), code_(code), outer_(baseState().innermostAllocation) {
  baseState().innermostAllocation = this;
}

AllocationReport::~AllocationReport() { baseState().innermostAllocation = outer_; }

void reportAllocationFailure() {
  BaseState& s = baseState();
  if (s.allocationFailing) std::_Exit(kStartupFailureExitCode);  // no memory to report with
  // Set before fatalError, which builds strings: a second allocation failure in there then exits
  // at once, without the exit handlers.
  s.allocationFailing = true;
  const AllocationReport* innermost = s.innermostAllocation;
  const char* operation =
      innermost != nullptr ? innermost->operation_ : "ERROR IN MEMORY ALLOCATION";
  const int code = innermost != nullptr ? innermost->code_ : kVirtualMemoryError;
  setCurrentError(code);
  fatalError(operation, code);
}

}  // namespace hv::runtime
