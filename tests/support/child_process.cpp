/*
 * Forks the test process, runs a callable in the child and turns its wait status into one number.
 * runChild also collects what the child wrote: temporary files take standard error and, without a
 * terminal, standard output, while a pseudo-terminal's output is read by the parent as the child
 * runs. A body that returns ends in _exit, so the exit handlers inherited from the test program
 * don't run in the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace hv::testing_support {
namespace {

// An exit code of 7 stays 7; a child killed by SIGTERM (15) gives 143.
int statusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int exitStatusOf(const std::function<int()>& fn) {
  // What the test program has buffered is not written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return statusOf(status);
}

Child runChild(const std::string& dir, const std::function<void()>& body, bool terminal,
               int returned) {
  char outPath[] = "/tmp/hvchild-out.XXXXXX";
  char errPath[] = "/tmp/hvchild-err.XXXXXX";
  const int outFd = mkstemp(outPath);
  const int errFd = mkstemp(errPath);
  int master = -1, slave = -1;
  if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Child{};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (terminal) {
      close(master);
      setsid();
      dup2(slave, 0);
      dup2(slave, 1);
    } else {
      dup2(open("/dev/null", O_RDONLY), 0);
      dup2(outFd, 1);
    }
    dup2(errFd, 2);
    body();
    _exit(returned);
  }
  Child c;
  int status = 0;
  if (terminal) {
    close(slave);
    // The parent has to read while the child runs, since a child that filled the terminal's buffer
    // would block and never end. The 50 ms limit on poll lets the end of a silent child be noticed
    // too.
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[512];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) c.out.append(buf, static_cast<size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    close(master);
  } else {
    waitpid(pid, &status, 0);
    // Read by name, so this has to come before the unlink below.
    c.out = readFile(outPath);
  }
  c.status = statusOf(status);
  c.err = readFile(errPath);
  close(outFd);
  close(errFd);
  unlink(outPath);
  unlink(errPath);
  return c;
}

bool waitForChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace hv::testing_support
