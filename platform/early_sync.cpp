#include "platform/early_sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::platform {
namespace {

// Files handed over and not yet taken; more are not opened meanwhile.
constexpr size_t kMostWaiting = 4;
// The count of a scratch file's handle.
constexpr uint64_t kKeptBack = UINT64_MAX;

class EarlySync {
 public:
  void note(int fd, size_t n) {
    int second = -1;
    {
      std::lock_guard<std::mutex> hold(*lock_);
      const size_t i = static_cast<size_t>(fd);
      if (i >= written_.size()) written_.resize(i + 1, 0);
      if (written_[i] == kKeptBack) return;
      written_[i] += n;
      if (written_[i] < kEarlySyncEvery || waiting_.size() >= kMostWaiting) return;
      written_[i] = 0;
      second = reopen(fd);
      if (second < 0) return;
      waiting_.push_back(second);
      if (!started_ && !start()) {
        waiting_.pop_back();
        ::close(second);
        return;
      }
      ++handed_;
    }
    wake_->notify_one();
  }

  void keepBack(int fd) {
    std::lock_guard<std::mutex> hold(*lock_);
    const size_t i = static_cast<size_t>(fd);
    if (i >= written_.size()) written_.resize(i + 1, 0);
    written_[i] = kKeptBack;
  }

  size_t handed() {
    std::lock_guard<std::mutex> hold(*lock_);
    return handed_;
  }

  void forget(int fd) {
    std::lock_guard<std::mutex> hold(*lock_);
    const size_t i = static_cast<size_t>(fd);
    if (i < written_.size()) written_[i] = 0;
  }

  // Around fork: the child has no background thread, and must not inherit
  // the lock held or the files waiting.  Its lock and condition are made
  // anew (the parent's are left as they are): the parent's background thread
  // may be waiting on the condition, and a condition that counts a waiter
  // the child does not have can hold up the child's first signal for ever.
  void beforeFork() { lock_->lock(); }
  void afterForkInParent() { lock_->unlock(); }
  void afterForkInChild() {
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
    started_ = false;
    lock_ = new std::mutex;
    wake_ = new std::condition_variable;
  }

 private:
  // The same file as fd, in an open file description of its own.
  static int reopen(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }

  bool start() {
    try {
      std::thread(&EarlySync::run, this).detach();
    } catch (...) {
      return false;
    }
    started_ = true;
    return true;
  }

  void run() {
    std::unique_lock<std::mutex> hold(*lock_);
    while (true) {
      wake_->wait(hold, [&] { return !waiting_.empty(); });
      const int fd = waiting_.front();
      waiting_.pop_front();
      hold.unlock();
      (void)::fdatasync(fd);
      ::close(fd);
      hold.lock();
    }
  }

  // Never destroyed, like the object (see afterForkInChild).
  std::mutex* lock_ = new std::mutex;
  std::condition_variable* wake_ = new std::condition_variable;
  std::vector<uint64_t> written_;  // per handle: bytes since its last hand-over
  std::deque<int> waiting_;
  bool started_ = false;
  size_t handed_ = 0;
};

EarlySync& earlySync() {
  // Never destroyed: the background thread may still be waiting at exit.
  static EarlySync* instance = [] {
    auto* e = new EarlySync;
    pthread_atfork([] { earlySync().beforeFork(); }, [] { earlySync().afterForkInParent(); },
                   [] { earlySync().afterForkInChild(); });
    return e;
  }();
  return *instance;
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
