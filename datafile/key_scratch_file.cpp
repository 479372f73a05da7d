// The files a BUILD statement creates and the call that failed it
// (key_scratch_file.h).
#include "datafile/key_scratch_file.h"

#include "datafile/key_file.h"
#include "runtime/base/error.h"

namespace hv::datafile {
namespace {

using platform::env;
namespace rt = runtime;

}  // namespace

// The recorded error is looked at only when rc is 0, the case of a transfer that succeeded but
// came up short.
int transferError(int rc, int fallback) {
  if (rc != 0) return rc;
  int last = platform::lastSystemError();
  return last != 0 ? last : fallback;
}

int ScratchFile::create(const std::string& path, OpenFileKind kind, FileDeclaration* owner) {
  path_ = createdFileName(path);
  int rc = env().create(path_, &handle_);
  if (rc != 0) {
    // With no handle, isOpen gives false and the destructor's close does nothing more.
    handle_ = platform::kNoHandle;
    return failed_.take(rc, path_);
  }
  OpenFileEntry entry;
  entry.path = path_;
  entry.declaration = owner;
  entry.handle = handle_;
  entry.kind = kind;
  openFileTable().add(entry);
  return 0;
}

int ScratchFile::write(uint64_t offset, const void* data, size_t n) {
  return failed_.take(transferCode(io_.write(handle_, offset, data, n)), path_);
}

int ScratchFile::read(uint64_t offset, void* data, size_t n, size_t* got) {
  // A read that meets the end of the file is no failure; the caller must compare *got with n.
  return failed_.take(io_.read(handle_, offset, data, n, got), path_);
}

int ScratchFile::commit() {
  // Writes are gathered in the buffer, so an error of an earlier write may first show here.
  int rc = transferCode(io_.flush(handle_));
  if (rc == 0) rc = env().commit(handle_);
  return failed_.take(rc, path_);
}

void ScratchFile::close() {
  // Dropping the buffer comes before the handle test, so a second close is harmless.
  io_.reset();
  if (handle_ == platform::kNoHandle) return;
  openFileTable().remove(handle_);
  (void)env().close(handle_);
  handle_ = platform::kNoHandle;
}

void ScratchFile::markScratch() { env().markScratch(handle_); }

// kShortWrite is the buffer's own mark and no system error, so it is exchanged for the code the
// report uses.
int ScratchFile::transferCode(int rc) {
  return rc == FileBuffer::kShortWrite ? rt::kAccessDenied : rc;
}

}  // namespace hv::datafile
