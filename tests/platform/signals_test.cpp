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

TEST(SignalsTest, SignalsOnlySetThePendingRequest) {
  EXPECT_EQ(exitStatusOf([] {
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
