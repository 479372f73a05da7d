// A signal hvconv was started with ignored stays ignored.  Under nohup the
// hang-up of the session that started the run is ignored, so the run goes
// on to its end; a shell without job control ignores Ctrl-C for a job it
// starts in the background.  Without the ignore the same signal stops the
// run as ever (exit code 255, and the words saying where it stopped).
//
// The run is started as a shell starts it (fork, the signal ignored or not,
// exec) and held in the wait for a profile file marked in use by another
// program; it gets the signal there, and then the mark is cleared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/fixtures/run_program.h"
#include "tests/support/child_process.h"

namespace hv::fixtures {
namespace {

using Clock = std::chrono::steady_clock;

std::string program(const std::string& name) { return std::string(HV_BINARY_DIR) + "/" + name; }

// The busy word of a data file header (offset 71, u32): another program at
// work on the file while it is not 0.
void setBusyWord(const std::string& path, uint32_t value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  EXPECT_EQ(::pwrite(fd, bytes, sizeof bytes, 71), 4);
  ::close(fd);
}

// Starts `hvconv --from=2.X` in dir with `sig` ignored or at its default;
// standard output and error go to out and err.
pid_t startConversion(const std::string& dir, int sig, bool ignored, const std::string& out,
                      const std::string& err) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (int s : {SIGHUP, SIGINT, SIGTERM}) signal(s, SIG_DFL);
  if (ignored) signal(sig, SIG_IGN);
  if (chdir(dir.c_str()) != 0) _exit(120);
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(121);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  const std::string hvconv = program("hvconv");
  execl(hvconv.c_str(), "hvconv", "--from=2.X", static_cast<char*>(nullptr));
  _exit(122);
}

TEST(InheritedIgnores, ASignalTheRunWasStartedWithIgnoredLetsItFinish) {
  const struct {
    const char* what;
    int signal;
    bool ignored;
    int code;
  } cases[] = {
      {"a hang-up under nohup", SIGHUP, true, 0},
      {"a hang-up", SIGHUP, false, 255},
      {"Ctrl-C to a background job of a shell without job control", SIGINT, true, 0},
      {"Ctrl-C without a terminal", SIGINT, false, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    const std::string demo = program("hvdat") + " mkdemo '" + dir.path() +
                             "' --release 2.X --databases 3 --records 20 >/dev/null";
    ASSERT_EQ(std::system(demo.c_str()), 0);
    setBusyWord(dir.file("HVLPRO.DAT"), 1);
    const std::string out = dir.path() + ".out", err = dir.path() + ".err";
    const pid_t run = startConversion(dir.path(), c.signal, c.ignored, out, err);

    // Held in the wait for the profile file.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline &&
           readText(err).find("hvconv: waiting for ") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    ASSERT_NE(waitpid(run, &status, WNOHANG), run) << "ended before the wait:\n" << readText(err);
    ASSERT_NE(readText(err).find("hvconv: waiting for "), std::string::npos) << readText(err);

    ASSERT_EQ(kill(run, c.signal), 0);
    // Time for the signal to be acted on, before the other program is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    setBusyWord(dir.file("HVLPRO.DAT"), 0);
    const bool ended =
        testing_support::waitForChildUntil(run, Clock::now() + std::chrono::seconds(30), &status);
    if (!ended) {
      kill(run, SIGKILL);
      waitpid(run, &status, 0);
    }
    ASSERT_TRUE(ended) << "the run did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.code) << readText(err);
    if (c.code == 0) {
      EXPECT_NE(readText(out).find("hvconv: 3 databases, 98 records converted"), std::string::npos)
          << readText(out);
      EXPECT_FALSE(dir.exists("HVCONV.JNL"));
    } else {
      EXPECT_NE(readText(err).find("hvconv: stopped "), std::string::npos) << readText(err);
    }
    unlink(out.c_str());
    unlink(err.c_str());
  }
}

}  // namespace
}  // namespace hv::fixtures
