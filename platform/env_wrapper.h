// An Env that passes every call to another one.  Envs that change or watch
// a few calls (the fault-injecting Env of the tests, the read-only view of
// the checks, a test's watcher) derive from it and override only those, so
// a call added to Env is forwarded everywhere by adding it here once.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace hv::platform {

class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& base) : base_(base) {}

  Env& base() const { return base_; }

  int open(const std::string& path, Access access, Sharing sharing, FileHandle* out) override {
    return base_.open(path, access, sharing, out);
  }
  int create(const std::string& path, FileHandle* out) override { return base_.create(path, out); }
  int read(FileHandle h, uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_.read(h, offset, buf, n, got);
  }
  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override {
    return base_.write(h, offset, buf, n, written);
  }
  int size(FileHandle h, uint64_t* out) override { return base_.size(h, out); }
  int truncate(FileHandle h, uint64_t length) override { return base_.truncate(h, length); }
  int commit(FileHandle h) override { return base_.commit(h); }
  int close(FileHandle h) override { return base_.close(h); }
  void markScratch(FileHandle h) override { base_.markScratch(h); }
  int remove(const std::string& path) override { return base_.remove(path); }
  int rename(const std::string& from, const std::string& to) override {
    return base_.rename(from, to);
  }
  int syncDirectory(const std::string& dir) override { return base_.syncDirectory(dir); }
  int getReadOnly(const std::string& path, bool* readOnly) override {
    return base_.getReadOnly(path, readOnly);
  }
  int setReadOnly(const std::string& path, bool readOnly) override {
    return base_.setReadOnly(path, readOnly);
  }
  int listDirectory(const std::string& dir, std::vector<std::string>* names) override {
    return base_.listDirectory(dir, names);
  }
  int watchDirectory(const std::string& dir, int* watch) override {
    return base_.watchDirectory(dir, watch);
  }
  void takeNameNotices(std::vector<NameNotice>* notices) override {
    base_.takeNameNotices(notices);
  }
  void endWatches() override { base_.endWatches(); }
  bool exists(const std::string& path) override { return base_.exists(path); }
  Probe probe(const std::string& path) override { return base_.probe(path); }
  bool isDirectory(const std::string& path) override { return base_.isDirectory(path); }
  std::string currentDirectory() override { return base_.currentDirectory(); }
  LocalTime localTime() override { return base_.localTime(); }
  void sleepMillis(int ms) override { base_.sleepMillis(ms); }

 private:
  Env& base_;
};

}  // namespace hv::platform
