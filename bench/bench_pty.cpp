// Runs one command of bench/run on a pseudo-terminal, as an operator at a
// terminal would, and measures it:
//
//   bench_pty [--size=COLUMNSxROWS] [--deadline=SECONDS] [--tail=FILE]
//             STEP... -- COMMAND [ARGUMENT...]
//
//   STEP  --wait=TEXT   waits until the terminal shows TEXT, in what the
//                       command sent since the step before
//         --send=KEYS   types KEYS; \r, \n, \e, \\ and \xHH stand for those bytes
//
// The command starts in a session of its own whose controlling terminal is
// the pseudo-terminal (default 80x25), with standard input, output and error
// on it; the environment is passed through as it is (TERM and the locale are
// the caller's).  The terminal's output is read all the time the command
// runs, so that it never blocks on a full terminal, and counted.  TEXT is
// looked for in that output with the control sequences taken out (a cursor
// step to the right counts as that many blanks), so a text drawn with its
// attributes changing part-way is found too.  When the command has ended,
// one line goes to standard error:
//
//   bench_pty: wall 12.345678 s, peak RSS 17264 KiB, 4096 bytes to the terminal, exit 0
//
// with the wall time from start to end.  --tail writes the last 64 KiB the
// command sent into FILE (also when giving up).  The exit code is the
// command's (128 + the signal when a signal ended it, 127 when it could not
// be started).  When the deadline (default 600 s from the start) passes
// before a TEXT shows or before the command ends, the command's session is
// killed, a line says which, and the exit code is 124.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  bool wait = false;  // a text to wait for; otherwise keys to type
  std::string bytes;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "bench_pty: %s\n"
               "Usage: bench_pty [--size=COLUMNSxROWS] [--deadline=SECONDS] [--tail=FILE]\n"
               "                 [--wait=TEXT | --send=KEYS]... -- COMMAND [ARGUMENT...]\n",
               why);
  std::exit(2);
}

// The bytes KEYS stands for: \r, \n, \e, \\ and \xHH are escapes.
std::string unescape(std::string_view keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\\' || i + 1 == keys.size()) {
      out += keys[i];
      continue;
    }
    const char c = keys[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'e': out += '\x1b'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        if (i + 2 >= keys.size()) usage("\\x needs two hex digits");
        const std::string hex(keys.substr(i + 1, 2));
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (hex.size() != 2 || *end != '\0') usage("\\x needs two hex digits");
        out += static_cast<char>(value);
        i += 2;
        break;
      }
      default: usage("unknown escape in --send (\\r \\n \\e \\\\ \\xHH)");
    }
  }
  return out;
}

// The terminal's output with its control sequences taken out, for finding
// the texts the screen shows.  The sequences may be cut anywhere between
// two reads.
class TextView {
 public:
  void feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) take(static_cast<unsigned char>(data[i]));
  }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  void dropFront(size_t n) { text_.erase(0, n); }

 private:
  enum class State { Plain, Escape, Intermediate, Csi, Osc, OscEscape };

  void take(unsigned char c) {
    switch (state_) {
      case State::Plain:
        if (c == 0x1b) {
          state_ = State::Escape;
        } else {
          text_ += static_cast<char>(c);
        }
        break;
      case State::Escape:
        if (c == '[') {
          state_ = State::Csi;
          params_.clear();
        } else if (c == ']') {
          state_ = State::Osc;
        } else if (c >= 0x20 && c <= 0x2f) {
          state_ = State::Intermediate;
        } else {
          state_ = State::Plain;
        }
        break;
      case State::Intermediate:
        if (c < 0x20 || c > 0x2f) state_ = State::Plain;
        break;
      case State::Csi:
        if (c >= 0x40 && c <= 0x7e) {
          if (c == 'C') {  // cursor forward: the cells passed over read as blanks
            const int n = params_.empty() ? 1 : std::atoi(params_.c_str());
            text_.append(static_cast<size_t>(n > 0 && n <= 80 ? n : 1), ' ');
          }
          state_ = State::Plain;
        } else {
          params_ += static_cast<char>(c);
        }
        break;
      case State::Osc:
        if (c == 0x07) state_ = State::Plain;
        if (c == 0x1b) state_ = State::OscEscape;
        break;
      case State::OscEscape:
        state_ = c == '\\' ? State::Plain : State::Osc;
        break;
    }
  }

  State state_ = State::Plain;
  std::string params_;
  std::string text_;
};

// The last bytes the command sent, kept for --tail.
class Tail {
 public:
  static constexpr size_t kKeep = 64 * 1024;
  void feed(const char* data, size_t size) {
    buffer_.append(data, size);
    if (buffer_.size() > 2 * kKeep) buffer_.erase(0, buffer_.size() - kKeep);
  }
  bool write(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t from = buffer_.size() > kKeep ? buffer_.size() - kKeep : 0;
    const bool ok = std::fwrite(buffer_.data() + from, 1, buffer_.size() - from, f) ==
                    buffer_.size() - from;
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string buffer_;
};

// A file descriptor that becomes readable when the child ends (a pidfd),
// or -1 where the kernel has none; then the loop looks every few ms.
int childEndFd(pid_t child) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, child, 0);
  if (fd >= 0) return static_cast<int>(fd);
#endif
  (void)child;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 80;
  int rows = 25;
  double deadlineSeconds = 600;
  std::string tailPath;
  std::vector<Step> steps;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg.starts_with("--size=")) {
      if (std::sscanf(argv[first] + 7, "%dx%d", &columns, &rows) != 2 || columns < 1 ||
          rows < 1 || columns > 1000 || rows > 1000)
        usage("--size takes COLUMNSxROWS, as 80x25");
    } else if (arg.starts_with("--deadline=")) {
      char* end = nullptr;
      deadlineSeconds = std::strtod(argv[first] + 11, &end);
      if (*end != '\0' || !(deadlineSeconds > 0)) usage("--deadline takes a number of seconds");
    } else if (arg.starts_with("--tail=")) {
      tailPath = std::string(arg.substr(7));
    } else if (arg.starts_with("--wait=")) {
      if (arg.size() == 7) usage("--wait needs a text");
      steps.push_back({true, std::string(arg.substr(7))});
    } else if (arg.starts_with("--send=")) {
      steps.push_back({false, unescape(arg.substr(7))});
    } else {
      usage(("unknown argument " + std::string(arg)).c_str());
    }
  }
  if (first >= argc) usage("no command after --");

  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "bench_pty: no pseudo-terminal: %s\n", std::strerror(errno));
    return 127;
  }
  const char* slaveName = ptsname(master);
  if (slaveName == nullptr) {
    std::fprintf(stderr, "bench_pty: ptsname: %s\n", std::strerror(errno));
    return 127;
  }
  const std::string slavePath = slaveName;

  // SIGPIPE or SIGTTOU must not end the driver; the child gets the defaults back.
  signal(SIGPIPE, SIG_IGN);

  const auto start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadlineSeconds));
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "bench_pty: fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    setsid();
    const int slave = open(slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
    if (slave < 0) {
      std::fprintf(stderr, "bench_pty: %s: %s\n", slavePath.c_str(), std::strerror(errno));
      _exit(127);
    }
    (void)ioctl(slave, TIOCSCTTY, 0);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    (void)ioctl(slave, TIOCSWINSZ, &size);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "bench_pty: %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }

  const int ended = childEndFd(child);
  TextView view;
  Tail tail;
  unsigned long long sent = 0;  // bytes read from the terminal
  size_t step = 0;
  size_t searchFrom = 0;
  bool masterOpen = true;
  bool childEnded = false;
  int status = 0;
  struct rusage usage {};
  Clock::time_point endTime = start;
  char buffer[65536];

  auto giveUp = [&](const std::string& why) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!tailPath.empty()) (void)tail.write(tailPath);
    std::fprintf(stderr, "bench_pty: gave up after %g s: %s (%llu bytes to the terminal%s%s)\n",
                 deadlineSeconds, why.c_str(), sent, tailPath.empty() ? "" : "; the last of them in ",
                 tailPath.c_str());
    return 124;
  };

  // Runs the steps that can run now: keys are typed at once, a text ends
  // the run of steps until it shows.
  auto advance = [&]() {
    while (step < steps.size()) {
      if (steps[step].wait) {
        const std::string& want = steps[step].bytes;
        const std::string& text = view.text();
        if (text.find(want, searchFrom) == std::string::npos) {
          // A later match can start only in the last bytes but one of the
          // text's length; the rest need not be kept or searched again.
          const size_t keep = want.size() - 1;
          if (text.size() > 65536) {
            view.dropFront(text.size() - keep);
            searchFrom = 0;
          } else {
            searchFrom = text.size() > keep ? text.size() - keep : 0;
          }
          return;
        }
      } else {
        const std::string& keys = steps[step].bytes;
        size_t done = 0;
        while (done < keys.size()) {
          const ssize_t n = write(master, keys.data() + done, keys.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return;  // the terminal is gone; the end of the child tells
          done += static_cast<size_t>(n);
        }
      }
      ++step;
      view.clear();
      searchFrom = 0;
    }
  };

  advance();
  while (!childEnded || masterOpen) {
    const auto now = Clock::now();
    if (now >= deadline) {
      if (step < steps.size())
        return giveUp("the screen never showed \"" + steps[step].bytes + "\"");
      return giveUp("the program had not ended");
    }
    if (!childEnded && (ended < 0 || !masterOpen)) {
      // No pidfd (or nothing left to read): look at the child directly.
      const pid_t r = wait4(child, &status, WNOHANG, &usage);
      if (r == child) {
        endTime = Clock::now();
        childEnded = true;
        continue;
      }
    }
    struct pollfd fds[2];
    int count = 0;
    int masterAt = -1;
    int endedAt = -1;
    if (masterOpen) {
      masterAt = count;
      fds[count++] = {master, POLLIN, 0};
    }
    if (!childEnded && ended >= 0) {
      endedAt = count;
      fds[count++] = {ended, POLLIN, 0};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    int timeout = static_cast<int>(left < 1000 ? left : 1000);
    if (!childEnded && ended < 0 && timeout > 5) timeout = 5;
    if (childEnded) timeout = 0;  // drain what is left, then stop
    const int ready = poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "bench_pty: poll: %s\n", std::strerror(errno));
      return giveUp("the terminal could not be watched");
    }
    if (endedAt >= 0 && (fds[endedAt].revents & POLLIN) != 0) {
      while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      endTime = Clock::now();
      childEnded = true;
    }
    if (masterAt >= 0 && fds[masterAt].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        sent += static_cast<unsigned long long>(n);
        tail.feed(buffer, static_cast<size_t>(n));
        if (step < steps.size()) {
          view.feed(buffer, static_cast<size_t>(n));
          advance();
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        masterOpen = false;  // EIO: nothing holds the terminal open any longer
      }
    } else if (childEnded && ready == 0) {
      masterOpen = false;  // the child is gone and nothing more came
    }
  }
  const double wall = std::chrono::duration<double>(endTime - start).count();
  if (!tailPath.empty() && !tail.write(tailPath))
    std::fprintf(stderr, "bench_pty: %s: %s\n", tailPath.c_str(), std::strerror(errno));
  const int code = WIFEXITED(status) ? WEXITSTATUS(status)
                                     : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127);
  if (step < steps.size()) {
    std::fprintf(stderr, "bench_pty: the program ended (exit %d) before the screen showed \"%s\"\n",
                 code, steps[step].bytes.c_str());
    return code != 0 ? code : 1;
  }
  std::fprintf(stderr, "bench_pty: wall %.6f s, peak RSS %ld KiB, %llu bytes to the terminal, exit %d\n",
               wall, usage.ru_maxrss, sent, code);
  return code;
}
