// The buffer between the engine and one open file: reads come from a block
// of the file held in memory, writes are gathered and go out in large
// pieces.  It is invisible on disk: the bytes that reach the file, and the
// points at which they must be there, are exactly those of the writes
// made one by one.
//
// Reading.  The buffer holds one block of kReadBlock bytes of the file, at
// an offset that is a multiple of kReadBlock.  A read within that block is
// served from memory; a read elsewhere first reads the whole block it
// starts in, with one call of the platform; a read of kReadBlock bytes or
// more goes to the file directly.  What the block holds is always what the
// file would give back if every pending write had been made: a write is
// copied into the block when it falls there, and a block read from the
// file is overlaid with the pending writes it covers.  Bytes between the
// end of the file and a pending write beyond it read as zero bytes, as the
// system gives them once the write is made.
//
// Writing.  A write is kept as pending: an extent of bytes at an offset.
// Writes that touch or overlap an extent join it (the later bytes win), so
// the slots appended one after another and the header rewritten at offset
// 0 after each of them stay two extents.  Only bytes that were written are
// ever written out: a gap between two extents is never filled.  The
// extents go to the file, in offset order, one platform write each, when
// they would hold more than kWriteRoom bytes or more than kMaxExtents
// pieces, when a write of kWriteRoom bytes or more comes (it goes out
// itself, directly after them), and when the owner flushes: before every
// commit of the file, before CLOSE, and before anything reads the file
// through its handle.  writeThrough writes at once, after the pending
// extents, for files whose every write is to reach the system as it is
// made (key files, the header correction of OPEN).
//
// Size.  The file's length is taken from the platform once, when it is
// first asked for, or learnt from a read that came back short; after that
// the buffer keeps it: the writes made, the pending ones and truncations
// move it.
//
// Failures.  A refused or short platform call is handed back to the
// caller of the buffer operation that made it, with the code the platform
// gave (kShortWrite for a write cut short); the system error stays as the
// failing call recorded it, so the caller's failure report is the one the
// unbuffered write would have given, naming the same file.  A failed flush
// forgets every pending write of the file, so that nothing is written
// twice when the program is ended after the report.  A read or write
// served from memory records success as the platform call would.
//
// The buffer is told the handle of its file with every call; a different
// handle (the file was closed and another opened) starts it afresh.  The
// owner calls reset when it closes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/env.h"

namespace hv::datafile {

class FileBuffer {
 public:
  static constexpr size_t kReadBlock = 64 * 1024;
  static constexpr size_t kWriteRoom = 256 * 1024;
  static constexpr size_t kMaxExtents = 8;
  // The code of a platform write that took fewer bytes than it was given.
  static constexpr int kShortWrite = -1;

  // Reads up to n bytes at offset as Env::read does: 0 and *got (short at
  // the end of the file), or the system error of a refused read.
  int read(platform::FileHandle h, uint64_t offset, void* out, size_t n, size_t* got);
  // Takes a write: 0, or the failure of the platform write it needed.
  int write(platform::FileHandle h, uint64_t offset, const void* data, size_t n);
  // Writes at once (after the pending extents): 0 or the failure.
  int writeThrough(platform::FileHandle h, uint64_t offset, const void* data, size_t n);
  // Writes the pending extents out: 0 or the failure.
  int flush(platform::FileHandle h);
  // The file's length with the pending writes: 0, or the system error of
  // the platform's answer.
  int size(platform::FileHandle h, uint64_t* out);
  // Cuts the file (after the pending extents are written): 0 or the failure.
  int truncate(platform::FileHandle h, uint64_t length);

  // Forgets the block read, so the next read goes to the file (a reader
  // that waits for another program to change the file).
  void forgetReads();
  // Forgets everything; pending writes are dropped.  For the owner closing
  // the file (after a flush) or giving it up.
  void reset();

  // Gathering is on from the start.  Switched off (for the whole program:
  // a test that watches the engine's writes record by record), every write
  // is made at once, as writeThrough makes it.
  static void setGathering(bool on);

  bool pendingWrites() const { return !extents_.empty(); }
  size_t pendingBytes() const { return pendingBytes_; }

 private:
  struct Extent {
    uint64_t start = 0;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return start + bytes.size(); }
  };

  // Starts afresh when `h` is not the handle served so far.
  void use(platform::FileHandle h);
  // The end of the file as the buffer knows it: the file's length (when
  // known) or the end of any pending extent, whichever is further.
  uint64_t logicalEnd() const;
  uint64_t pendingEnd() const;
  // Reads block `start` into the window; 0 or the read's failure.
  int fill(platform::FileHandle h, uint64_t start);
  // Lays the pending extents over `n` bytes of file content at `offset`,
  // of which `have` came from the file; returns how many bytes are there.
  size_t overlay(uint64_t offset, uint8_t* into, size_t have, size_t n) const;
  // Makes the window show `n` bytes just written at offset.
  void patchWindow(uint64_t offset, const uint8_t* data, size_t n);
  void addExtent(uint64_t offset, const uint8_t* data, size_t n);
  // Takes the commonest writes without the general search, leaving the
  // buffer as write's general way would: one that goes on from the last
  // pending extent (slots, memo blocks, leaves appended) and one within a
  // pending extent (a header written again with every record), when they
  // need no flush.  False, with nothing done, for any other.
  bool takeCommonWrite(uint64_t offset, const uint8_t* data, size_t n);
  // One platform write; 0, the system error, or kShortWrite.
  int writeOut(platform::FileHandle h, uint64_t offset, const uint8_t* data, size_t n);
  void learnEnd(uint64_t end);

  platform::FileHandle handle_ = platform::kNoHandle;

  std::vector<uint8_t> window_;  // kReadBlock bytes once used
  bool windowValid_ = false;
  uint64_t windowStart_ = 0;
  size_t windowLength_ = 0;  // bytes of the block that the file (with pending writes) holds

  std::vector<Extent> extents_;  // in offset order, none touching another
  size_t pendingBytes_ = 0;

  bool endKnown_ = false;
  uint64_t fileEnd_ = 0;  // the file's length on the system, when known
};

}  // namespace hv::datafile
