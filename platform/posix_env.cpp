// The real Env over Linux system calls.
//
// Exclusive opening takes an open-file-description write lock over the whole
// file (read-only opening a read lock), and a whole-file flock(2) lock of the
// same kind (exclusive, or shared for reading), so that two copies of the
// program, or this program and another program that locks either way, never
// write the same file at once.  A lock held elsewhere makes the open fail
// with system error 5 and the extended error 32, as a sharing conflict always
// did.  A file another opener holds locked is not deleted under it either:
// remove refuses it the same way.
//
// Nothing is written through a symbolic link.  Opening for writing refuses a
// link with 5, as it refuses a read-only file, so that OPEN falls back to
// reading through it; create replaces a link with a new regular file and
// leaves the link's target as it was; the read-only attribute of a link's
// target is not changed through the link.
//
// The read-only attribute is the owner's write permission.  It refuses
// opening for writing, truncating by create and deleting, for every user
// (root included, whom the file system itself would let through).
//
// Only regular files are opened.  Every opening is made without waiting
// (O_NONBLOCK), so that a FIFO under a file's name does not hold the
// program until another program opens its other end, nor a device until
// its line answers; what the opening finds is then looked at, and anything
// but a regular file (a folder, a FIFO, a device, a socket) is refused at
// once with 12.  A regular file is then read and written as always.
//
// A file system without the rename that refuses to replace and without
// hard links (FUSE mounts, some network shares) gets a plain rename, made
// once the new name is found free; one that refuses chmod keeps its files'
// attribute as it is (setReadOnly fails, and the caller says whether that
// matters).
//
// An input/output error or a read-only file system on a read or write is a
// disk or device error: the registered handler may have the call retried.
//
// probe looks at a file through a read-only handle of its own: the fcntl
// locks of others by asking (F_OFD_GETLK for a write lock, which any lock
// held elsewhere would refuse), the flock locks by taking an exclusive one
// without waiting and letting it go at once.  A file this program holds
// with its own locks is asked about through the handle that holds them, so
// that those locks are not taken for another program's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/background_close.h"
#include "platform/early_sync.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/system_error.h"

namespace hv::platform {
namespace {

int ok() {
  recordSystemError(kNoError);
  return kNoError;
}

int fail(int err) {
  int code = mapErrno(err);
  recordSystemError(code, 0, err);
  return code;
}

bool directoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is 2, a missing directory on its path 3 ("path not
// found"); Linux says ENOENT for both.
bool parentMissing(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  return !directoryExists(path.substr(0, slash));
}

int pathNotFound(int err) {
  recordSystemError(kPathNotFound, 0, err);
  return kPathNotFound;
}

int failPath(int err, const std::string& path) {
  if (err == ENOENT && parentMissing(path)) return pathNotFound(err);
  return fail(err);
}

int failRename(int err, const std::string& from, const std::string& to) {
  if (err == ENOENT) {
    if (parentMissing(from)) return pathNotFound(err);
    if (::access(from.c_str(), F_OK) == 0 && parentMissing(to)) return pathNotFound(err);
  }
  return fail(err);
}

// True when the failure is a full disk while the space of files removed a
// moment ago may still be on its way back (background_close.h): the write,
// which wrote nothing, is worth making once more, now that every pending
// release has been waited for.
bool waitedForSpaceBehind(int err) {
  if ((err != ENOSPC && err != EDQUOT) || handlesClosingBehind() == 0) return false;
  waitForHandlesClosingBehind();
  return true;
}

// True when the failure is a disk or device error and the handler wants the
// call made again.
bool retryAfterDeviceError(bool write, int err, FileHandle h) {
  int code = mapErrno(err);
  if (!isDeviceError(code)) return false;
  recordSystemError(code, 0, err);
  DeviceError e;
  e.write = write;
  e.systemError = code;
  e.handle = h;
  return askDeviceError(e) == DeviceErrorAnswer::kRetry;
}

struct flock wholeFile(short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

// Both kinds of lock, without waiting: -1 with errno when either is held
// elsewhere (EAGAIN or EACCES) or the fcntl lock cannot be taken.  A file
// system that has no flock locks keeps the fcntl lock alone.  Closing the
// handle releases them.
int lockFile(int fd, bool write) {
  struct flock fl = wholeFile(static_cast<short>(write ? F_WRLCK : F_RDLCK));
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return -1;
  if (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) return -1;
  return 0;
}

int sharingConflict(int err) {
  recordSystemError(kAccessDenied, kSharingViolation, err);
  return kAccessDenied;
}

bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The failure of an open that does not follow a link: a link is refused as
// a file that may not be written is (5, "access denied").
int failNoFollow(int err, const std::string& path) {
  if (err == ELOOP && isLink(path)) {
    recordSystemError(kAccessDenied, 0, err);
    return kAccessDenied;
  }
  return failPath(err, path);
}

int notRegularFile() {
  recordSystemError(kNotRegularFile);
  return kNotRegularFile;
}

// What an opening asked of the system found: a handle of a regular file,
// a failure with errno, or something that is not a regular file.
struct Opening {
  int fd = -1;
  int err = 0;
  bool notRegular = false;
  mode_t mode = 0;  // the regular file's
};

// Opens path with flags, without waiting: the handle is kept only for a
// regular file, which is put back into the blocking mode its reads and
// writes expect.  A folder refused for writing (EISDIR), or a socket or a
// device without its driver refused by the system (ENXIO, ENODEV), is not
// a regular file either.
Opening openRegular(const std::string& path, int flags, mode_t mode = 0) {
  Opening o;
  o.fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (o.fd < 0) {
    o.err = errno;
    o.notRegular = o.err == EISDIR || o.err == ENXIO || o.err == ENODEV;
    return o;
  }
  struct stat st;
  if (::fstat(o.fd, &st) != 0) {
    o.err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    o.notRegular = true;
  } else {
    o.mode = st.st_mode;
    const int status = ::fcntl(o.fd, F_GETFL);
    if (status < 0 || ::fcntl(o.fd, F_SETFL, status & ~O_NONBLOCK) != 0) o.err = errno;
  }
  if (o.err != 0 || o.notRegular) {
    ::close(o.fd);
    o.fd = -1;
  }
  return o;
}

// True when another opener holds a lock of either kind on the file open as
// fd; the flock lock taken to find out stays with fd until it is closed.
bool heldElsewhere(int fd) {
  struct flock fl = wholeFile(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// File systems whose every change of names is made through this machine's
// kernel, which then tells its watches of it.  On a network share, or one
// served by a program of its own, another machine or the serving program
// can change names unseen, so no directory there is watched.
bool changesAllSeenHere(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlay
    case 0x4D44:      // fat
    case 0x2011BAB0:  // exfat
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // zfs
      return true;
    default: return false;
  }
}

// A file this program holds with its locks, by the handle that holds them.
struct HeldFile {
  dev_t device = 0;
  ino_t inode = 0;
  bool write = false;  // the locks are exclusive
};

class PosixEnv final : public Env {
 public:
  explicit PosixEnv(FileSystemCalls calls = {}) : calls_(std::move(calls)) {
    if (!calls_.renameNoReplace)
      calls_.renameNoReplace = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
      };
    if (!calls_.link)
      calls_.link = [](const char* from, const char* to) { return ::link(from, to); };
    if (!calls_.chmod)
      calls_.chmod = [](const char* path, unsigned mode) {
        return ::chmod(path, static_cast<mode_t>(mode));
      };
  }

  int open(const std::string& path, Access access, Sharing sharing, FileHandle* out) override {
    *out = kNoHandle;
    // Reading may go through a link (the operator's choice); writing never.
    const Opening o =
        openRegular(path, access == Access::ReadWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY);
    if (o.notRegular) return notRegularFile();
    if (o.fd < 0) return failNoFollow(o.err, path);
    const int fd = o.fd;
    if (access == Access::ReadWrite && (o.mode & S_IWUSR) == 0 && geteuid() == 0) {
      // root may write any file; the read-only attribute still refuses it.
      ::close(fd);
      return fail(EACCES);
    }
    if (sharing == Sharing::Exclusive) {
      if (lockFile(fd, access == Access::ReadWrite) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return sharingConflict(err);
        return fail(err);
      }
      noteHeld(fd, access == Access::ReadWrite);
    }
    *out = fd;
    return ok();
  }

  int create(const std::string& path, FileHandle* out) override {
    *out = kNoHandle;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        // Only the link goes; its target is never truncated or written.
        if (::unlink(path.c_str()) != 0) return failPath(errno, path);
      } else if (!S_ISREG(st.st_mode)) {
        // A folder, FIFO, device or socket is neither truncated nor
        // replaced.
        return notRegularFile();
      } else if ((st.st_mode & S_IWUSR) == 0) {
        return fail(EACCES);
      }
    }
    // A link made again in the meantime is refused, not followed; anything
    // else that is not a regular file is refused as above.
    const Opening o = openRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (o.notRegular) return notRegularFile();
    if (o.fd < 0) return failNoFollow(o.err, path);
    const int fd = o.fd;
    // The locks come before the truncation: a file held elsewhere keeps its
    // bytes.
    if (lockFile(fd, true) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) return sharingConflict(err);
      return fail(err);
    }
    // Only a file that holds bytes is truncated.  Truncating a file that is
    // already empty changes nothing in it, but marks it on some file systems
    // (ext4) for having every page written since handed to the disk when
    // it is closed: the work file of key building would be written out
    // just before it is removed, and its close would wait for that.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_size != 0) {
      if (ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
      }
    }
    noteHeld(fd, true);
    *out = fd;
    return ok();
  }

  int read(FileHandle h, uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    char* p = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = ::pread(h, p + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (retryAfterDeviceError(false, err, h)) continue;
        return fail(err);
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return ok();
  }

  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override {
    *written = 0;
    const char* p = static_cast<const char*>(buf);
    bool waitedForSpace = false;
    while (*written < n) {
      ssize_t r = ::pwrite(h, p + *written, n - *written, static_cast<off_t>(offset + *written));
      if (r < 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (!waitedForSpace && waitedForSpaceBehind(err)) {
          waitedForSpace = true;
          continue;
        }
        // A full disk is a short write, as it always was; so is a file that
        // may grow no further (the process's file-size limit).
        if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
          recordSystemError(kDiskFull, 0, err);
          return kNoError;
        }
        if (retryAfterDeviceError(true, err, h)) continue;
        return fail(err);
      }
      if (r == 0) break;
      *written += static_cast<size_t>(r);
    }
    noteWritten(h, *written);
    return ok();
  }

  int size(FileHandle h, uint64_t* out) override {
    struct stat st;
    if (fstat(h, &st) != 0) return fail(errno);
    *out = static_cast<uint64_t>(st.st_size);
    return ok();
  }

  int truncate(FileHandle h, uint64_t length) override {
    if (ftruncate(h, static_cast<off_t>(length)) != 0) return fail(errno);
    return ok();
  }

  // A failed commit is reported and never made again: the system may have
  // dropped the pages it could not write and taken the failure as told, so
  // that a second call would find nothing left to write and succeed.
  int commit(FileHandle h) override {
    if (fdatasync(h) != 0) return fail(errno);
    return ok();
  }

  void markScratch(FileHandle h) override { keepHandleBack(h); }

  int close(FileHandle h) override {
    forgetHandle(h);
    held_.erase(h);
    if (::close(h) != 0) return fail(errno);
    return ok();
  }

  int remove(const std::string& path) override {
    struct stat st;
    const bool found = ::lstat(path.c_str(), &st) == 0;
    if (found && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)))
      return fail(EACCES);
    // A file that another opener holds locked is in use: it is refused as
    // a sharing conflict instead of being unlinked under its holder.  The
    // probe's own lock is kept until the name is gone.  A link is removed
    // without a look at its target, which stays.
    int probe = -1;
    if (found && S_ISREG(st.st_mode)) {
      probe = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (probe >= 0 && heldElsewhere(probe)) {
        ::close(probe);
        return sharingConflict(EAGAIN);
      }
    }
    const int rc = ::unlink(path.c_str());
    const int err = errno;
    // The probe is the last handle of a file removed: its close gives the
    // file's space back, which for a large file takes a while.
    if (probe >= 0) {
      if (rc == 0)
        releaseBehind(probe);
      else
        ::close(probe);
    }
    if (rc != 0) return failPath(err, path);
    return ok();
  }

  int rename(const std::string& from, const std::string& to) override {
    // The older system never renamed over an existing file: the rename is
    // refused in the same step when the new name is taken.  A file system
    // without that form of rename gets a new link and the old one removed;
    // one without hard links either, a plain rename once the new name is
    // found free (the caller holds the installation: no other copy of the
    // program makes names there meanwhile).
    if (calls_.renameNoReplace(from.c_str(), to.c_str()) == 0) return ok();
    int err = errno;
    if (lacksCall(err)) {
      if (calls_.link(from.c_str(), to.c_str()) != 0) {
        err = errno;
        if (lacksHardLinks(err)) return renameToFreeName(from, to);
      } else if (::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
      } else {
        return ok();
      }
    }
    return failRenameOrTaken(err, from, to);
  }

  int syncDirectory(const std::string& dir) override {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failPath(errno, dir);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // A file system that cannot sync a directory has nothing to make durable.
    if (rc != 0 && err != EINVAL && err != EROFS) return fail(err);
    return ok();
  }

  int getReadOnly(const std::string& path, bool* readOnly) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failPath(errno, path);
    *readOnly = (st.st_mode & S_IWUSR) == 0;
    return ok();
  }

  int setReadOnly(const std::string& path, bool readOnly) override {
    // The attribute of a link's target is not changed through the link.
    if (isLink(path)) return fail(EACCES);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failPath(errno, path);
    mode_t mode = st.st_mode & 07777;
    if (readOnly)
      mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
      mode |= S_IWUSR;
    if (calls_.chmod(path.c_str(), mode) != 0) return fail(errno);
    return ok();
  }

  int listDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
      int err = errno;  // a missing directory is a path not found
      return err == ENOENT ? pathNotFound(err) : fail(err);
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      names->push_back(std::move(name));
    }
    ::closedir(d);
    return ok();
  }

  // One inotify instance holds every watch; its notices are read without
  // waiting.  The last system error is left as it was: a directory that
  // cannot be watched is only looked at more often.
  int watchDirectory(const std::string& dir, int* watch) override {
    *watch = -1;
    const int savedErrno = errno;
    const std::string path = dir.empty() ? "." : dir;
    if (watchFd_ < 0) watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ >= 0)
      *watch = ::inotify_add_watch(watchFd_, path.c_str(),
                                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    // A directory watched before is the same one, on the same file system;
    // a new watch is kept only where every change is seen.
    if (*watch >= 0 && watches_.count(*watch) == 0) {
      struct statfs fs;
      if (::statfs(path.c_str(), &fs) == 0 && changesAllSeenHere(fs.f_type)) {
        watches_.insert(*watch);
      } else {
        (void)::inotify_rm_watch(watchFd_, *watch);
        *watch = -1;
      }
    }
    errno = savedErrno;
    if (*watch < 0) {
      *watch = -1;
      return kInvalidFunction;
    }
    return kNoError;
  }

  void takeNameNotices(std::vector<NameNotice>* notices) override {
    notices->clear();
    if (watchFd_ < 0) return;
    const int savedErrno = errno;
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      const ssize_t n = ::read(watchFd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        // Notices that cannot be read are notices lost.
        notices->push_back(NameNotice{NameNotice::Kind::kLost, -1, ""});
        break;
      }
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        NameNotice notice;
        notice.watch = ev->wd;
        if ((ev->mask & IN_Q_OVERFLOW) != 0) {
          notice.kind = NameNotice::Kind::kLost;
          notice.watch = -1;
        } else if ((ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
          notice.kind = NameNotice::Kind::kEnded;
          if ((ev->mask & IN_IGNORED) != 0) watches_.erase(ev->wd);
        } else if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && ev->len > 0) {
          notice.kind = NameNotice::Kind::kAdded;
          notice.name = ev->name;
        } else if ((ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && ev->len > 0) {
          notice.kind = NameNotice::Kind::kRemoved;
          notice.name = ev->name;
        } else {
          continue;
        }
        notices->push_back(std::move(notice));
      }
    }
    errno = savedErrno;
  }

  void endWatches() override {
    if (watchFd_ >= 0) ::close(watchFd_);
    watchFd_ = -1;
    watches_.clear();
  }

  bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

  Probe probe(const std::string& path) override {
    const int savedErrno = errno;
    Probe p;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      p.present = true;
      // A link is looked at through: its target is what is read.
      p.regular = S_ISREG(st.st_mode) ||
                  (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    }
    if (p.regular) {
      p.readOnly = (st.st_mode & S_IWUSR) == 0;
      p.inUse = lockedElsewhere(path, st);
    }
    const size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    p.directoryWritable = ::access(dir.c_str(), W_OK | X_OK) == 0;
    errno = savedErrno;
    return p;
  }

  bool isDirectory(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string currentDirectory() override {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
  }

  // The calendar fields are worked out once per second of the clock: the
  // engine asks for the time with every record it writes.
  LocalTime localTime() override {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    if (!haveSecond_ || tv.tv_sec != second_) {
      struct tm tm;
      time_t t = tv.tv_sec;
      localtime_r(&t, &tm);
      calendar_.year = tm.tm_year + 1900;
      calendar_.month = tm.tm_mon + 1;
      calendar_.day = tm.tm_mday;
      calendar_.hour = tm.tm_hour;
      calendar_.minute = tm.tm_min;
      calendar_.second = tm.tm_sec;
      second_ = tv.tv_sec;
      haveSecond_ = true;
    }
    LocalTime lt = calendar_;
    lt.hundredth = static_cast<int>(tv.tv_usec / 10000);
    return lt;
  }

  void sleepMillis(int ms) override { ::usleep(static_cast<useconds_t>(ms) * 1000); }

 private:
  // The refusals of a call the file system does not have (as opposed to a
  // refusal of this rename).
  static bool lacksCall(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
  // The same for a hard link; EPERM is what Linux says for a file system
  // without them.
  static bool lacksHardLinks(int err) { return lacksCall(err) || err == EPERM; }

  static int failRenameOrTaken(int err, const std::string& from, const std::string& to) {
    if (err == EEXIST) {
      recordSystemError(kAccessDenied, 0, EEXIST);
      return kAccessDenied;
    }
    return failRename(err, from, to);
  }

  // A plain rename, which would replace a file at the new name: only made
  // while nothing answers to that name, a dangling link included.
  static int renameToFreeName(const std::string& from, const std::string& to) {
    struct stat st;
    int err = 0;
    if (::lstat(to.c_str(), &st) == 0)
      err = EEXIST;
    else if (errno != ENOENT)
      err = errno;
    else if (::rename(from.c_str(), to.c_str()) != 0)
      err = errno;
    if (err != 0) return failRenameOrTaken(err, from, to);
    return ok();
  }

  void noteHeld(int fd, bool write) {
    struct stat st;
    if (::fstat(fd, &st) == 0) held_[fd] = HeldFile{st.st_dev, st.st_ino, write};
  }

  // True when a program other than this one holds a lock of either kind on
  // the regular file at path (st its status).
  bool lockedElsewhere(const std::string& path, const struct stat& st) const {
    for (const auto& [fd, file] : held_) {
      if (file.device != st.st_dev || file.inode != st.st_ino) continue;
      // This program's write locks leave no room for anyone else's.
      if (file.write) return false;
      struct flock fl = wholeFile(F_WRLCK);
      if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
      // The shared flock lock of the handle is made exclusive and shared
      // again: either step refused without waiting means another holder.
      const bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      const bool keptShared = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      return !alone || !keptShared;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    bool held = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
      held = heldElsewhere(fd);
      (void)::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
  }

  FileSystemCalls calls_;
  int watchFd_ = -1;  // the inotify instance of the directory watches
  std::set<int> watches_;  // the watches made there, on file systems that tell all
  std::map<int, HeldFile> held_;  // the handles that hold this program's locks
  time_t second_ = 0;             // the clock's second that calendar_ shows
  bool haveSecond_ = false;
  LocalTime calendar_;
};

Env* gCurrent = nullptr;

DeviceErrorHandler& deviceErrorHandler() {
  static DeviceErrorHandler handler;
  return handler;
}

}  // namespace

DeviceErrorHandler setDeviceErrorHandler(DeviceErrorHandler handler) {
  DeviceErrorHandler previous = std::move(deviceErrorHandler());
  deviceErrorHandler() = std::move(handler);
  return previous;
}

DeviceErrorAnswer askDeviceError(const DeviceError& error) {
  const DeviceErrorHandler& handler = deviceErrorHandler();
  return handler ? handler(error) : DeviceErrorAnswer::kFail;
}

bool isDeviceError(int systemError) {
  return systemError == kGeneralFailure || systemError == kWriteProtect;
}

int reserveFileHandles(int count) {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return kTooManyOpenFiles;
  const rlim_t wanted = static_cast<rlim_t>(count);
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < wanted) {
    struct rlimit raised = lim;
    raised.rlim_cur = wanted;
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < wanted)
      raised.rlim_max = wanted;  // only a privileged process may do this
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return kTooManyOpenFiles;
  }
  return kNoError;
}

const char* callKindName(CallKind kind) {
  static const char* const kNames[] = {"open",     "create",       "read",        "write",
                                       "size",     "commit",       "close",       "remove",
                                       "rename",   "getReadOnly",  "setReadOnly", "listDirectory",
                                       "truncate", "syncDirectory"};
  auto i = static_cast<size_t>(kind);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

namespace {

NameChangeHook gNameChangeHook = nullptr;

// The real Env as the program gets it: each name it makes, renames or
// removes is told to the name-change hook.
class TellingEnv final : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  int create(const std::string& path, FileHandle* out) override {
    const int rc = EnvWrapper::create(path, out);
    if (rc == 0 && gNameChangeHook != nullptr) gNameChangeHook("", path);
    return rc;
  }
  int remove(const std::string& path) override {
    const int rc = EnvWrapper::remove(path);
    if (rc == 0 && gNameChangeHook != nullptr) gNameChangeHook(path, "");
    return rc;
  }
  int rename(const std::string& from, const std::string& to) override {
    const int rc = EnvWrapper::rename(from, to);
    if (rc == 0 && gNameChangeHook != nullptr) gNameChangeHook(from, to);
    return rc;
  }
};

}  // namespace

void tellNameChange(const std::string& removed, const std::string& added) {
  if (gNameChangeHook != nullptr) gNameChangeHook(removed, added);
}

NameChangeHook setNameChangeHook(NameChangeHook hook) {
  const NameChangeHook previous = gNameChangeHook;
  gNameChangeHook = hook;
  return previous;
}

Env& posixEnv() {
  static PosixEnv real;
  static TellingEnv instance(real);
  return instance;
}

std::unique_ptr<Env> posixEnvWith(FileSystemCalls calls) {
  return std::make_unique<PosixEnv>(std::move(calls));
}

Env& env() { return gCurrent != nullptr ? *gCurrent : posixEnv(); }

Env* setEnv(Env* replacement) {
  Env* previous = gCurrent;
  gCurrent = replacement;
  return previous;
}

}  // namespace hv::platform
