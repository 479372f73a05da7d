/*
 * Serves the reads and writes of one file from memory, using three pieces of state that must
 * agree: the window (one block of the file), the pending extents, and the known end of the file. A
 * read fills the window and lays the extents over it; a write goes into an extent or to the file
 * and is then patched into the window. Changes to one piece therefore need the matching change to
 * the others, on failure paths as well. The calls that take a handle begin, directly or through
 * another, with `use`, which drops all state when the handle changes.
 */
#include "datafile/file_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/system_error.h"

namespace hv::datafile {

using platform::env;

namespace {
// One switch for every buffer in the program. Extents gathered before it goes off are not lost,
// since writeThrough flushes them first.
bool gGathering = true;
}  // namespace

void FileBuffer::setGathering(bool on) { gGathering = on; }

// A change of handle drops the old file's pending writes without writing them, so the owner must
// flush before moving on. A new file that gets the same handle value is not noticed here, which is
// why closing needs reset.
void FileBuffer::use(platform::FileHandle h) {
  if (h == handle_) return;
  reset();
  handle_ = h;
}

void FileBuffer::reset() {
  handle_ = platform::kNoHandle;
  // Swapping with an empty vector gives the block's memory back; clear() would keep it allocated.
  std::vector<uint8_t>().swap(window_);
  windowValid_ = false;
  windowStart_ = 0;
  windowLength_ = 0;
  extents_.clear();
  pendingBytes_ = 0;
  endKnown_ = false;
  fileEnd_ = 0;
}

void FileBuffer::forgetReads() { windowValid_ = false; }

// The last extent also ends furthest, because the extents are sorted and do not overlap.
uint64_t FileBuffer::pendingEnd() const { return extents_.empty() ? 0 : extents_.back().end(); }

uint64_t FileBuffer::logicalEnd() const { return std::max(endKnown_ ? fileEnd_ : 0, pendingEnd()); }

// While the length is unknown a write proves only a lower bound, so nothing is recorded and size
// will still ask the platform.
void FileBuffer::learnEnd(uint64_t end) {
  if (endKnown_ && end > fileEnd_) fileEnd_ = end;
}

size_t FileBuffer::overlay(uint64_t offset, uint8_t* into, size_t have, size_t n) const {
  if (extents_.empty()) return have;
  // The file gave `have` bytes; what lies between their end and the end of
  // a pending write beyond them is a hole the system fills with zeros.
  const uint64_t end = std::max(offset + have, pendingEnd());
  // With 100 bytes from the file at offset 0 and a pending write of 50 bytes at 200, `end` is 250:
  // bytes 100 to 199 become zero, 200 to 249 come from the extent, and 250 is returned. `end` is
  // at least offset + have, so the subtraction cannot wrap.
  const size_t total = static_cast<size_t>(std::min<uint64_t>(n, end - offset));
  if (total > have) std::memset(into + have, 0, total - have);
  for (const Extent& e : extents_) {
    if (e.end() <= offset) continue;
    if (e.start >= offset + total) break;
    const uint64_t a = std::max(e.start, offset);
    const uint64_t b = std::min(e.end(), offset + total);
    std::memcpy(into + (a - offset), e.bytes.data() + (a - e.start), static_cast<size_t>(b - a));
  }
  return total;
}

int FileBuffer::fill(platform::FileHandle h, uint64_t start) {
  window_.resize(kReadBlock);
  // Cleared before the read, so that a refused read does not leave a partly overwritten block
  // marked as good.
  windowValid_ = false;
  size_t got = 0;
  const int rc = env().read(h, start, window_.data(), kReadBlock, &got);
  if (rc != 0) return rc;
  // A short read shows where the file ends, but an empty one beyond offset 0 shows only that the
  // end lies at or before `start`, so no length is taken from it.
  if (got < kReadBlock && (got > 0 || start == 0)) {
    endKnown_ = true;
    fileEnd_ = start + got;
  }
  windowLength_ = overlay(start, window_.data(), got, kReadBlock);
  windowStart_ = start;
  windowValid_ = true;
  return 0;
}

int FileBuffer::read(platform::FileHandle h, uint64_t offset, void* out, size_t n, size_t* got) {
  use(h);
  *got = 0;
  uint8_t* into = static_cast<uint8_t*>(out);
  // Reads straight into the caller's memory and leaves the window as it is; the overlay still adds
  // the pending writes.
  if (n >= kReadBlock) {
    size_t g = 0;
    const int rc = env().read(h, offset, into, n, &g);
    if (rc != 0) return rc;
    if (g < n && (g > 0 || offset == 0)) {
      endKnown_ = true;
      fileEnd_ = offset + g;
    }
    *got = overlay(offset, into, g, n);
    return 0;
  }
  size_t done = 0;
  // Since n is less than a block, at most two blocks are touched: 1000 bytes at 65000 take 536
  // from block 0 and 464 from the block at 65536.
  while (done < n) {
    const uint64_t at = offset + done;
    const uint64_t block = at - at % kReadBlock;
    if (!windowValid_ || windowStart_ != block) {
      const int rc = fill(h, block);
      if (rc != 0) return rc;
    }
    const size_t in = static_cast<size_t>(at - block);
    if (in >= windowLength_) break;
    const size_t take = std::min(windowLength_ - in, n - done);
    std::memcpy(into + done, window_.data() + in, take);
    done += take;
    // A block the file does not fill ends the file.
    if (windowLength_ < kReadBlock && in + take == windowLength_) break;
  }
  *got = done;
  platform::recordSystemError(platform::kNoError);
  return 0;
}

void FileBuffer::patchWindow(uint64_t offset, const uint8_t* data, size_t n) {
  // An empty write does not lengthen a file, so it must not open a hole in the window either.
  if (!windowValid_ || n == 0) return;
  const uint64_t blockEnd = windowStart_ + kReadBlock;
  if (offset + n <= windowStart_) return;
  if (offset >= blockEnd) {
    // The file now goes on past this block: the rest of it is a hole.
    if (windowLength_ < kReadBlock) {
      std::memset(window_.data() + windowLength_, 0, kReadBlock - windowLength_);
      windowLength_ = kReadBlock;
    }
    return;
  }
  const uint64_t a = std::max(offset, windowStart_);
  const uint64_t b = std::min(offset + n, blockEnd);
  const size_t from = static_cast<size_t>(a - windowStart_);
  // A write that starts past the valid bytes leaves a hole in the block, which has to read as
  // zeros rather than as leftovers in the window.
  if (from > windowLength_) std::memset(window_.data() + windowLength_, 0, from - windowLength_);
  std::memcpy(window_.data() + from, data + (a - offset), static_cast<size_t>(b - a));
  windowLength_ = std::max(windowLength_, static_cast<size_t>(b - windowStart_));
}

void FileBuffer::addExtent(uint64_t offset, const uint8_t* data, size_t n) {
  const uint64_t end = offset + n;
  // Finds the first extent that ends at or after the write's start. Touching counts as joining,
  // which keeps the extents apart from one another; if this one starts beyond the write's end, a
  // new extent goes in before it and the order holds.
  auto first = std::find_if(extents_.begin(), extents_.end(),
                            [offset](const Extent& e) { return e.end() >= offset; });
  if (first == extents_.end() || first->start > end) {
    Extent e;
    e.start = offset;
    e.bytes.assign(data, data + n);
    extents_.insert(first, std::move(e));
    pendingBytes_ += n;
    return;
  }
  auto last = first;
  while (last + 1 != extents_.end() && (last + 1)->start <= end) ++last;
  if (first == last && first->start <= offset) {
    // Within one extent, or going on from it (the next slot appended).
    const size_t at = static_cast<size_t>(offset - first->start);
    std::vector<uint8_t>& bytes = first->bytes;
    if (at == bytes.size()) {
      // An extent that grows at its end (slots, blocks, leaves appended)
      // gets the room it may take at once.
      if (bytes.capacity() < kWriteRoom) bytes.reserve(kWriteRoom);
      bytes.insert(bytes.end(), data, data + n);
      pendingBytes_ += n;
      return;
    }
    // Only the bytes past the old end are new: 50 bytes at 80 in an extent of 100 add 30 to the
    // pending count.
    if (at + n > bytes.size()) {
      pendingBytes_ += at + n - bytes.size();
      bytes.resize(at + n);
    }
    std::memcpy(bytes.data() + at, data, n);
    return;
  }
  // Joins several extents, or one that begins after it.
  Extent joined;
  // Extents 0 to 100 and 200 to 300 joined by a write from 90 to 210 become one of 300 bytes, and
  // the pending count goes from 200 to 300. The write spans every gap between them, so none of the
  // filler zeros remain. It is copied last so that its bytes win.
  joined.start = std::min(first->start, offset);
  joined.bytes.assign(static_cast<size_t>(std::max(last->end(), end) - joined.start), 0);
  for (auto e = first; e <= last; ++e) {
    std::memcpy(joined.bytes.data() + (e->start - joined.start), e->bytes.data(), e->bytes.size());
    pendingBytes_ -= e->bytes.size();
  }
  std::memcpy(joined.bytes.data() + (offset - joined.start), data, n);
  pendingBytes_ += joined.bytes.size();
  auto at = extents_.erase(first, last + 1);
  extents_.insert(at, std::move(joined));
}

int FileBuffer::writeOut(platform::FileHandle h, uint64_t offset, const uint8_t* data, size_t n) {
  size_t written = 0;
  const int rc = env().write(h, offset, data, n, &written);
  if (rc == 0 && written == n) {
    learnEnd(offset + n);
    return 0;
  }
  // What reached the file is not known: the file is read again.
  windowValid_ = false;
  endKnown_ = false;
  return rc != 0 ? rc : kShortWrite;
}

int FileBuffer::flush(platform::FileHandle h) {
  use(h);
  for (const Extent& e : extents_) {
    const int rc = writeOut(h, e.start, e.bytes.data(), e.bytes.size());
    if (rc != 0) {
      // The extents not yet tried are dropped together with the one that failed.
      extents_.clear();
      pendingBytes_ = 0;
      return rc;
    }
  }
  extents_.clear();
  pendingBytes_ = 0;
  return 0;
}

int FileBuffer::write(platform::FileHandle h, uint64_t offset, const void* data, size_t n) {
  if (!gGathering) return writeThrough(h, offset, data, n);
  use(h);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (n >= kWriteRoom) {
    // Too large to gather: it goes out itself, after what is pending.
    int rc = flush(h);
    if (rc == 0) rc = writeOut(h, offset, bytes, n);
    if (rc != 0) return rc;
    patchWindow(offset, bytes, n);
    return 0;
  }
  if (takeCommonWrite(offset, bytes, n)) return 0;
  const uint64_t end = offset + n;
  const bool joins = std::any_of(extents_.begin(), extents_.end(), [&](const Extent& e) {
    return e.end() >= offset && e.start <= end;
  });
  // A write that joins an extent adds no piece, so only a separate one can exceed kMaxExtents. If
  // the flush fails, the new write is not taken at all.
  if (pendingBytes_ + n > kWriteRoom || (!joins && extents_.size() >= kMaxExtents)) {
    const int rc = flush(h);
    if (rc != 0) return rc;
  }
  if (n > 0) addExtent(offset, bytes, n);
  patchWindow(offset, bytes, n);
  platform::recordSystemError(platform::kNoError);
  return 0;
}

bool FileBuffer::takeCommonWrite(uint64_t offset, const uint8_t* bytes, size_t n) {
  // Counts n in full even for bytes that would be overwritten, as write does, so both ways flush
  // at the same point.
  if (n == 0 || extents_.empty() || pendingBytes_ + n > kWriteRoom) return false;
  Extent& last = extents_.back();
  // Only the last extent may grow here: it has no neighbour after it that the added bytes could
  // run into.
  if (offset == last.end()) {
    if (last.bytes.capacity() < kWriteRoom) last.bytes.reserve(kWriteRoom);
    last.bytes.insert(last.bytes.end(), bytes, bytes + n);
    pendingBytes_ += n;
  } else {
    auto within = std::find_if(extents_.begin(), extents_.end(), [&](const Extent& e) {
      return e.start <= offset && offset + n <= e.end();
    });
    if (within == extents_.end()) return false;
    std::memcpy(within->bytes.data() + (offset - within->start), bytes, n);
  }
  patchWindow(offset, bytes, n);
  platform::recordSystemError(platform::kNoError);
  return true;
}

int FileBuffer::writeThrough(platform::FileHandle h, uint64_t offset, const void* data, size_t n) {
  use(h);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Pending bytes go first; flushed later, they could overwrite the newer ones written here.
  int rc = flush(h);
  if (rc == 0) rc = writeOut(h, offset, bytes, n);
  if (rc != 0) return rc;
  patchWindow(offset, bytes, n);
  return 0;
}

int FileBuffer::size(platform::FileHandle h, uint64_t* out) {
  use(h);
  if (!endKnown_) {
    uint64_t length = 0;
    const int rc = env().size(h, &length);
    if (rc != 0) return rc;
    endKnown_ = true;
    fileEnd_ = length;
  }
  *out = logicalEnd();
  platform::recordSystemError(platform::kNoError);
  return 0;
}

int FileBuffer::truncate(platform::FileHandle h, uint64_t length) {
  use(h);
  // Pending extents must be out before the cut, or a later flush could write past `length` and
  // make the file grow again.
  int rc = flush(h);
  if (rc == 0) rc = env().truncate(h, length);
  if (rc != 0) {
    windowValid_ = false;
    endKnown_ = false;
    return rc;
  }
  endKnown_ = true;
  fileEnd_ = length;
  if (windowValid_) {
    if (length <= windowStart_) {
      windowValid_ = false;
    } else {
      // The window is cut or extended to the new length: with the block at 65536 and a length of
      // 70000 it holds 4464 bytes. Where the file grew, the added part reads as zeros.
      const size_t now = static_cast<size_t>(std::min<uint64_t>(kReadBlock, length - windowStart_));
      if (now > windowLength_) std::memset(window_.data() + windowLength_, 0, now - windowLength_);
      windowLength_ = now;
    }
  }
  return 0;
}

}  // namespace hv::datafile
