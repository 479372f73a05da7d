/*
 * Turns the data file engine's busy-wait stages into a notice window when a key source exists, or
 * otherwise into one line on standard error and a fatal stop after the limit.
 */
#include "app/busy_file_wait.h"

#include <cstdio>
#include <string>

#include "datafile/open_file.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/screen/busy_file_notice.h"
#include "runtime/screen/keyboard.h"

namespace hv::app {
namespace {

// Whether the wait under way is watched at a keyboard; decided when it
// begins.
bool gAttended = false;

[[noreturn]] void giveUp(const std::string& path) {
  // The error state and note are set before fatalError, which must not return because this
  // function is [[noreturn]].
  platform::recordSystemError(platform::kAccessDenied, platform::kSharingViolation);
  runtime::setFatalNote("hvconv: " + path +
                        " is still marked in use; when no other program is using it, "
                        "\"hvdat repair\" of the file clears the mark; then run hvconv again\n");
  runtime::setCurrentError(runtime::kAccessDenied);
  runtime::fatalError(path, runtime::kAccessDenied);
}

void onBusyWait(datafile::BusyWaitStage stage, const std::string& path, int waitedMillis) {
  switch (stage) {
    case datafile::BusyWaitStage::kBegins:
      // Later rounds reuse this answer, so kBegins has to come before the first kRound of each
      // wait.
      gAttended = runtime::keySource() != nullptr;
      if (gAttended) {
        runtime::showBusyFileNotice(path);
      } else {
        // Buffered standard output goes out first, so the two streams keep their order when they
        // share a destination.
        std::fflush(stdout);
        std::fprintf(stderr, "hvconv: waiting for %s: it is marked in use by another program\n",
                     path.c_str());
        std::fflush(stderr);
      }
      return;
    case datafile::BusyWaitStage::kRound:
      // A round reporting 29999 ms returns to the engine; one reporting 30000 or more ends the
      // program.
      if (!gAttended && waitedMillis >= kUnattendedBusyWaitMillis) giveUp(path);
      return;
    case datafile::BusyWaitStage::kEnds: runtime::removeBusyFileNotice(); return;
  }
}

}  // namespace

void installBusyFileWait() { datafile::setBusyWaitHook(onBusyWait); }

}  // namespace hv::app
