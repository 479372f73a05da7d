// Runs a piece of a test in a child process: for the cases that end the
// program (fatalError, endProgram, a stop injected at a platform call) and
// for the ones that must not touch the test program's own state.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace hv::testing_support {

// The whole of a file, empty when it cannot be read.
std::string readFile(const std::string& path);

// fn in a child process; its return value is the child's exit code.  The
// result is that code, or 128 + the signal that ended the child.
int exitStatusOf(const std::function<int()>& fn);

struct Child {
  int status = -1;  // exit code, or 128 + signal
  std::string out;  // standard output (the terminal's, with one)
  std::string err;
};

// Runs body in a child process in dir: standard input from /dev/null,
// standard output and error to files, or standard input and output on a
// pseudo-terminal.  A body that returns ends the child with `returned`.
Child runChild(const std::string& dir, const std::function<void()>& body, bool terminal = false,
               int returned = 0);

// Waits for a child of this process until the deadline: true with its
// status once it has ended, false when it is still running then.
bool waitForChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status);

}  // namespace hv::testing_support
