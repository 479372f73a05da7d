#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/env.h"
#include "platform/signals.h"
#include "runtime/command_tail.h"
#include "runtime/critical_error.h"
#include "runtime/dump.h"
#include "runtime/error.h"
#include "runtime/exit.h"
#include "runtime/memory_failure.h"
#include "runtime/option_effects.h"
#include "runtime/options.h"
#include "runtime/options_file.h"

namespace hv::runtime {
namespace {

std::function<void()>& displayStartHook() {
  static std::function<void()> hook;
  return hook;
}

const char* gStartupMessage = nullptr;

// The exit routine's own part, registered first in its step so that it runs
// after the screens have given the terminal back.
void restoreStartupState() {
  platform::restoreBreakHandlers();
  if (gStartupMessage != nullptr) {
    std::fputs(gStartupMessage, stdout);
    std::fflush(stdout);
  }
}

// Nothing is open yet; the exit routine only gives the terminal back before
// the message is written.
[[noreturn]] void startupFailure(const char* message) {
  gStartupMessage = message;
  endProgram(kStartupFailureExitCode);
}

}  // namespace

void setDisplayStartHook(std::function<void()> hook) {
  displayStartHook() = std::move(hook);
}

void runProgram(int argc, const char* const* argv,
                const std::function<void()>& mainProcedure) {
  std::set_new_handler(reportAllocationFailure);               // 1
  loadOptionsFile();                                           // 2
  addExitHandler(ExitStep::kRestore, restoreStartupState);     // 3
  if (displayStartHook()) displayStartHook()();                // 4
  // 5: every Linux is a system of version 2.00 or later.
  platform::installBreakHandlers();                            // 6
  platform::ignoreWriteSignals();
  installCriticalErrorHandler();
  if (platform::reserveFileHandles(kFileTableSize) != 0)       // 7
    startupFailure("\r\nUNABLE TO ALLOCATE FILE TABLE\r\n");
  Options& o = options();                                      // 8
  if (!parseCommandTail(commandTail(argc, argv), &o))
    startupFailure(kTooManyArgumentsText);
  setCurrentError(kOk);                                        // 9
  setDumpFileName(kDumpFileName);
  applyOptionEffects(o);
  mainProcedure();                                             // 10
  setCurrentError(kNormalEnd);
  endProgram(0);
}

}  // namespace hv::runtime
