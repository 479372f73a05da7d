#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/system_error.h"

namespace hv::platform {
namespace {

int gLockFd = -1;

// The process that holds a whole-file lock of the flock kind on the file
// (device, inode), as the system lists its locks; 0 when none is listed.
int lockHolder(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, mode, access, pid, id;
    if (!(in >> number >> kind >> mode >> access >> pid >> id)) continue;
    if (kind != "FLOCK" || id != wanted) continue;
    return std::atoi(pid.c_str());
  }
  return 0;
}

}  // namespace

int lockInstallation(const std::string& dir, int* holder) {
  *holder = 0;
  if (gLockFd >= 0) return 0;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return mapErrno(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    struct stat st {};
    // The system's list of locks is read in pieces while other processes
    // take and drop theirs, so one reading may miss the holder.
    if (err == EWOULDBLOCK && ::fstat(fd, &st) == 0)
      for (int tries = 0; tries < 5 && *holder == 0; ++tries)
        *holder = lockHolder(st.st_dev, st.st_ino);
    ::close(fd);
    return err == EWOULDBLOCK ? kAccessDenied : mapErrno(err);
  }
  gLockFd = fd;
  return 0;
}

}  // namespace hv::platform
