// What a failed allocation reports.
//
// The new-handler installed at start-up turns any allocation that finds no
// memory into the fatal report 68 VIRTUAL MEMORY ERROR, the error of the
// runtime's managed memory.  The places whose own rule is 8 INSUFFICIENT
// MEMORY (an evaluation stack growing, the save area of a window or screen,
// the engine's table of open files) name themselves for the time they
// allocate, with an AllocationReport; the handler then reports their
// operation and code instead.
#pragma once

namespace hv::runtime {

// The new-handler: the fatal report of the innermost AllocationReport, or
// 68 "ERROR IN MEMORY ALLOCATION".  A second failure while that report is
// made ends the program at once.
[[noreturn]] void reportAllocationFailure();

class AllocationReport {
 public:
  AllocationReport(const char* operation, int code);
  ~AllocationReport();
  AllocationReport(const AllocationReport&) = delete;
  AllocationReport& operator=(const AllocationReport&) = delete;

 private:
  const char* operation_;
  int code_;
  AllocationReport* outer_;

  friend void reportAllocationFailure();
};

}  // namespace hv::runtime
