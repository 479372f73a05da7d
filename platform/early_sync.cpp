#include "platform/early_sync.h"

#include "platform/background_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace hv::platform {
namespace {

// Handles handed over and not yet closed; more are not opened meanwhile.
constexpr size_t kMostWaiting = 4;
// The count of a scratch file's handle.
constexpr uint64_t kKeptBack = UINT64_MAX;

class EarlySync {
 public:
  void note(int fd, size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t i = static_cast<size_t>(fd);
    if (i >= written_.size()) written_.resize(i + 1, 0);
    if (written_[i] == kKeptBack) return;
    written_[i] += n;
    if (written_[i] < kEarlySyncEvery || handlesClosingBehind() >= kMostWaiting) return;
    written_[i] = 0;
    const int second = reopen(fd);
    if (second < 0) return;
    if (!closeInBackground(second, true)) {
      ::close(second);
      return;
    }
    ++handed_;
  }

  void keepBack(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t i = static_cast<size_t>(fd);
    if (i >= written_.size()) written_.resize(i + 1, 0);
    written_[i] = kKeptBack;
  }

  size_t handed() {
    std::lock_guard<std::mutex> hold(lock_);
    return handed_;
  }

  void forget(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t i = static_cast<size_t>(fd);
    if (i < written_.size()) written_[i] = 0;
  }

 private:
  // The same file as fd, in an open file description of its own.
  static int reopen(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }

  // Taken by the threads that write (the background thread never takes it).
  std::mutex lock_;
  std::vector<uint64_t> written_;  // per handle: bytes since its last hand-over
  size_t handed_ = 0;
};

EarlySync& earlySync() {
  static EarlySync instance;
  return instance;
}

}  // namespace

void noteWritten(int fd, size_t n) {
  if (fd < 0 || n == 0) return;
  earlySync().note(fd, n);
}

void keepHandleBack(int fd) {
  if (fd < 0) return;
  earlySync().keepBack(fd);
}

size_t earlySyncsStarted() { return earlySync().handed(); }

void forgetHandle(int fd) {
  if (fd < 0) return;
  earlySync().forget(fd);
}

}  // namespace hv::platform
