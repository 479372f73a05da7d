// Reading a data file, its memo file and its key files without changing
// them, for the inspecting commands of hvdat (info, dump, verify, export).
//
// Every byte layout comes from the engine: the data file's header, slot
// prefixes and descriptors (datafile/file_format.h), memo headers and
// blocks, the text a memo block gives and the blocks a memo file holds
// (datafile/memo_file.h), key file headers and nodes (datafile/key_file.h).
// The layout comes from the file's own header and descriptors
// (file_layout.h), never from a declaration of the program.
//
// The readers stay beside the engine's own reading for what it does not
// do:
//   - Every file is opened read-only with a read lock: other readers may
//     have it open at the same time, but a program that is writing it (and
//     holds the write lock every writer of the system takes) refuses the
//     opening, so what is read is never a file half-written.  Each file is
//     opened by itself: the engine's opening checks the data file against
//     a declaration, waits while its header says another program holds it
//     or is writing it, and opens its key and memo files with it, giving
//     the whole up at the first fault.
//   - A damaged file is read through to its end: a node, a memo chain or a
//     header the engine would refuse (and stop at) is handed over as it
//     stands, so that verify can list every finding, dump and list can go
//     on with the next record, and repair can see what to mend.  A memo
//     chain that breaks says where and how (it leaves the file, or comes
//     back to a block it passed), which the engine's reading does not.
//   - Slots and memo blocks are read in large pieces, so one pass over a
//     file costs a few reads per megabyte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/memo_file.h"
#include "platform/env.h"

namespace hv::tools {

// "error 2 FILE NOT FOUND", or "another program has it open" for a sharing
// conflict.
std::string errorWords(int rc);

// Files are read in pieces of about this many bytes.
constexpr size_t kReadPieceBytes = 1 << 20;

class DataFileReader {
 public:
  DataFileReader() = default;
  ~DataFileReader();
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  // Opens the data file at `path` and reads its header and descriptors.
  // False with what is wrong in `why`: the file cannot be opened, it has no
  // data file header, its descriptors are cut short, its header is
  // enciphered (the protected-header attribute), or its record length
  // cannot hold a slot prefix.
  bool open(const std::string& path, std::string* why);

  const std::string& path() const { return path_; }
  const datafile::FileHeader& header() const { return header_; }
  // Fields, keys, memo length and texts as the header describes them.
  const datafile::FileDeclaration& layout() const { return layout_; }
  uint64_t fileSize() const { return size_; }
  // Bytes of record data in a slot (the record length less the prefix).
  size_t dataLength() const { return header_.recordLength - datafile::kRecordPrefixSize; }
  // Whole slots between the data offset and the end of the file.
  uint32_t wholeSlots() const { return wholeSlots_; }
  // The slots a reader of the file sees: 1 to the record count, as far as
  // they lie wholly in the file.
  uint32_t readableSlots() const {
    return header_.recordCount < wholeSlots_ ? header_.recordCount : wholeSlots_;
  }

  // Hands every slot from `first` to `last` (whole slots only) to
  // each(number, prefix, record data), reading them in large pieces.  False
  // with `why` when a read is refused.
  template <typename Each>
  bool forEachSlot(uint32_t first, uint32_t last, Each each, std::string* why);

 private:
  bool readPiece(uint32_t first, uint32_t count, uint32_t* got, std::string* why);

  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  datafile::FileHeader header_;
  datafile::FileDeclaration layout_;
  uint64_t size_ = 0;
  uint32_t wholeSlots_ = 0;
  std::vector<uint8_t> piece_;
};

template <typename Each>
bool DataFileReader::forEachSlot(uint32_t first, uint32_t last, Each each, std::string* why) {
  if (last > wholeSlots_) last = wholeSlots_;
  const size_t length = header_.recordLength;
  const uint32_t perPiece = static_cast<uint32_t>(std::max<size_t>(1, kReadPieceBytes / length));
  for (uint64_t n = first; n <= last; n += perPiece) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(perPiece, last - n + 1));
    uint32_t got = 0;
    if (!readPiece(static_cast<uint32_t>(n), count, &got, why)) return false;
    for (uint32_t i = 0; i < got; ++i) {
      const uint8_t* slot = piece_.data() + size_t{i} * length;
      each(static_cast<uint32_t>(n + i), datafile::decodeRecordPrefix(slot),
           slot + datafile::kRecordPrefixSize);
    }
    if (got < count) break;  // the file was cut while it was read
  }
  return true;
}

// What following a memo chain found.
enum class MemoChain : uint8_t {
  kWhole,       // read to its end (or as far as the text needs)
  kLeavesFile,  // a block number beyond the whole blocks of the file, or 0 inside a chain
  kLoops,       // the chain comes back to a block it passed before
};

class MemoReader {
 public:
  MemoReader() = default;
  ~MemoReader();
  MemoReader(const MemoReader&) = delete;
  MemoReader& operator=(const MemoReader&) = delete;

  // Opens the memo file and checks its header: false with `why` when it
  // cannot be opened, is shorter than its header or has another signature.
  // With `anyHeader` a header that is cut short or has another signature is
  // taken as it stands (headerSound() then says false), for repair.
  bool open(const std::string& path, std::string* why, bool anyHeader = false);
  bool isOpen() const { return handle_ != platform::kNoHandle; }
  bool headerSound() const { return headerSound_; }

  const std::string& path() const { return path_; }
  const datafile::MemoHeader& header() const { return header_; }
  uint64_t fileSize() const { return size_; }
  // Blocks that lie wholly in the file.
  uint32_t blocks() const { return blocks_; }

  // Block n (1 to blocks()), 256 bytes, from a window of the file read in
  // large pieces; the pointer holds until the next call.  Null with `why`
  // when the read is refused.
  const uint8_t* block(uint32_t n, std::string* why);

  // Reads a record's memo as the engine does (each block's text as
  // decodeMemoBlockAsRead gives it): `text` becomes `length` characters,
  // blank-filled; the chain is followed only as far as the text needs.  `at` is
  // the block where a broken chain breaks; `stored`, when given, the bytes
  // taken from blocks (the rest of `text` is blanks).  kWhole, kLeavesFile
  // or kLoops; false with `why` when a read is refused.
  bool readText(uint32_t link, size_t length, std::string* text, MemoChain* chain, uint32_t* at,
                std::string* why, size_t* stored = nullptr);

 private:
  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  datafile::MemoHeader header_;
  bool headerSound_ = false;
  uint64_t size_ = 0;
  uint32_t blocks_ = 0;
  uint32_t windowFirst_ = 0;  // block number of the window's first block, 0 = empty
  uint32_t windowCount_ = 0;
  std::vector<uint8_t> window_;
};

class KeyFileReader {
 public:
  KeyFileReader() = default;
  ~KeyFileReader();
  KeyFileReader(const KeyFileReader&) = delete;
  KeyFileReader& operator=(const KeyFileReader&) = delete;

  // Opens the key file and reads its header: false with `why` when it
  // cannot be opened or is shorter than its header.
  bool open(const std::string& path, std::string* why);

  const std::string& path() const { return path_; }
  const datafile::KeyFileHeader& header() const { return header_; }
  uint64_t fileSize() const { return size_; }
  // Nodes that lie wholly in the file (block 0, the header, not counted).
  uint32_t nodesInFile() const { return nodesInFile_; }

  // Node n (1 to nodesInFile()).  False with `why` when the read is refused.
  bool node(uint32_t n, datafile::NodeBytes* out, std::string* why);

 private:
  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  datafile::KeyFileHeader header_;
  uint64_t size_ = 0;
  uint32_t nodesInFile_ = 0;
};

// The companions of a data file as they stand on disk (found in any letter
// case): the memo file, and the key file of key or index `number` (from 1).
std::string memoFileOf(const std::string& dataPath);
std::string keyFileOf(const std::string& dataPath, unsigned number, bool isIndex);

}  // namespace hv::tools
