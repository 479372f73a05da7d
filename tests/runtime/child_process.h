// Runs a piece of a test in a child process, for the cases that end the
// program (fatalError, endProgram): its exit code, and what it wrote on
// standard output (or on the pseudo-terminal it was given) and on
// standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace hv::runtime {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Child {
  int status = -1;  // exit code, or 128 + signal
  std::string out;  // standard output (the terminal's, with one)
  std::string err;
};

// Runs body in a child process in dir: standard output and error to files,
// or standard input and output on a pseudo-terminal.
inline Child runChild(const std::string& dir, const std::function<void()>& body,
               bool terminal = false) {
  char outPath[] = "/tmp/hvstart-out.XXXXXX";
  char errPath[] = "/tmp/hvstart-err.XXXXXX";
  int outFd = mkstemp(outPath);
  int errFd = mkstemp(errPath);
  int master = -1, slave = -1;
  if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return Child{};
  pid_t pid = fork();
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
    _exit(0);
  }
  Child c;
  int status = 0;
  if (terminal) {
    close(slave);
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) c.out.append(buf, static_cast<size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    close(master);
  } else {
    waitpid(pid, &status, 0);
    c.out = readFile(outPath);
  }
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.err = readFile(errPath);
  close(outFd);
  close(errFd);
  unlink(outPath);
  unlink(errPath);
  return c;
}

}  // namespace hv::runtime
