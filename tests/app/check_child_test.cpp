// --check checks each database in a child process of its own.  The child
// never outlives the check: a termination request to the check ends the
// child and then the check, as such a request ends the program anywhere
// (exit code 255), and a check killed outright takes its child with it.
//
// The child of the first database is held in its first read of CEM1.DAT
// (a disk that does not answer) and says so through a pipe; the check is
// then sent the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

using Clock = std::chrono::steady_clock;

pid_t gCheck = 0;  // the check's process, in the processes of the run
int gHeldFd = -1;  // where a held child writes its process number

// Starts hvconv as runHvconv does, without waiting for it; standard error
// goes to errFd.  The child of the check that first reads CEM1.DAT is held
// there for a minute.
pid_t startHeldCheck(const std::string& dir, int errFd, int heldFd) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(120);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(errFd, STDERR_FILENO);
  gCheck = getpid();
  gHeldFd = heldFd;
  static platform::FaultEnv env(platform::posixEnv());
  env.setClock(fixedClock());
  env.filterReads([](const std::string& path, uint64_t, uint8_t*, size_t) {
    if (getpid() == gCheck || path.size() < 9 || path.compare(path.size() - 9, 9, "/CEM1.DAT") != 0)
      return;
    const pid_t self = getpid();
    if (write(gHeldFd, &self, sizeof self) != sizeof self) _exit(121);
    sleep(60);
  });
  platform::setEnv(&env);
  const char* argv[] = {"hvconv", "--from=2.X", "--check"};
  app::hvconvMain(3, argv);
  _exit(122);
}

// Waits for a child of this process until the deadline; its status, or
// false when it has not ended by then.
bool waitUntil(pid_t pid, Clock::time_point deadline, int* status) {
  while (Clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CheckChild, TheChildOfACheckEndsWithTheCheck) {
  struct Case {
    const char* what;
    int signal;
    int exitCode;  // of the check: its exit code, or 128 + the signal
  } cases[] = {
      {"a termination request", SIGTERM, 255},
      {"a hang-up", SIGHUP, 255},
      {"a kill", SIGKILL, 128 + SIGKILL},
  };
  // Orphans come to this process, so that a child left by its check can be
  // waited for here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    char errName[] = "/tmp/hverr.XXXXXX";
    const int errFd = mkstemp(errName);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t check = startHeldCheck(dir.path(), errFd, held[1]);
    close(held[1]);
    pid_t child = 0;
    ASSERT_EQ(read(held[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(held[0]);

    ASSERT_EQ(kill(check, c.signal), 0);
    const Clock::time_point sent = Clock::now();
    int status = 0;
    const bool ended = waitUntil(check, sent + std::chrono::seconds(2), &status);
    EXPECT_TRUE(ended) << "the check did not end";
    if (!ended) {
      kill(check, SIGKILL);
      waitpid(check, &status, 0);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(code, c.exitCode);
    if (c.signal != SIGKILL) {
      EXPECT_NE(readText(errName).find("Program Stop  Terminate request"), std::string::npos)
          << readText(errName);
    }

    // The child is gone: waited for by the check, or killed with it and
    // handed to this process.
    int childStatus = 0;
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(waitUntil(child, Clock::now() + std::chrono::seconds(2), &childStatus) &&
                  WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == SIGKILL);
    } else {
      EXPECT_NE(waitpid(child, &childStatus, WNOHANG), child)
          << "the check did not wait for its child";
    }
    const bool alive = kill(child, 0) == 0;
    EXPECT_FALSE(alive) << "the child outlived the check";
    if (alive) {
      kill(child, SIGKILL);
      waitpid(child, &childStatus, 0);
    }
    close(errFd);
    unlink(errName);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace hv::fixtures
