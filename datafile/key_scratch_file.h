// The files a BUILD statement creates (its key files and its work file),
// and the one call that failed the statement: the first failure is kept
// with its system error and the file it was made on, so that the report
// shows it rather than the errors of the closing and removal that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/declaration.h"
#include "datafile/file_buffer.h"
#include "datafile/open_file_table.h"
#include "platform/env.h"
#include "platform/system_error.h"

namespace hv::datafile {

// The code of a failed transfer: the system error it recorded, or `fallback`
// when the call succeeded but moved fewer bytes.
int transferError(int rc, int fallback);

// The call that failed a BUILD statement: the system error it recorded,
// taken as it failed, and the file it was made on.  The key's files are
// closed and the work file removed before the report is made, and each of
// those calls records an error of its own; the report shows this one.
class FailedCall {
 public:
  // Takes the error of the call that has just failed with `rc` (0: none
  // failed), unless an earlier one failed the statement; hands `rc` back.
  int take(int rc, const std::string& path) {
    if (rc != 0 && !taken_) {
      error_ = platform::takeSystemError();
      path_ = path;
      taken_ = true;
    }
    return rc;
  }
  const platform::SystemErrorRecord& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool taken_ = false;
  platform::SystemErrorRecord error_;
  std::string path_;
};

// A file the builder creates, entered in the OpenFileTable while it is open.
// A call on it that fails is taken as the statement's failed call.
class ScratchFile {
 public:
  explicit ScratchFile(FailedCall& failed) : failed_(failed) {}
  ~ScratchFile() { close(); }
  int create(const std::string& path, OpenFileKind kind, FileDeclaration* owner);
  // Writes are gathered in the file's buffer.  A write cut short (a full
  // disk) fails the key with the code of the input/output failure report;
  // the full disk is the error taken for the report.
  int write(uint64_t offset, const void* data, size_t n);
  // 0 and *got; a refused read gives its system error.  Reads see the
  // writes still in the buffer.
  int read(uint64_t offset, void* data, size_t n, size_t* got);
  // The buffered writes go out, then the durability barrier.
  int commit();
  // Closes the file; writes not committed are given up (a key that failed).
  void close();
  bool isOpen() const { return handle_ != platform::kNoHandle; }
  const std::string& path() const { return path_; }
  // The file is removed without being committed (the work file).
  void markScratch();

 private:
  static int transferCode(int rc);

  FailedCall& failed_;
  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  FileBuffer io_;
};

}  // namespace hv::datafile
