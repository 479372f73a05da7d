#include "platform/release_behind.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace hv::platform {
namespace {

class ReleaseBehind {
 public:
  void hand(int fd) {
    {
      std::lock_guard<std::mutex> hold(*lock_);
      if (started_ || start()) {
        waiting_.push_back(fd);
        ++pending_;
        fd = -1;
      }
    }
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    wake_->notify_all();
  }

  bool pending() {
    std::lock_guard<std::mutex> hold(*lock_);
    return pending_ > 0;
  }

  void wait() {
    std::unique_lock<std::mutex> hold(*lock_);
    wake_->wait(hold, [&] { return pending_ == 0; });
  }

  // Around fork: the child has no background thread; it closes its copies
  // of the handles waiting itself, and its lock and condition are made
  // anew (the parent's thread may be waiting on the condition).
  void beforeFork() { lock_->lock(); }
  void afterForkInParent() { lock_->unlock(); }
  void afterForkInChild() {
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
    pending_ = 0;
    started_ = false;
    lock_ = new std::mutex;
    wake_ = new std::condition_variable;
  }

 private:
  bool start() {
    try {
      std::thread(&ReleaseBehind::run, this).detach();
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
      ::close(fd);
      hold.lock();
      --pending_;
      if (pending_ == 0) wake_->notify_all();
    }
  }

  // Never destroyed, like the object (see afterForkInChild).
  std::mutex* lock_ = new std::mutex;
  std::condition_variable* wake_ = new std::condition_variable;
  std::deque<int> waiting_;
  size_t pending_ = 0;  // handed and not yet closed
  bool started_ = false;
};

ReleaseBehind& releases() {
  // Never destroyed: the background thread may still be waiting at exit.
  static ReleaseBehind* instance = [] {
    auto* r = new ReleaseBehind;
    pthread_atfork([] { releases().beforeFork(); }, [] { releases().afterForkInParent(); },
                   [] { releases().afterForkInChild(); });
    return r;
  }();
  return *instance;
}

}  // namespace

void releaseBehind(int fd) {
  if (fd < 0) return;
  releases().hand(fd);
}

bool releasesPending() { return releases().pending(); }

void waitForReleases() { releases().wait(); }

}  // namespace hv::platform
