#include "platform/background_close.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace hv::platform {
namespace {

class BackgroundClose {
 public:
  bool hand(int fd, bool syncFirst) {
    {
      std::lock_guard<std::mutex> hold(*lock_);
      if (!started_ && !start()) return false;
      waiting_.push_back({fd, syncFirst});
      ++pending_;
    }
    wake_->notify_all();
    return true;
  }

  size_t pending() {
    std::lock_guard<std::mutex> hold(*lock_);
    return pending_;
  }

  void wait() {
    std::unique_lock<std::mutex> hold(*lock_);
    wake_->wait(hold, [&] { return pending_ == 0; });
  }

  // Around fork: the child has no background thread, and must not inherit
  // the lock held or the handles waiting; it closes its copies of those
  // itself.  Its lock and condition are made anew (the parent's are left
  // as they are): the parent's thread may be waiting on the condition, and
  // a condition that counts a waiter the child does not have can hold up
  // the child's first signal for ever.
  void beforeFork() { lock_->lock(); }
  void afterForkInParent() { lock_->unlock(); }
  void afterForkInChild() {
    for (const Handed& h : waiting_) ::close(h.fd);
    waiting_.clear();
    pending_ = 0;
    started_ = false;
    lock_ = new std::mutex;
    wake_ = new std::condition_variable;
  }

 private:
  struct Handed {
    int fd;
    bool syncFirst;
  };

  bool start() {
    try {
      std::thread(&BackgroundClose::run, this).detach();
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
      const Handed h = waiting_.front();
      waiting_.pop_front();
      hold.unlock();
      if (h.syncFirst) (void)::fdatasync(h.fd);
      ::close(h.fd);
      hold.lock();
      if (--pending_ == 0) wake_->notify_all();
    }
  }

  // Never destroyed, like the object (see afterForkInChild).
  std::mutex* lock_ = new std::mutex;
  std::condition_variable* wake_ = new std::condition_variable;
  std::deque<Handed> waiting_;
  size_t pending_ = 0;  // handed over and not yet closed
  bool started_ = false;
};

BackgroundClose& background() {
  // Never destroyed: the background thread may still be waiting at exit.
  static BackgroundClose* instance = [] {
    auto* b = new BackgroundClose;
    pthread_atfork([] { background().beforeFork(); }, [] { background().afterForkInParent(); },
                   [] { background().afterForkInChild(); });
    return b;
  }();
  return *instance;
}

}  // namespace

bool closeInBackground(int fd, bool syncFirst) {
  if (fd < 0) return false;
  return background().hand(fd, syncFirst);
}

void releaseBehind(int fd) {
  if (fd >= 0 && !closeInBackground(fd, false)) ::close(fd);
}

size_t handlesClosingBehind() { return background().pending(); }

void waitForHandlesClosingBehind() { background().wait(); }

}  // namespace hv::platform
