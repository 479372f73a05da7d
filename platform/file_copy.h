// A checked copy of a file: the copy is written, committed to disk, read
// back and compared byte for byte with its original, read a second time.
// A copy that reads back equal is one that holds the original's bytes on
// disk, whatever the first reading or the writing did; any refusal, short
// transfer or difference fails the copy and says where.  The backups made
// before files are changed (hvconv --backup, hvdat repair) are made of such
// copies.
//
// Every call goes through the Env.  Nothing is removed on failure: the
// caller decides what becomes of a copy that failed (a repair drops its
// backup, a conversion leaves it for the operator).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/env.h"

namespace hv::platform {

// Where a checked copy stopped.
enum class CopyStep : uint8_t {
  kDone,          // copied and compared equal
  kOpenOriginal,  // the original cannot be opened (the path form)
  kSizeOriginal,  // its size cannot be read
  kCreateCopy,    // the copy cannot be created
  kRead,          // a read of the original or of the copy failed
  kShortRead,     // a read came back short
  kWrite,         // a write of the copy failed
  kShortWrite,    // a write was cut short: the disk is full
  kCommit,        // committing the copy to disk failed
  kOpenCopy,      // the copy cannot be opened to read it back
  kCopySize,      // the copy holds another number of bytes
  kDiffers,       // the copy's bytes differ from the original's
};

struct CopyOutcome {
  CopyStep step = CopyStep::kDone;
  int systemError = 0;     // of the call that was refused, else 0
  uint64_t bytes = 0;      // the original's size
  uint64_t copyBytes = 0;  // kCopySize: the copy's size
  bool copyMade = false;   // a file was created at the copy's path
  bool ok() const { return step == CopyStep::kDone; }
};

// Copies the file open under `from` (read from offset 0, whatever the
// handle has done before) into a new file `to`, which is created or
// truncated.  The handle stays open.
CopyOutcome copyFileChecked(FileHandle from, const std::string& to);
// The same for the file at `from`, opened read-only with a read lock for
// the copy alone, so that a file another program is writing is refused
// (system error 5 with the extended error 32) instead of copied half-way.
CopyOutcome copyFileChecked(const std::string& from, const std::string& to);

// What went wrong, in a few words ("a write was cut short (the disk is
// full)", "the copy differs from the original"); `errorWords` words a system
// error for the program that shows it.
std::string copyFailureText(const CopyOutcome& outcome,
                            const std::function<std::string(int)>& errorWords);

// Makes the folder `path` (its parent must exist).  0, or the system error;
// an existing entry at the path is refused.
int makeDirectory(const std::string& path);

}  // namespace hv::platform
