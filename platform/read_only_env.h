// A read-only view of the platform, for checks that must change nothing:
// opening for writing is refused with system error 5 (the engine then opens
// read-only), and so is every call that would change the disk (creating,
// writing, truncating, deleting, renaming, attributes), except on the files
// that `writable` lets through (the dump file of a fatal report, say).
// Without `writable` nothing at all is changed.
#pragma once

#include <functional>
#include <string>

#include "platform/env_wrapper.h"

namespace hv::platform {

class ReadOnlyEnv final : public EnvWrapper {
 public:
  using Writable = std::function<bool(const std::string& path)>;
  // `renamable`: a rename onto a name it lets through goes ahead, and so
  // does making a file writable (the check a conversion makes before its
  // first change completes a rename that a stopped run cut off, as the
  // conversion would first of all).
  explicit ReadOnlyEnv(Env& base, Writable writable = nullptr, Writable renamable = nullptr)
      : EnvWrapper(base), writable_(std::move(writable)), renamable_(std::move(renamable)) {}

  int open(const std::string& path, Access access, Sharing sharing, FileHandle* out) override;
  int create(const std::string& path, FileHandle* out) override;
  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override;
  int truncate(FileHandle h, uint64_t length) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int setReadOnly(const std::string& path, bool readOnly) override;

 private:
  bool mayChange(const std::string& path) const { return writable_ && writable_(path); }
  static int refuse();

  Writable writable_;
  Writable renamable_;
};

}  // namespace hv::platform
