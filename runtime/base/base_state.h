// The base room's mutable state in one place: the error in force and the
// fatal report, the exit routine's handlers, the break check, the dump file,
// the memory-failure reports, the options and the hooks the rooms above
// register here.  Each accessor of the room (currentError(), options(),
// dumpFileName(), ...) reaches its member.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/dump.h"
#include "runtime/base/options.h"
#include "runtime/base/system_info.h"

namespace hv::runtime {

class AllocationReport;

struct BaseState {
  // The errors (error.cpp).
  int currentError = 0;      // the error code in force
  std::string suppliedText;  // the text of kSuppliedText
  std::string fatalNote;     // the lines a fatal report adds for the log
  // The fatal report (error.cpp).
  std::function<void(const std::string&)> fatalDisplayHook;  // shows it on the screen
  bool reporting = false;                                    // a fatal report is being made
  int reportCode = 0;                                        // its error code
  int reportSystemError = 0;                                 // its system error as shown
  std::string reportOperation;                               // its operation line
  std::string reportText;                                    // the report as shown

  // The exit routine (exit.cpp): the handlers keyed by step, then by the
  // negated registration number, so that later registrations run first.
  std::map<std::pair<int, int>, std::function<void()>> exitHandlers;
  int nextExitHandlerId = 1;  // the number the next registration gets
  bool ending = false;        // endProgram has begun

  // The break check (control_break.cpp).
  std::function<void(std::string_view)> programStopHook;  // the Program Stop prompt
  bool stopPromptUp = false;                              // that prompt is waiting for its answer
  void (*breakCheckPulse)() = nullptr;  // called by checkBreak when nothing is pending
  unsigned breakCheckPulseEvery = 1;    // at every so many checks
  unsigned breakChecksSincePulse = 0;   // checks since it was last called

  // The dump file's name (dump.cpp).
  std::string dumpFileName = kDumpFileName;

  // Memory failures (memory_failure.cpp).
  AllocationReport* innermostAllocation = nullptr;  // the report in force, or none
  bool allocationFailing = false;                   // an allocation failure is being reported

  Options options;  // the options in force (options.cpp)

  // The open files listed in the dump (system_info.cpp).
  std::function<std::vector<OpenFileInfo>()> openFilesHook;
};

// The state, made at its first use.
BaseState& baseStateObject();
// The statements reach the state often (the break check, the error in
// force): the accessor is inline and its first-use test is all it costs.
inline BaseState& baseState() {
  static BaseState& state = baseStateObject();
  return state;
}

// Puts the base state back as at start: no error, no report, no exit
// handlers, no hooks, the default dump file name and options.
void resetBaseState();

}  // namespace hv::runtime
