/*
 * Calls that could change the disk are tested against the predicates given at construction, then
 * either go on to EnvWrapper with their arguments unchanged or end in refuse(), which records
 * error 5 and returns it, so the wrapped platform is not called.
 */
#include "platform/read_only_env.h"

#include "platform/system_error.h"

namespace hv::platform {

int ReadOnlyEnv::refuse() {
  recordSystemError(kAccessDenied);
  return kAccessDenied;
}

int ReadOnlyEnv::open(const std::string& path, Access access, Sharing sharing, FileHandle* out) {
  // A read-only open skips the predicate and goes through for any path.
  if (access == Access::ReadWrite && !mayChange(path)) return refuse();
  return EnvWrapper::open(path, access, sharing, out);
}

int ReadOnlyEnv::create(const std::string& path, FileHandle* out) {
  if (!mayChange(path)) return refuse();
  return EnvWrapper::create(path, out);
}

int ReadOnlyEnv::write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) {
  // Only a file let through is ever open for writing through this view.
  if (!writable_) return refuse();
  return EnvWrapper::write(h, offset, buf, n, written);
}

int ReadOnlyEnv::truncate(FileHandle h, uint64_t length) {
  if (!writable_) return refuse();
  return EnvWrapper::truncate(h, length);
}

int ReadOnlyEnv::remove(const std::string& path) {
  if (!mayChange(path)) return refuse();
  return EnvWrapper::remove(path);
}

int ReadOnlyEnv::rename(const std::string& from, const std::string& to) {
  // Only the new name is tested, and by renamable_; writable_ has no say here.
  if (!renamable_ || !renamable_(to)) return refuse();
  return EnvWrapper::rename(from, to);
}

int ReadOnlyEnv::setReadOnly(const std::string& path, bool readOnly) {
  if (!renamable_ || readOnly) return refuse();
  return EnvWrapper::setReadOnly(path, readOnly);
}

}  // namespace hv::platform
