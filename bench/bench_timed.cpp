// Runs one command of bench/run and measures it:
//
//   bench_timed COMMAND [ARGUMENT...]
//
// The command inherits standard input, output and error.  When it has
// ended, one line goes to standard error:
//
//   bench_timed: wall 12.345678 s, peak RSS 17264 KiB, exit 0
//
// with the wall time from start to end and the peak resident memory of the
// command (getrusage of the child).  The exit code is the command's (128 +
// the signal when a signal ended it, 127 when it could not be started).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: bench_timed COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "bench_timed: fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "bench_timed: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "bench_timed: wait: %s\n", std::strerror(errno));
      return 127;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status)
                                     : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127);
  std::fprintf(stderr, "bench_timed: wall %.6f s, peak RSS %ld KiB, exit %d\n", wall,
               usage.ru_maxrss, code);
  return code;
}
