// Another program that holds a file locked: a child process opens the file,
// takes the chosen lock, says so through a pipe and keeps the lock until the
// holder object goes (or release is called).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace hv::testing_support {

enum class LockKind {
  kOpenOnly,        // open, no lock at all
  kFlockExclusive,  // flock(LOCK_EX)
  kFlockShared,     // flock(LOCK_SH)
  kRecordWrite,     // fcntl(F_SETLK) write lock over the whole file
  kRecordRead,      // fcntl(F_SETLK) read lock over the whole file
};

inline const char* lockKindName(LockKind kind) {
  switch (kind) {
    case LockKind::kOpenOnly: return "open without a lock";
    case LockKind::kFlockExclusive: return "flock exclusive";
    case LockKind::kFlockShared: return "flock shared";
    case LockKind::kRecordWrite: return "fcntl write lock";
    case LockKind::kRecordRead: return "fcntl read lock";
  }
  return "?";
}

class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the test, whatever becomes of it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ready[0]);
      close(release[1]);
      _exit(hold(path, kind, ready[1], release[0]));
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 0;
    holding_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }

  // Ends the holder; its lock goes with it.
  void release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    holding_ = false;
  }

 private:
  static int hold(const std::string& path, LockKind kind, int ready, int release) {
    const bool write = kind == LockKind::kRecordWrite;
    const int fd = open(path.c_str(), write ? O_RDWR : O_RDONLY);
    bool taken = fd >= 0;
    if (taken) {
      switch (kind) {
        case LockKind::kOpenOnly: break;
        case LockKind::kFlockExclusive: taken = flock(fd, LOCK_EX | LOCK_NB) == 0; break;
        case LockKind::kFlockShared: taken = flock(fd, LOCK_SH | LOCK_NB) == 0; break;
        case LockKind::kRecordWrite:
        case LockKind::kRecordRead: {
          struct flock fl;
          std::memset(&fl, 0, sizeof fl);
          fl.l_type = static_cast<short>(write ? F_WRLCK : F_RDLCK);
          fl.l_whence = SEEK_SET;
          taken = fcntl(fd, F_SETLK, &fl) == 0;
          break;
        }
      }
    }
    const char answer = taken ? 'y' : 'n';
    if (::write(ready, &answer, 1) != 1) return 1;
    char c;
    while (read(release, &c, 1) > 0) {}
    return taken ? 0 : 1;
  }

  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

}  // namespace hv::testing_support
