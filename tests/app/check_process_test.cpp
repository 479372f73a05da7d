// --check runs in the one process of the program: every database is checked
// in it, and a failure of one database's check comes back to the check
// instead of ending the program.  A termination request to the check ends
// it between two reads, as such a request ends the program anywhere (exit
// code 255, the Program Stop words).
//
// The check is held in its first read of CEM1.DAT (a disk that does not
// answer until the request has come) and says through a pipe which process
// made the read; the check is then sent the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/support/child_process.h"

namespace hv::fixtures {
namespace {

using Clock = std::chrono::steady_clock;

int gHeldFd = -1;  // where the held read writes the process that made it
bool gHeld = false;

// Starts hvconv as runHvconv does, without waiting for it; standard error
// goes to errFd.  The first read of CEM1.DAT is held there until a break
// request is pending (a minute at most).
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
  gHeldFd = heldFd;
  static platform::FaultEnv env(platform::posixEnv());
  env.setClock(fixedClock());
  env.filterReads([](const std::string& path, uint64_t, uint8_t*, size_t) {
    if (gHeld || path.size() < 9 || path.compare(path.size() - 9, 9, "/CEM1.DAT") != 0) return;
    gHeld = true;
    const pid_t self = getpid();
    if (write(gHeldFd, &self, sizeof self) != sizeof self) _exit(121);
    // Held until the request has come (it may come before the wait begins).
    for (int round = 0; round < 600 && platform::pendingBreak() == platform::BreakRequest::kNone;
         ++round)
      usleep(100 * 1000);
  });
  platform::setEnv(&env);
  const char* argv[] = {"hvconv", "--from=2.X", "--check"};
  app::hvconvMain(3, argv);
  _exit(122);
}

TEST(CheckProcess, TheCheckReadsInItsOwnProcessAndEndsOnATerminationRequest) {
  struct Case {
    const char* what;
    int signal;
  } cases[] = {
      {"a termination request", SIGTERM},
      {"a hang-up", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    testfiles::ScratchDirectory logs;
    write2xInstallation(dir.path());
    const std::string errName = logs.path() + "/err";
    const int errFd = open(errName.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(errFd, 0);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t check = startHeldCheck(dir.path(), errFd, held[1]);
    close(held[1]);
    pid_t reader = 0;
    ASSERT_EQ(read(held[0], &reader, sizeof reader), static_cast<ssize_t>(sizeof reader));
    close(held[0]);
    EXPECT_EQ(reader, check) << "CEM1.DAT was read by another process than the check";

    ASSERT_EQ(kill(check, c.signal), 0);
    int status = 0;
    const bool ended =
        testing_support::waitForChildUntil(check, Clock::now() + std::chrono::seconds(5), &status);
    EXPECT_TRUE(ended) << "the check did not end";
    if (!ended) {
      kill(check, SIGKILL);
      waitpid(check, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_NE(readText(errName).find("Program Stop  Terminate request"), std::string::npos)
        << readText(errName);
    close(errFd);
  }
}

}  // namespace
}  // namespace hv::fixtures
