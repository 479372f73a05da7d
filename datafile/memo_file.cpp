#include "datafile/memo_file.h"

#include <algorithm>
#include <unordered_set>
#include <cstring>
#include <vector>

#include "datafile/io_failure.h"
#include "runtime/coding.h"
#include "runtime/error.h"

namespace hv::datafile {
namespace {

[[noreturn]] void invalidMemo(const MemoFile& memo) {
  runtime::setCurrentError(runtime::kInvalidMemoFile);
  runtime::fatalError(memo.path, runtime::kInvalidMemoFile);
}

uint64_t memoSize(const MemoFile& memo) {
  uint64_t size = 0;
  if (platform::env().size(memo.handle, &size) != 0) ioFailure(memo.path);
  return size;
}

void writeAt(const MemoFile& memo, uint64_t offset, const uint8_t* bytes, size_t n) {
  size_t written = 0;
  if (platform::env().write(memo.handle, offset, bytes, n, &written) != 0 || written != n)
    ioFailure(memo.path);
}

// Fills a partial block at the end with zero bytes; returns the new length.
uint64_t fillUpEnd(const MemoFile& memo, uint64_t length) {
  uint64_t over = (length - kMemoHeaderSize) % kMemoBlockSize;
  if (over == 0) return length;
  std::vector<uint8_t> zeros(kMemoBlockSize - over, 0);
  writeAt(memo, length, zeros.data(), zeros.size());
  return length + zeros.size();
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

int createMemoFile(const std::string& path) {
  platform::FileHandle h = platform::kNoHandle;
  int rc = platform::env().create(path, &h);
  if (rc != 0) return rc;
  uint8_t bytes[kMemoHeaderSize];
  encodeMemoHeader(MemoHeader{}, bytes);
  size_t written = 0;
  if (platform::env().write(h, 0, bytes, sizeof bytes, &written) != 0 ||
      written != sizeof bytes) {
    platform::env().close(h);
    ioFailure(path);
  }
  if (platform::env().commit(h) != 0) {
    platform::env().close(h);
    ioFailure(path);
  }
  return platform::env().close(h);
}

bool readMemoHeader(MemoFile& memo) {
  uint8_t bytes[kMemoHeaderSize];
  size_t got = 0;
  if (platform::env().read(memo.handle, 0, bytes, sizeof bytes, &got) != 0)
    ioFailure(memo.path);
  if (got < kMemoHeaderSize) return false;
  MemoHeader h = decodeMemoHeader(bytes);
  if (h.signature != kMemoSignature) return false;
  memo.header = h;
  return true;
}

uint32_t writeMemo(MemoFile& memo, const std::string& text) {
  size_t t = text.find_last_not_of(' ');
  if (t == std::string::npos) return 0;
  t += 1;

  uint8_t headerBytes[kMemoHeaderSize];
  size_t got = 0;
  if (platform::env().read(memo.handle, 0, headerBytes, sizeof headerBytes, &got) != 0 ||
      got < kMemoHeaderSize)
    ioFailure(memo.path);
  memo.header = decodeMemoHeader(headerBytes);
  bool headerChanged = false;

  uint64_t length = memoSize(memo);
  if (length < kMemoHeaderSize) invalidMemo(memo);
  // Blocks that lie wholly in the file when the write starts; a free block
  // must be one of them, and none may be taken twice.
  const uint64_t wholeBlocks = (length - kMemoHeaderSize) / kMemoBlockSize;
  std::vector<uint32_t> taken;

  // The whole free chain is checked before anything is written, so a
  // damaged chain leaves the file as it was: every block in the file, none
  // reached twice (a chain that comes back to a block would hand a block
  // this write takes to the next write).
  {
    uint32_t b = memo.header.freeHead;
    std::unordered_set<uint32_t> seen;  // the chain's blocks; a new file has none
    while (b != 0) {
      if (b > wholeBlocks || !seen.insert(b).second) invalidMemo(memo);
      uint8_t link[4];
      if (platform::env().read(memo.handle, memoBlockOffset(b), link, sizeof link, &got) != 0)
        ioFailure(memo.path);
      if (got < sizeof link) invalidMemo(memo);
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
      if (number > wholeBlocks ||
          std::find(taken.begin(), taken.end(), number) != taken.end())
        invalidMemo(memo);
      if (platform::env().read(memo.handle, memoBlockOffset(number), bytes, sizeof bytes,
                               &got) != 0)
        ioFailure(memo.path);
      if (got < kMemoBlockSize) invalidMemo(memo);
      block = decodeMemoBlock(bytes);
      memo.header.freeHead = block.link;
      headerChanged = true;
      if (block.link == 0) {
        length = fillUpEnd(memo, length);
        block.link = static_cast<uint32_t>((length - kMemoHeaderSize) / kMemoBlockSize + 1);
      }
      offset = memoBlockOffset(number);
    } else {
      length = fillUpEnd(memo, length);
      number = static_cast<uint32_t>((length - kMemoHeaderSize) / kMemoBlockSize + 1);
      block.link = number + 1;
      offset = length;
      length += kMemoBlockSize;
    }
    taken.push_back(number);
    if (first == 0) first = number;

    std::memset(block.text, 0, sizeof block.text);
    size_t remaining = t - done;
    if (remaining <= kMemoTextPerBlock) {
      block.link = 0;
      std::memcpy(block.text, text.data() + done, remaining);
      encodeMemoBlock(block, bytes);
      writeAt(memo, offset, bytes, sizeof bytes);
      if (headerChanged) {
        encodeMemoHeader(memo.header, headerBytes);
        writeAt(memo, 0, headerBytes, sizeof headerBytes);
      }
      memo.written = true;
      return first;
    }
    std::memcpy(block.text, text.data() + done, kMemoTextPerBlock);
    done += kMemoTextPerBlock;
    encodeMemoBlock(block, bytes);
    writeAt(memo, offset, bytes, sizeof bytes);
  }
}

int readMemo(MemoFile& memo, uint32_t link, std::string* buffer) {
  size_t length = buffer->size();
  buffer->assign(length, ' ');
  if (link == 0) return 0;
  uint64_t size = memoSize(memo);
  uint64_t blocks = size < kMemoHeaderSize ? 0 : (size - kMemoHeaderSize) / kMemoBlockSize;
  uint32_t n = link;
  size_t remaining = length;
  size_t at = 0;
  uint64_t passes = 0;
  while (true) {
    if (++passes > blocks || n > blocks) return runtime::kInvalidMemoFile;
    uint8_t bytes[kMemoBlockSize];
    size_t got = 0;
    int rc = platform::env().read(memo.handle, memoBlockOffset(n), bytes, sizeof bytes, &got);
    if (rc != 0) return rc;
    if (got < kMemoBlockSize) return runtime::kInvalidMemoFile;
    for (size_t i = kMemoBlockSize; i > 4 && bytes[i - 1] == 0; --i) bytes[i - 1] = ' ';
    MemoBlock block = decodeMemoBlock(bytes);
    if (remaining <= kMemoTextPerBlock) {
      std::memcpy(buffer->data() + at, block.text, remaining);
      return 0;
    }
    std::memcpy(buffer->data() + at, block.text, kMemoTextPerBlock);
    at += kMemoTextPerBlock;
    remaining -= kMemoTextPerBlock;
    if (block.link == 0) return 0;
    n = block.link;
  }
}

}  // namespace hv::datafile
