#include "platform/signals.h"

#include <csignal>

namespace hv::platform {
namespace {

volatile std::sig_atomic_t gBreak = 0;
volatile std::sig_atomic_t gTerminate = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction gPrevious[kSignalCount];
bool gHandled[kSignalCount];  // the handler is installed (the signal was not ignored)
bool gInstalled = false;

// Flags do not count: three SIGINTs before a clear make one request.
extern "C" void onSignal(int sig) {
  if (sig == SIGINT)
    gBreak = 1;
  else
    gTerminate = 1;
}

}  // namespace

void installBreakHandlers() {
  if (gInstalled) return;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // File calls restart; the key wait polls and tests the flag itself.
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    // A signal that whoever started the program ignores stays ignored:
    // nohup ignores SIGHUP so that the run outlives the session it was
    // started from, a shell without job control ignores SIGINT for a job it
    // starts in the background.
    struct sigaction current {};
    gHandled[i] = !(sigaction(kSignals[i], nullptr, &current) == 0 &&
                    (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN);
    if (gHandled[i]) sigaction(kSignals[i], &sa, &gPrevious[i]);
  }
  gInstalled = true;
}

void restoreBreakHandlers() {
  if (!gInstalled) return;
  for (int i = 0; i < kSignalCount; ++i)
    if (gHandled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
  gInstalled = false;
}

bool breakHandlersInstalled() { return gInstalled; }

void ignoreWriteSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
  sigaction(SIGXFSZ, &sa, nullptr);
}

BreakRequest pendingBreak() {
  if (gTerminate != 0) return BreakRequest::kTerminate;
  if (gBreak != 0) return BreakRequest::kBreak;
  return BreakRequest::kNone;
}

// gTerminate stays set, so pendingBreak still returns kTerminate afterwards.
void clearPendingBreak() { gBreak = 0; }

void clearPendingRequests() {
  gBreak = 0;
  gTerminate = 0;
}

}  // namespace hv::platform
