#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "tests/support/child_process.h"

namespace hv::platform {
namespace {

using testing_support::exitStatusOf;

// The three signals as a process started by an interactive shell gets them.
void startWithDefaults() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

TEST(SignalsTest, SignalsOnlySetThePendingRequest) {
  EXPECT_EQ(exitStatusOf([] {
              startWithDefaults();
              installBreakHandlers();
              if (pendingBreak() != BreakRequest::kNone) return 1;
              raise(SIGINT);
              if (pendingBreak() != BreakRequest::kBreak) return 2;
              clearPendingBreak();
              if (pendingBreak() != BreakRequest::kNone) return 3;
              raise(SIGINT);
              raise(SIGTERM);
              // Termination outranks a break and survives its clearing.
              if (pendingBreak() != BreakRequest::kTerminate) return 4;
              clearPendingBreak();
              if (pendingBreak() != BreakRequest::kTerminate) return 5;
              clearPendingRequests();
              if (pendingBreak() != BreakRequest::kNone) return 6;
              raise(SIGHUP);
              if (pendingBreak() != BreakRequest::kTerminate) return 7;
              return 0;
            }),
            0);
}

TEST(SignalsTest, RestoringGivesBackTheEarlierDispositions) {
  // An ignored SIGINT stays ignored after the handlers are gone; SIGTERM
  // kills again.
  EXPECT_EQ(exitStatusOf([] {
              signal(SIGINT, SIG_IGN);
              installBreakHandlers();
              if (!breakHandlersInstalled()) return 1;
              restoreBreakHandlers();
              if (breakHandlersInstalled()) return 2;
              raise(SIGINT);
              if (pendingBreak() != BreakRequest::kNone) return 3;
              raise(SIGTERM);
              return 4;
            }),
            128 + SIGTERM);
}

// A signal the process was started with ignored (SIGHUP under nohup,
// SIGINT for a background job of a shell without job control) stays
// ignored: it sets no request, and is still ignored once the handlers are
// put back.  The others are handled as ever.
TEST(SignalsTest, ASignalStartedIgnoredStaysIgnored) {
  const struct {
    const char* what;
    int signal;
    BreakRequest handled;
  } cases[] = {{"SIGHUP", SIGHUP, BreakRequest::kTerminate},
               {"SIGINT", SIGINT, BreakRequest::kBreak},
               {"SIGTERM", SIGTERM, BreakRequest::kTerminate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exitStatusOf([&c, &cases] {
                startWithDefaults();
                signal(c.signal, SIG_IGN);
                installBreakHandlers();
                raise(c.signal);
                if (pendingBreak() != BreakRequest::kNone) return 1;
                struct sigaction now {};
                sigaction(c.signal, nullptr, &now);
                if (now.sa_handler != SIG_IGN) return 2;
                for (const auto& other : cases) {
                  if (other.signal == c.signal) continue;
                  raise(other.signal);
                  if (pendingBreak() != other.handled) return 3;
                  clearPendingRequests();
                }
                restoreBreakHandlers();
                sigaction(c.signal, nullptr, &now);
                if (now.sa_handler != SIG_IGN) return 4;
                return 0;
              }),
              0);
  }
}

// A write to a pipe whose reader has gone fails with EPIPE and the process
// goes on; this holds after the break handlers are put back, for the
// summary written at the very end.
TEST(SignalsTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  EXPECT_EQ(exitStatusOf([] {
              ignoreWriteSignals();
              installBreakHandlers();
              restoreBreakHandlers();
              int fds[2];
              if (pipe(fds) != 0) return 10;
              close(fds[0]);
              errno = 0;
              if (write(fds[1], "lost", 4) != -1 || errno != EPIPE) return 11;
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace hv::platform
