#include "runtime/program/startup.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/allocator.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "runtime/base/dump.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/memory_failure.h"
#include "runtime/base/options.h"
#include "runtime/national/options_file.h"
#include "runtime/program/command_tail.h"
#include "runtime/program/option_effects.h"
#include "runtime/program/program_state.h"
#include "runtime/screen/critical_error.h"

namespace hv::runtime {
namespace {

std::function<void()>& displayStartHook() { return programState().displayStartHook; }

// The exit routine's own part, registered first in its step so that it runs
// after the screens have given the terminal back.
void restoreStartupState() {
  platform::restoreBreakHandlers();
  if (const char* message = programState().startupMessage; message != nullptr) {
    std::fputs(message, stdout);
    std::fflush(stdout);
  }
}

// Nothing is open yet; the exit routine only gives the terminal back before
// the message is written.
[[noreturn]] void startupFailure(const char* message) {
  programState().startupMessage = message;
  endProgram(kStartupFailureExitCode);
}

}  // namespace

void setDisplayStartHook(std::function<void()> hook) { displayStartHook() = std::move(hook); }

void runProgram(int argc, const char* const* argv, const std::function<void()>& mainProcedure) {
  // What the program takes over, first: memory failures and the
  // allocator's arenas, the national tables, the terminal (given back by the
  // exit routine), Ctrl-Break and the signals of writes, disk errors and the
  // file handles.  (Every Linux is a system of the version the older runtime
  // asked for.)
  std::set_new_handler(reportAllocationFailure);
  platform::shareOneAllocatorArena();
  loadOptionsFile();
  addExitHandler(ExitStep::kRestore, restoreStartupState);
  if (displayStartHook()) displayStartHook()();
  platform::installBreakHandlers();
  platform::ignoreWriteSignals();
  installCriticalErrorHandler();
  if (platform::reserveFileHandles(kFileTableSize) != 0)
    startupFailure("\r\nUNABLE TO ALLOCATE FILE TABLE\r\n");
  // Then the options of the command tail, the runtime's own state, and the
  // program itself.
  Options& o = options();
  if (!parseCommandTail(commandTail(argc, argv), &o)) startupFailure(kTooManyArgumentsText);
  setCurrentError(kOk);
  setDumpFileName(kDumpFileName);
  applyOptionEffects(o);
  mainProcedure();
  setCurrentError(kNormalEnd);
  endProgram(0);
}

}  // namespace hv::runtime
