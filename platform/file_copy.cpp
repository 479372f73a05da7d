/*
 * Copies a file through the Env in pieces of 1 MiB, then opens the copy afresh and compares it
 * piece by piece with the original. One CopyOutcome passes through the helpers: whichever fails
 * first sets the step, adds the system error if a call was refused, and returns false, which ends
 * the work with that cause intact. The original's size is taken once at the start and bounds both
 * passes. makeDirectory stands apart and calls mkdir directly.
 */
#include "platform/file_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system_error.h"

namespace hv::platform {
namespace {

// Files are read and written in pieces of this many bytes.
constexpr size_t kPieceBytes = size_t{1} << 20;

// Reads exactly n bytes at offset.
bool readAll(FileHandle h, uint64_t offset, uint8_t* into, size_t n, CopyOutcome* out) {
  size_t got = 0;
  const int rc = env().read(h, offset, into, n, &got);
  if (rc != 0) {
    out->step = CopyStep::kRead;
    out->systemError = rc;
    return false;
  }
  // A call that succeeds with fewer bytes is not retried. An original that shrinks after its size
  // was taken ends here, with systemError still 0.
  if (got != n) {
    out->step = CopyStep::kShortRead;
    return false;
  }
  return true;
}

bool writeAll(FileHandle h, uint64_t offset, const uint8_t* bytes, size_t n, CopyOutcome* out) {
  size_t written = 0;
  const int rc = env().write(h, offset, bytes, n, &written);
  if (rc != 0) {
    out->step = CopyStep::kWrite;
    out->systemError = rc;
    return false;
  }
  if (written != n) {
    out->step = CopyStep::kShortWrite;
    return false;
  }
  return true;
}

// Length of the piece starting at `at`, which must not exceed size: the subtraction is unsigned
// and would wrap. A file of 2,500,000 bytes gives pieces of 1,048,576, 1,048,576 and 402,848.
size_t pieceAt(uint64_t at, uint64_t size) {
  return static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size - at));
}

// Writes the copy and commits it.
bool writeCopy(FileHandle from, const std::string& to, CopyOutcome* out) {
  FileHandle copy = kNoHandle;
  int rc = env().create(to, &copy);
  if (rc != 0) {
    out->step = CopyStep::kCreateCopy;
    out->systemError = rc;
    return false;
  }
  // Set before any byte is written, so that after a later failure the caller still knows a file
  // was left at the path.
  out->copyMade = true;
  std::vector<uint8_t> piece;
  bool ok = true;
  // An empty original skips the loop, yet its empty copy is still committed.
  for (uint64_t at = 0; ok && at < out->bytes; at += kPieceBytes) {
    piece.resize(pieceAt(at, out->bytes));
    ok = readAll(from, at, piece.data(), piece.size(), out) &&
         writeAll(copy, at, piece.data(), piece.size(), out);
  }
  // Skipped after a failed piece, whose step would otherwise be overwritten by a failing commit.
  if (ok && (rc = env().commit(copy)) != 0) {
    out->step = CopyStep::kCommit;
    out->systemError = rc;
    ok = false;
  }
  (void)env().close(copy);
  return ok;
}

// Reads the copy back and compares it with the original, read again.
bool compareCopy(FileHandle from, const std::string& to, CopyOutcome* out) {
  FileHandle copy = kNoHandle;
  int rc = env().open(to, Access::ReadOnly, Sharing::Shared, &copy);
  if (rc != 0) {
    out->step = CopyStep::kOpenCopy;
    out->systemError = rc;
    return false;
  }
  bool ok = true;
  // The sizes must be compared first: the loop below stops at the original's size and would not
  // notice extra bytes at the end of a longer copy.
  rc = env().size(copy, &out->copyBytes);
  if (rc != 0) {
    out->step = CopyStep::kRead;
    out->systemError = rc;
    ok = false;
  } else if (out->copyBytes != out->bytes) {
    out->step = CopyStep::kCopySize;
    ok = false;
  }
  std::vector<uint8_t> original;
  std::vector<uint8_t> again;
  for (uint64_t at = 0; ok && at < out->bytes; at += kPieceBytes) {
    original.resize(pieceAt(at, out->bytes));
    again.resize(original.size());
    ok = readAll(from, at, original.data(), original.size(), out) &&
         readAll(copy, at, again.data(), again.size(), out);
    if (ok && original != again) {
      out->step = CopyStep::kDiffers;
      ok = false;
    }
  }
  (void)env().close(copy);
  return ok;
}

}  // namespace

CopyOutcome copyFileChecked(FileHandle from, const std::string& to) {
  CopyOutcome out;
  const int rc = env().size(from, &out.bytes);
  if (rc != 0) {
    out.step = CopyStep::kSizeOriginal;
    out.systemError = rc;
    return out;
  }
  // The result of compareCopy can be dropped because it also stands in out, where the step remains
  // kDone only if both passes succeed.
  if (writeCopy(from, to, &out)) compareCopy(from, to, &out);
  return out;
}

CopyOutcome copyFileChecked(const std::string& from, const std::string& to) {
  FileHandle h = kNoHandle;
  const int rc = env().open(from, Access::ReadOnly, Sharing::Exclusive, &h);
  if (rc != 0) {
    CopyOutcome out;
    out.step = CopyStep::kOpenOriginal;
    out.systemError = rc;
    return out;
  }
  // The handle stays open through the comparison too, so the original is held under one opening
  // for both readings.
  CopyOutcome out = copyFileChecked(h, to);
  (void)env().close(h);
  return out;
}

std::string copyFailureText(const CopyOutcome& o,
                            const std::function<std::string(int)>& errorWords) {
  switch (o.step) {
    case CopyStep::kDone: return "copied and compared";
    case CopyStep::kOpenOriginal: return "it cannot be opened: " + errorWords(o.systemError);
    case CopyStep::kSizeOriginal: return "its size cannot be read: " + errorWords(o.systemError);
    case CopyStep::kCreateCopy: return "the copy cannot be made: " + errorWords(o.systemError);
    case CopyStep::kRead: return "a read failed: " + errorWords(o.systemError);
    case CopyStep::kShortRead: return "a read came back short";
    case CopyStep::kWrite: return "a write failed: " + errorWords(o.systemError);
    case CopyStep::kShortWrite: return "a write was cut short (the disk is full)";
    case CopyStep::kCommit: return "committing the copy failed: " + errorWords(o.systemError);
    case CopyStep::kOpenCopy: return "the copy cannot be read back: " + errorWords(o.systemError);
    case CopyStep::kCopySize:
      return "the copy holds " + std::to_string(o.copyBytes) + " bytes, the original " +
             std::to_string(o.bytes);
    case CopyStep::kDiffers: return "the copy differs from the original";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "the copy failed";
}

// The mode 0777 is narrowed by the process's umask.
int makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    // Saved at once, since later calls may change errno.
    const int err = errno;
    const int code = err == EEXIST ? kFileExists : mapErrno(err);
    recordSystemError(code, 0, err);
    return code;
  }
  tellNameChange("", path);
  recordSystemError(kNoError);
  return kNoError;
}

}  // namespace hv::platform
