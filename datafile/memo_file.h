// The memo file (".MEM" beside the data file): one long text per record,
// kept in chains of fixed blocks.
//
// MemoHeader (6 bytes at offset 0):
//   0 u16 signature 0x334D (bytes 4D 33)
//   2 u32 free head: first block of the chain of free blocks, 0 = none
// MemoBlock (256 bytes; block n, counted from 1, at offset 6 + (n - 1) x 256):
//   0 u32 link: the next block of the same memo (or of the free chain),
//              0 in the last block
//   4 252 bytes of text; in the last block of a memo the bytes after the
//              end of the text are 0
// All integers are little-endian.
//
// A record's memo text is its memo buffer up to its last non-blank
// character; a buffer of blanks only is not stored (the record's link is 0
// and the memo file is not touched).  Writing takes the free chain first,
// then blocks at the end of the file; a partial block at the end of the file
// is first filled up with zero bytes, so the file length stays 6 plus whole
// blocks.  Reading fills the buffer with blanks, then copies block after
// block; zero bytes at the end of a block read as blanks, zero bytes inside
// the text stay.  Reads and writes go through the memo file's buffer
// (file_buffer.h), which keeps the file's length as well.  A memo write
// marks the file written; it is committed to disk with its data file (at
// CLOSE, and before an erase; open_file.h).
//
// A damaged chain never runs away: a block number outside the file, a free
// chain that comes back to a block already taken, or a memo chain longer
// than the file has blocks is the failure 60 "INVALID MEMO FILE".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/file_buffer.h"
#include "platform/env.h"
#include "runtime/base/failure.h"

namespace hv::datafile {

constexpr uint16_t kMemoSignature = 0x334D;
constexpr size_t kMemoHeaderSize = 6;
constexpr size_t kMemoBlockSize = 256;
constexpr size_t kMemoTextPerBlock = 252;

struct MemoHeader {
  uint16_t signature = kMemoSignature;
  uint32_t freeHead = 0;
};

struct MemoBlock {
  uint32_t link = 0;
  uint8_t text[kMemoTextPerBlock] = {};
};

void encodeMemoHeader(const MemoHeader& h, uint8_t out[kMemoHeaderSize]);
MemoHeader decodeMemoHeader(const uint8_t bytes[kMemoHeaderSize]);
void encodeMemoBlock(const MemoBlock& b, uint8_t out[kMemoBlockSize]);
MemoBlock decodeMemoBlock(const uint8_t bytes[kMemoBlockSize]);
// The bytes of a block's text up to the last one that is not zero: what a
// memo's reading takes from the block.
size_t memoBlockTextLength(const uint8_t bytes[kMemoBlockSize]);
// A block as a memo's reading takes it: its link, and its text with the
// zero bytes after memoBlockTextLength read as blanks (zero bytes before
// them stay).
MemoBlock decodeMemoBlockAsRead(const uint8_t bytes[kMemoBlockSize]);

inline uint64_t memoBlockOffset(uint32_t n) {
  return kMemoHeaderSize + static_cast<uint64_t>(n - 1) * kMemoBlockSize;
}
// The blocks that lie wholly in a memo file of `size` bytes.
inline uint64_t memoBlocksIn(uint64_t size) {
  return size < kMemoHeaderSize ? 0 : (size - kMemoHeaderSize) / kMemoBlockSize;
}

// The memo file of one open data file.
struct MemoFile {
  platform::FileHandle handle = platform::kNoHandle;
  FileBuffer io;  // every read and write of the memo file goes through it
  std::string path;
  MemoHeader header;  // as read at OPEN and before every write
  bool readOnly = false;
  bool written = false;  // written since the last commit
  bool open() const { return handle != platform::kNoHandle; }
};

// Creates (or truncates) the memo file with an empty header: 6 bytes.  A
// file the system would not make (or close) is the failure 45 INVALID
// FILENAME with the memo file's path and the system error of that call; a
// refused write or commit of the header is the input/output failure, with
// the system error of the call that failed.
runtime::Failure tryCreateMemoFile(const std::string& path);

// Reads and checks the header: `sound` false on a short header or a wrong
// signature.  A refused read is the input/output failure.
runtime::Failure tryReadMemoHeader(MemoFile& memo, bool* sound);

// Stores a memo text; `firstBlock` is the number of its first block (0 for
// a text of blanks only).
runtime::Failure tryWriteMemo(MemoFile& memo, const std::string& text, uint32_t* firstBlock);

// Reads the memo whose first block is `link` into `buffer`, which keeps its
// length and is blank when link is 0.  A block cut short or a chain that
// leaves the file is the failure 60 with the memo file's path; a refused
// read of a block fails with its system error as the code, a refused
// length with the input/output failure.
runtime::Failure tryReadMemo(MemoFile& memo, uint32_t link, std::string* buffer);

}  // namespace hv::datafile
