#include "datafile/memo_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "datafile/io_failure.h"
#include "datafile/open_file_table.h"
#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

namespace rt = runtime;

rt::Failure invalidMemo(const MemoFile& memo) {
  return rt::failure(memo.path, rt::kInvalidMemoFile);
}

// The file's length, as its buffer keeps it.
rt::Failure memoSize(MemoFile& memo, uint64_t* size) {
  *size = 0;
  if (memo.io.size(memo.handle, size) != 0) return ioFailureOf(memo.path);
  return rt::noFailure();
}

rt::Failure writeAt(MemoFile& memo, uint64_t offset, const uint8_t* bytes, size_t n) {
  if (memo.io.write(memo.handle, offset, bytes, n) != 0) return ioFailureOf(memo.path);
  return rt::noFailure();
}

// Reads n bytes at offset through the buffer; `whole` tells whether all of
// them were there.  A refused read is the input/output failure.
rt::Failure readAt(MemoFile& memo, uint64_t offset, uint8_t* into, size_t n, bool* whole) {
  size_t got = 0;
  if (memo.io.read(memo.handle, offset, into, n, &got) != 0) return ioFailureOf(memo.path);
  *whole = got == n;
  return rt::noFailure();
}

// Fills a partial block at the end with zero bytes; `length` becomes the
// new length.
rt::Failure fillUpEnd(MemoFile& memo, uint64_t* length) {
  uint64_t over = (*length - kMemoHeaderSize) % kMemoBlockSize;
  if (over == 0) return rt::noFailure();
  std::vector<uint8_t> zeros(kMemoBlockSize - over, 0);
  if (rt::Failure f = writeAt(memo, *length, zeros.data(), zeros.size())) return f;
  *length += zeros.size();
  return rt::noFailure();
}

}  // namespace

void encodeMemoHeader(const MemoHeader& h, uint8_t out[kMemoHeaderSize]) {
  encodeU16(out, h.signature);
  encodeU32(out + 2, h.freeHead);
}

MemoHeader decodeMemoHeader(const uint8_t bytes[kMemoHeaderSize]) {
  MemoHeader h;
  h.signature = decodeU16(bytes);
  h.freeHead = decodeU32(bytes + 2);
  return h;
}

void encodeMemoBlock(const MemoBlock& b, uint8_t out[kMemoBlockSize]) {
  encodeU32(out, b.link);
  std::memcpy(out + 4, b.text, kMemoTextPerBlock);
}

MemoBlock decodeMemoBlock(const uint8_t bytes[kMemoBlockSize]) {
  MemoBlock b;
  b.link = decodeU32(bytes);
  std::memcpy(b.text, bytes + 4, kMemoTextPerBlock);
  return b;
}

size_t memoBlockTextLength(const uint8_t bytes[kMemoBlockSize]) {
  const uint8_t* text = bytes + 4;
  // Eight at a time while they are whole words of zeros.
  size_t end = kMemoTextPerBlock;
  while (end >= 8) {
    uint64_t word;
    std::memcpy(&word, text + end - 8, 8);
    if (word != 0) break;
    end -= 8;
  }
  while (end > 0 && text[end - 1] == 0) --end;
  return end;
}

MemoBlock decodeMemoBlockAsRead(const uint8_t bytes[kMemoBlockSize]) {
  MemoBlock b;
  b.link = decodeU32(bytes);
  const size_t end = memoBlockTextLength(bytes);
  std::memcpy(b.text, bytes + 4, end);
  std::memset(b.text + end, ' ', kMemoTextPerBlock - end);
  return b;
}

rt::Failure tryCreateMemoFile(const std::string& path) {
  // A file the system would not make (or close) is the failure 45 with
  // the system error of its call; a full disk names the file.
  auto refused = [&path] {
    rt::Failure f = rt::failure(path, rt::kInvalidFilename, platform::takeSystemError());
    if (f.systemError == platform::kDiskFull) f.diskFullFile = path;
    return f;
  };
  platform::FileHandle h = platform::kNoHandle;
  if (platform::env().create(path, &h) != 0) return refused();
  CreatedFileGuard guard(h);
  uint8_t bytes[kMemoHeaderSize];
  encodeMemoHeader(MemoHeader{}, bytes);
  size_t written = 0;
  // The error of the call that failed is taken before the close, which
  // would record its own.
  if (platform::env().write(h, 0, bytes, sizeof bytes, &written) != 0 || written != sizeof bytes) {
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)platform::env().close(h);
    return ioFailureOf(path, cause);
  }
  if (platform::env().commit(h) != 0) {
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)platform::env().close(h);
    return ioFailureOf(path, cause);
  }
  if (platform::env().close(h) != 0) return refused();
  return rt::noFailure();
}

rt::Failure tryReadMemoHeader(MemoFile& memo, bool* sound) {
  *sound = false;
  uint8_t bytes[kMemoHeaderSize];
  size_t got = 0;
  if (memo.io.read(memo.handle, 0, bytes, sizeof bytes, &got) != 0) return ioFailureOf(memo.path);
  if (got != sizeof bytes) return rt::noFailure();
  MemoHeader h = decodeMemoHeader(bytes);
  if (h.signature != kMemoSignature) return rt::noFailure();
  memo.header = h;
  *sound = true;
  return rt::noFailure();
}

rt::Failure tryWriteMemo(MemoFile& memo, const std::string& text, uint32_t* firstBlock) {
  *firstBlock = 0;
  // The text up to its last character that is not a blank (eight at a
  // time over the blanks that fill the buffer).
  size_t t = text.size();
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (t >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + t - 8, 8);
    if (word != kBlanks) break;
    t -= 8;
  }
  while (t > 0 && text[t - 1] == ' ') --t;
  if (t == 0) return rt::noFailure();

  uint8_t headerBytes[kMemoHeaderSize];
  bool whole = false;
  if (rt::Failure f = readAt(memo, 0, headerBytes, sizeof headerBytes, &whole)) return f;
  // A header cut short is reported as the refused read it was taken for,
  // with the system error as it stands.
  if (!whole) return ioFailureOf(memo.path);
  memo.header = decodeMemoHeader(headerBytes);
  bool headerChanged = false;

  uint64_t length = 0;
  if (rt::Failure f = memoSize(memo, &length)) return f;
  if (length < kMemoHeaderSize) return invalidMemo(memo);
  // Blocks that lie wholly in the file when the write starts; a free block
  // must be one of them, and none may be taken twice (blocks added at the
  // end are new each time).
  const uint64_t wholeBlocks = (length - kMemoHeaderSize) / kMemoBlockSize;
  std::vector<uint32_t> taken;  // free blocks taken by this write

  // The whole free chain is checked before anything is written, so a
  // damaged chain leaves the file as it was: every block in the file, none
  // reached twice (a chain that comes back to a block would hand a block
  // this write takes to the next write).
  {
    uint32_t b = memo.header.freeHead;
    std::unordered_set<uint32_t> seen;  // the chain's blocks; a new file has none
    while (b != 0) {
      if (b > wholeBlocks || !seen.insert(b).second) return invalidMemo(memo);
      uint8_t link[4];
      if (rt::Failure f = readAt(memo, memoBlockOffset(b), link, sizeof link, &whole)) return f;
      if (!whole) return invalidMemo(memo);
      b = decodeU32(link);
    }
  }

  uint32_t first = 0;
  size_t done = 0;
  while (true) {
    uint8_t bytes[kMemoBlockSize];
    MemoBlock block;
    uint64_t offset = 0;
    uint32_t number = 0;
    if (memo.header.freeHead != 0) {
      number = memo.header.freeHead;
      if (number > wholeBlocks || std::find(taken.begin(), taken.end(), number) != taken.end())
        return invalidMemo(memo);
      taken.push_back(number);
      if (rt::Failure f = readAt(memo, memoBlockOffset(number), bytes, sizeof bytes, &whole))
        return f;
      if (!whole) return invalidMemo(memo);
      block = decodeMemoBlock(bytes);
      memo.header.freeHead = block.link;
      headerChanged = true;
      if (block.link == 0) {
        if (rt::Failure f = fillUpEnd(memo, &length)) return f;
        block.link = static_cast<uint32_t>((length - kMemoHeaderSize) / kMemoBlockSize + 1);
      }
      offset = memoBlockOffset(number);
    } else {
      if (rt::Failure f = fillUpEnd(memo, &length)) return f;
      number = static_cast<uint32_t>((length - kMemoHeaderSize) / kMemoBlockSize + 1);
      block.link = number + 1;
      offset = length;
      length += kMemoBlockSize;
    }
    if (first == 0) first = number;

    std::memset(block.text, 0, sizeof block.text);
    size_t remaining = t - done;
    if (remaining <= kMemoTextPerBlock) {
      block.link = 0;
      std::memcpy(block.text, text.data() + done, remaining);
      encodeMemoBlock(block, bytes);
      if (rt::Failure f = writeAt(memo, offset, bytes, sizeof bytes)) return f;
      if (headerChanged) {
        encodeMemoHeader(memo.header, headerBytes);
        if (rt::Failure f = writeAt(memo, 0, headerBytes, sizeof headerBytes)) return f;
      }
      memo.written = true;
      *firstBlock = first;
      return rt::noFailure();
    }
    std::memcpy(block.text, text.data() + done, kMemoTextPerBlock);
    done += kMemoTextPerBlock;
    encodeMemoBlock(block, bytes);
    if (rt::Failure f = writeAt(memo, offset, bytes, sizeof bytes)) return f;
  }
}

rt::Failure tryReadMemo(MemoFile& memo, uint32_t link, std::string* buffer) {
  size_t length = buffer->size();
  buffer->assign(length, ' ');
  if (link == 0) return rt::noFailure();
  uint64_t size = 0;
  if (rt::Failure f = memoSize(memo, &size)) return f;
  uint64_t blocks = memoBlocksIn(size);
  uint32_t n = link;
  size_t remaining = length;
  size_t at = 0;
  uint64_t passes = 0;
  while (true) {
    if (++passes > blocks || n > blocks) return invalidMemo(memo);
    uint8_t bytes[kMemoBlockSize];
    size_t got = 0;
    // A refused read: its system error is the failure's code.
    int rc = memo.io.read(memo.handle, memoBlockOffset(n), bytes, sizeof bytes, &got);
    if (rc != 0) return rt::failure(memo.path, rc);
    if (got < kMemoBlockSize) return invalidMemo(memo);
    const MemoBlock block = decodeMemoBlockAsRead(bytes);
    if (remaining <= kMemoTextPerBlock) {
      std::memcpy(buffer->data() + at, block.text, remaining);
      return rt::noFailure();
    }
    std::memcpy(buffer->data() + at, block.text, kMemoTextPerBlock);
    at += kMemoTextPerBlock;
    remaining -= kMemoTextPerBlock;
    if (block.link == 0) return rt::noFailure();
    n = block.link;
  }
}

}  // namespace hv::datafile
