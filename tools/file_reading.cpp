/*
 * Read-only access to a data file, its memo file and its key files, with each failure put into
 * words for an operator. Each reader's open() takes the handle, decodes the header and works out
 * from the file's size how many slots, blocks or nodes are there; the other calls rely on those
 * values, so a successful open() must come first. Slots and memo blocks are read in pieces into a
 * buffer the reader keeps and overwrites, and key nodes go into the caller's buffer. The
 * destructors close the handles.
 */
#include "tools/file_reading.h"

#include <algorithm>
#include <cstring>

#include "datafile/disk_names.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "tools/file_layout.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

using platform::env;

// Read-only, with a read lock: refused while a writer holds the file.
int openForReading(const std::string& path, platform::FileHandle* h) {
  return env().open(path, platform::Access::ReadOnly, platform::Sharing::Exclusive, h);
}

std::string cannotOpen(int rc) {
  if (rc == platform::kFileNotFound || rc == platform::kPathNotFound)
    return "there is no such file";
  return "it cannot be opened: " + errorWords(rc);
}

}  // namespace

std::string errorWords(int rc) {
  // The words depend on the platform's last extended error as well as on rc, so they should be
  // asked for before another platform call is made.
  if (rc == platform::kAccessDenied && platform::lastExtendedError() == platform::kSharingViolation)
    return "another program has it open";
  if (rc == platform::kNotRegularFile)
    return "it is not a regular file (a FIFO, a device, a socket or a folder stands under its "
           "name)";
  return "error " + std::to_string(rc) + " " + runtime::errorText(rc);
}

std::string memoFileOf(const std::string& dataPath) {
  // For "orders.dat" this looks for "orders.MEM", and resolving it on disk finds the name in
  // another letter case too.
  return datafile::resolveOnDisk(datafile::replaceExtension(dataPath, ".MEM"));
}

std::string keyFileOf(const std::string& dataPath, unsigned number, bool isIndex) {
  return datafile::resolveOnDisk(datafile::keyFilePath(dataPath, number, isIndex));
}

// ---------------------------------------------------------------------------

DataFileReader::~DataFileReader() {
  // Also closes the file after an open() that failed in a later check, since open() returns
  // without closing. An object is meant for one open(): a second would overwrite the handle.
  if (handle_ != platform::kNoHandle) (void)env().close(handle_);
}

bool DataFileReader::open(const std::string& path, std::string* why) {
  path_ = path;
  // Asked before the open, so that a folder gets its own words and not a general open error.
  if (env().isDirectory(path)) {
    *why = "it is a folder, not a data file";
    return false;
  }
  int rc = openForReading(path, &handle_);
  if (rc != 0) {
    *why = cannotOpen(rc);
    return false;
  }
  // The header and the descriptors, which fit in a few kilobytes, in one
  // read.
  rc = env().size(handle_, &size_);
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size_, 1 << 20)));
  size_t got = 0;
  if (rc == 0) rc = env().read(handle_, 0, head.data(), head.size(), &got);
  if (rc != 0) {
    *why = "it cannot be read: " + errorWords(rc);
    return false;
  }
  if (!datafile::decodeFileHeader(head.data(), got, &header_)) {
    *why = got < datafile::kFileHeaderSize
               ? "it is shorter (" + std::to_string(got) + " bytes) than a data file header"
               : "it does not start with a data file's signature";
    return false;
  }
  // Comes before the record length and the counts are used, because in an enciphered header they
  // could not be taken as they stand.
  if ((header_.attributes & datafile::kAttrProtectedHeader) != 0) {
    *why = "its header is enciphered (the protected-header attribute), which hvdat does not read";
    return false;
  }
  // Keeps the division by the record length further down from dividing by zero, and leaves missing
  // descriptors as the one reason for declarationOfHeader to fail.
  if (header_.recordLength < datafile::kRecordPrefixSize) {
    *why =
        "its record length " + std::to_string(header_.recordLength) + " cannot hold a slot prefix";
    return false;
  }
  if (declarationOfHeader(header_, head.data() + datafile::kFileHeaderSize,
                          got - datafile::kFileHeaderSize, &layout_) != 0) {
    *why = "its descriptors (" + std::to_string(header_.fieldCount) + " fields, " +
           std::to_string(header_.keyCount) + " keys) run past the end of the file";
    return false;
  }
  // Counts the slots from the file's size, not from the header's record count. With 1250 bytes,
  // data offset 200 and record length 100 there are 1050 / 100 = 10 whole slots, and the last 50
  // bytes are not counted. A file that ends before its data offset has none.
  const uint64_t whole =
      size_ > header_.dataOffset ? (size_ - header_.dataOffset) / header_.recordLength : 0;
  wholeSlots_ = static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX));
  return true;
}

bool DataFileReader::readPiece(uint32_t first, uint32_t count, uint32_t* got, std::string* why) {
  const size_t length = header_.recordLength;
  piece_.resize(size_t{count} * length);
  size_t bytes = 0;
  // Slots are numbered from 1, so first must not be 0. With data offset 200 and record length 100,
  // slot 3 starts at byte 400.
  const uint64_t at = header_.dataOffset + uint64_t{first - 1} * length;
  const int rc = env().read(handle_, at, piece_.data(), piece_.size(), &bytes);
  // A short read is no failure: got receives the number of whole slots that arrived, which may be
  // less than asked for or 0. The next call overwrites piece_, and pointers into it must not be
  // kept across calls.
  if (rc != 0) {
    *why = "reading slot " + std::to_string(first) + " failed: " + errorWords(rc);
    return false;
  }
  *got = static_cast<uint32_t>(bytes / length);
  return true;
}

// ---------------------------------------------------------------------------

MemoReader::~MemoReader() {
  if (handle_ != platform::kNoHandle) (void)env().close(handle_);
}

bool MemoReader::open(const std::string& path, std::string* why, bool anyHeader) {
  path_ = path;
  int rc = openForReading(path, &handle_);
  if (rc != 0) {
    *why = cannotOpen(rc);
    return false;
  }
  uint8_t head[datafile::kMemoHeaderSize];
  size_t got = 0;
  rc = env().read(handle_, 0, head, sizeof head, &got);
  if (rc == 0) rc = env().size(handle_, &size_);
  if (rc != 0) {
    *why = "it cannot be read: " + errorWords(rc);
    return false;
  }
  // Zeroes what a short read left unset, so that the header decoded for a caller that passes
  // anyHeader does not depend on stray bytes.
  if (got < sizeof head) std::fill(head + got, head + sizeof head, 0);
  header_ = datafile::decodeMemoHeader(head);
  // Kept apart from the return value: with anyHeader a damaged file still opens, and this flag
  // tells that its header fields are not to be relied on.
  headerSound_ = got == sizeof head && header_.signature == datafile::kMemoSignature;
  if (!headerSound_ && !anyHeader) {
    *why = got < sizeof head ? "it is shorter than a memo file header"
                             : "it does not start with a memo file's signature";
    return false;
  }
  // The block count comes from the file's size, so it holds even when the header is damaged.
  blocks_ = static_cast<uint32_t>(std::min<uint64_t>(datafile::memoBlocksIn(size_), UINT32_MAX));
  return true;
}

const uint8_t* MemoReader::block(uint32_t n, std::string* why) {
  // Block 0 does not exist; as a link, 0 ends a chain.
  if (n == 0 || n > blocks_) {
    *why = "block " + std::to_string(n) + " is not in the file";
    return nullptr;
  }
  // A window starting at 0 means that nothing is loaded. Otherwise the window is read again from
  // block n whenever n lies outside it, which serves chains that run forward through the file.
  if (windowFirst_ == 0 || n < windowFirst_ || n >= windowFirst_ + windowCount_) {
    const uint32_t perWindow = kReadPieceBytes / datafile::kMemoBlockSize;
    // Stops the window at the last block: with 10 blocks and n at 8, 10 - 8 + 1 = 3 blocks are
    // asked for.
    windowCount_ = std::min(perWindow, blocks_ - n + 1);
    window_.resize(size_t{windowCount_} * datafile::kMemoBlockSize);
    size_t got = 0;
    const int rc =
        env().read(handle_, datafile::memoBlockOffset(n), window_.data(), window_.size(), &got);
    if (rc != 0) {
      // The buffer may already be overwritten, so the old window is forgotten and not served to a
      // later call.
      windowFirst_ = 0;
      *why = "reading block " + std::to_string(n) + " failed: " + errorWords(rc);
      return nullptr;
    }
    // Counts only the blocks that came whole. Block n is the first in the window, so a count of at
    // least 1 is enough to return it.
    windowCount_ = static_cast<uint32_t>(got / datafile::kMemoBlockSize);
    windowFirst_ = windowCount_ == 0 ? 0 : n;
    if (windowCount_ == 0) {
      *why = "block " + std::to_string(n) + " was cut off while it was read";
      return nullptr;
    }
  }
  // The pointer leads into the window and is good until a later call loads another one.
  return window_.data() + size_t{n - windowFirst_} * datafile::kMemoBlockSize;
}

bool MemoReader::readText(uint32_t link, size_t length, std::string* text, MemoChain* chain,
                          uint32_t* at, std::string* why, size_t* stored) {
  // Starts from blanks, so whatever the chain does not supply reads as padding. A false return
  // means that a block could not be read; a broken chain returns true with its kind in chain, the
  // offending block in at and the characters gathered before it in text.
  text->assign(length, ' ');
  *chain = MemoChain::kWhole;
  *at = 0;
  size_t unused = 0;
  if (stored == nullptr) stored = &unused;
  *stored = 0;
  if (link == 0 || length == 0) return true;
  // A chain that a text of this length needs is short; its blocks are kept
  // to find one that comes back.
  uint32_t passed[262];  // a text of 65,535 characters needs 261 blocks
  size_t passedCount = 0;
  size_t done = 0;
  uint32_t n = link;
  while (true) {
    // Tested before the read, so that a link out of the file is reported as a fault of the chain
    // and not as a failed read.
    if (n > blocks_) {
      *chain = MemoChain::kLeavesFile;
      *at = n;
      return true;
    }
    for (size_t i = 0; i < passedCount; ++i)
      if (passed[i] == n) {
        *chain = MemoChain::kLoops;
        *at = n;
        return true;
      }
    // The test keeps the array from overflowing on a longer text; the loop still ends, since each
    // round takes a full block off what remains.
    if (passedCount < sizeof passed / sizeof passed[0]) passed[passedCount++] = n;
    const uint8_t* raw = block(n, why);
    if (raw == nullptr) return false;
    const datafile::MemoBlock b = datafile::decodeMemoBlockAsRead(raw);
    const size_t remaining = length - done;
    // The last block needed is copied only as far as the text goes, and its own link is not looked
    // at. If a block held 252 characters, a length of 600 would take 252, 252 and 96.
    if (remaining <= datafile::kMemoTextPerBlock) {
      std::memcpy(text->data() + done, b.text, remaining);
      *stored = length;
      return true;
    }
    std::memcpy(text->data() + done, b.text, datafile::kMemoTextPerBlock);
    done += datafile::kMemoTextPerBlock;
    *stored = done;
    // A chain may end before the full length: the rest stays blank, and stored tells how many
    // characters came from blocks.
    if (b.link == 0) return true;
    n = b.link;
  }
}

// ---------------------------------------------------------------------------

KeyFileReader::~KeyFileReader() {
  if (handle_ != platform::kNoHandle) (void)env().close(handle_);
}

bool KeyFileReader::open(const std::string& path, std::string* why) {
  path_ = path;
  int rc = openForReading(path, &handle_);
  if (rc != 0) {
    *why = cannotOpen(rc);
    return false;
  }
  uint8_t head[datafile::kKeyHeaderSize];
  size_t got = 0;
  rc = env().read(handle_, 0, head, sizeof head, &got);
  if (rc == 0) rc = env().size(handle_, &size_);
  if (rc != 0) {
    *why = "it cannot be read: " + errorWords(rc);
    return false;
  }
  // Size is the one thing checked here: the decoded header's values are passed on without being
  // compared with the file.
  if (got < sizeof head) {
    *why = "it is shorter (" + std::to_string(got) + " bytes) than a key file header";
    return false;
  }
  header_ = datafile::KeyFileHeader::decode(head);
  const uint64_t blocks = size_ / datafile::kKeyBlockSize;
  // The first block holds the header and is no node, so five whole blocks make four nodes, and an
  // empty count must not drop below 0.
  nodesInFile_ = static_cast<uint32_t>(std::min<uint64_t>(blocks > 0 ? blocks - 1 : 0, UINT32_MAX));
  return true;
}

bool KeyFileReader::node(uint32_t n, datafile::NodeBytes* out, std::string* why) {
  // The node number times the block size is its place in the file, so node 1 follows the header's
  // block and number 0 would read the header itself. The number is not compared with nodesInFile_;
  // one past the end comes back as a short read and is refused below.
  size_t got = 0;
  const int rc =
      env().read(handle_, uint64_t{n} * datafile::kKeyBlockSize, out->data(), out->size(), &got);
  if (rc != 0) {
    *why = "reading node " + std::to_string(n) + " failed: " + errorWords(rc);
    return false;
  }
  if (got < out->size()) {
    *why = "node " + std::to_string(n) + " is cut off at the end of the file";
    return false;
  }
  return true;
}

}  // namespace hv::tools
