#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace hv::platform {
namespace {

// Runs fn in a child process; its exit code, or 128 + the signal that
// ended it.
int inChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

TEST(SignalsTest, SignalsOnlySetThePendingRequest) {
  EXPECT_EQ(inChild([] {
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
  EXPECT_EQ(inChild([] {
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
  EXPECT_EQ(inChild([] {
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
