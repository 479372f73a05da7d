#include "tools/file_repair.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/key_file.h"
#include "datafile/memo_file.h"
#include "datafile/open_file.h"
#include "datafile/slot_survey.h"
#include "platform/env.h"
#include "platform/file_copy.h"
#include "platform/file_names.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"
#include "runtime/national/letters.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/file_verify.h"
#include "tools/layout_evidence.h"
#include "tools/program_layouts.h"

namespace hv::tools {
namespace {

using datafile::FileHeader;
using datafile::RecordPrefix;
using platform::env;
using platform::FileHandle;

// Files are read and copied in pieces of this many bytes.
constexpr size_t kPieceBytes = 1 << 20;

std::string u(uint64_t n) { return std::to_string(n); }

std::string slotsText(uint64_t n) { return u(n) + (n == 1 ? " slot" : " slots"); }

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

bool liveLooking(uint8_t status) {
  return (status & datafile::kStatusNew) != 0 && (status & datafile::kStatusDeleted) == 0;
}

bool markedDeleted(uint8_t status) { return (status & datafile::kStatusDeleted) != 0; }

// Reads exactly n bytes at offset; false on a refused or short read.
bool readAll(FileHandle h, uint64_t offset, uint8_t* into, size_t n, std::string* why) {
  size_t got = 0;
  const int rc = env().read(h, offset, into, n, &got);
  if (rc != 0) {
    *why = "a read failed: " + errorWords(rc);
    return false;
  }
  if (got != n) {
    *why = "a read came back short";
    return false;
  }
  return true;
}

bool writeAll(FileHandle h, uint64_t offset, const uint8_t* bytes, size_t n, std::string* why) {
  size_t written = 0;
  const int rc = env().write(h, offset, bytes, n, &written);
  if (rc != 0) {
    *why = "a write failed: " + errorWords(rc);
    return false;
  }
  if (written != n) {
    *why = "a write was cut short (the disk is full)";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The plan.

// The status and link of every whole slot from the data offset to the end
// of the file, slot n at index n - 1.
struct Slots {
  std::vector<uint8_t> status;
  std::vector<uint32_t> link;
  uint32_t count() const { return static_cast<uint32_t>(status.size()); }
};

bool readSlots(FileHandle h, uint64_t dataOffset, uint16_t length, uint64_t fileSize, Slots* out,
               std::string* why) {
  const uint64_t whole = fileSize > dataOffset ? (fileSize - dataOffset) / length : 0;
  if (whole > UINT32_MAX) {
    *why = "it holds more slots than a record number can count";
    return false;
  }
  out->status.resize(static_cast<size_t>(whole));
  out->link.resize(static_cast<size_t>(whole));
  const uint64_t perPiece = std::max<uint64_t>(1, kPieceBytes / length);
  std::vector<uint8_t> piece;
  for (uint64_t first = 0; first < whole; first += perPiece) {
    const uint64_t count = std::min(perPiece, whole - first);
    piece.resize(static_cast<size_t>(count * length));
    if (!readAll(h, dataOffset + first * length, piece.data(), piece.size(), why)) return false;
    for (uint64_t i = 0; i < count; ++i) {
      const RecordPrefix p = datafile::decodeRecordPrefix(&piece[i * length]);
      out->status[first + i] = p.status;
      out->link[first + i] = p.link;
    }
  }
  return true;
}

// True when the chain from `head` reaches every slot of 1..count marked
// deleted once, passes through nothing else and ends with 0.
bool chainLinksMarked(uint32_t head, const Slots& s, uint32_t count, size_t marked) {
  std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
  size_t reached = 0;
  for (uint32_t at = head; at != 0; at = s.link[at - 1]) {
    if (at > count || !markedDeleted(s.status[at - 1]) || seen[at]) return false;
    seen[at] = true;
    ++reached;
  }
  return reached == marked;
}

struct Plan {
  FileHeader before;
  FileHeader after;
  uint64_t fileSize = 0;
  std::optional<uint64_t> cutAt;              // the file's new length
  std::map<uint32_t, RecordPrefix> prefixes;  // slot prefixes to write
  std::vector<std::string> changes;
  std::vector<std::string> notes;  // said, but nothing to change
  uint32_t live = 0;
  uint32_t deleted = 0;
  std::vector<uint8_t> descriptors;                // the bytes after the header, as far as read
  bool descriptorsRead = false;                    // they read as plain descriptors
  bool buildKeys = false;                          // the key files are built again
  std::string memoPath;                            // the memo file, when the file has one
  std::optional<datafile::MemoHeader> memoHeader;  // a memo header to write
  bool createMemo = false;                         // the memo file is made anew
};

enum class Planned : uint8_t { kPlan, kFailed, kNeedsChoice };

// Reads the header and the file's size into the plan, the header to be
// repaired starting as a copy of it.  False when there is no header to
// repair or its record length cannot hold a slot prefix.
bool readHeader(FileHandle h, Plan* p, std::string* why) {
  using namespace datafile;
  uint8_t raw[kFileHeaderSize];
  size_t got = 0;
  int rc = env().read(h, 0, raw, sizeof raw, &got);
  if (rc != 0) {
    *why = "reading its header failed: " + errorWords(rc);
    return false;
  }
  if (!decodeFileHeader(raw, got, &p->before)) {
    *why = "it does not start with a data file header";
    return false;
  }
  p->after = p->before;
  rc = env().size(h, &p->fileSize);
  if (rc != 0) {
    *why = "its size cannot be read: " + errorWords(rc);
    return false;
  }
  if (p->before.recordLength < kRecordPrefixSize) {
    *why = "its record length " + u(p->before.recordLength) + " cannot hold a slot prefix";
    return false;
  }
  return true;
}

// Where the slots lie: the descriptor counts, the data offset and the
// record length, decided first from all the evidence the file holds
// (layout_evidence.h), since every slot is read from there.  False when the
// evidence agrees on no reading, so that no one knows where the slots
// begin.
bool planSlotLayout(FileHandle h, Plan* p, std::string* why) {
  using namespace datafile;
  const uint64_t available = p->fileSize > kFileHeaderSize ? p->fileSize - kFileHeaderSize : 0;
  std::vector<uint8_t> descriptors(static_cast<size_t>(std::min<uint64_t>(available, 1 << 20)));
  if (!descriptors.empty() &&
      !readAll(h, kFileHeaderSize, descriptors.data(), descriptors.size(), why))
    return false;
  const LayoutReading reading =
      readSlotLayout(p->before, descriptors.data(), descriptors.size(), p->fileSize);
  if (!reading.decided) {
    *why = reading.why;
    return false;
  }
  p->descriptors = std::move(descriptors);
  p->descriptorsRead = reading.descriptorsRead;
  applySlotLayout(reading.layout, &p->after);
  for (const std::string& change : reading.changes) p->changes.push_back(change);
  return true;
}

// A file too short for its record count: the count becomes the whole
// slots, and a partial slot at the end is cut off.
void planShortFile(Plan* p, uint32_t whole, uint32_t* count) {
  const uint64_t length = p->after.recordLength;
  p->changes.push_back("record count " + u(*count) + " -> " + u(whole) + ": the file holds " +
                       slotsText(whole) + ", " + u(*count - whole) +
                       (*count - whole == 1 ? " lies" : " lie") + " beyond its end");
  *count = whole;
  const uint64_t slotsEnd = p->after.dataOffset + uint64_t{whole} * length;
  if (p->fileSize > slotsEnd) {
    p->cutAt = slotsEnd;
    p->changes.push_back("the partial slot " + u(uint64_t{whole} + 1) + " (" +
                         u(p->fileSize - slotsEnd) + " of its " + u(length) +
                         " bytes) at the end of the file is cut off");
  }
}

// Live-looking slots after the record count: taken into the file (a slot
// taken in that does not look like a record is marked deleted) or cut off
// with the file, as the operator chose; without a choice the file is
// refused.
Planned planTrailingSlots(Plan* p, Slots& slots, TrailingSlots trailing, uint32_t* count,
                          std::string* why) {
  using namespace datafile;
  const uint32_t whole = slots.count();
  const uint64_t length = p->after.recordLength;
  uint32_t trailingLive = 0, highestTrailing = 0;
  for (uint32_t n = *count + 1; n <= whole; ++n)
    if (liveLooking(slots.status[n - 1])) {
      ++trailingLive;
      highestTrailing = n;
    }
  const std::string found =
      u(trailingLive) + " whole " + (trailingLive == 1 ? "slot" : "slots") + " after slot " +
      u(*count) + " (the record count) " +
      (trailingLive == 1 ? "looks like a live record" : "look like live records");
  if (trailingLive > 0 && trailing == TrailingSlots::kRefuse) {
    *why = found +
           ".  Give --take-trailing to take them into the file (the record count "
           "becomes " +
           u(highestTrailing) + "), or --drop-trailing to cut the file after slot " + u(*count) +
           " (they are dropped); nothing was changed";
    return Planned::kNeedsChoice;
  }
  if (trailingLive > 0 && trailing == TrailingSlots::kTake) {
    p->changes.push_back("record count " + u(*count) + " -> " + u(highestTrailing) + ": slots " +
                         u(uint64_t{*count} + 1) + " to " + u(highestTrailing) +
                         " are taken into the file, " + u(trailingLive) + " of them live");
    for (uint32_t n = *count + 1; n <= highestTrailing; ++n) {
      uint8_t& status = slots.status[n - 1];
      if (liveLooking(status) || markedDeleted(status)) continue;
      p->changes.push_back("slot " + u(n) + " (status " + hex(status, 2) +
                           ") is taken in as deleted: it does not look like a record");
      status = static_cast<uint8_t>(status | kStatusDeleted);
      p->prefixes[n] = {status, slots.link[n - 1]};
    }
    *count = highestTrailing;
  } else if (trailingLive > 0) {
    p->cutAt = p->after.dataOffset + uint64_t{*count} * length;
    p->changes.push_back("the file is cut after slot " + u(*count) + ": slots " +
                         u(uint64_t{*count} + 1) + " to " + u(whole) + " are dropped, " +
                         u(trailingLive) + " of them live (the backup keeps them)");
  } else if (trailing != TrailingSlots::kRefuse) {
    p->notes.push_back(
        "no slot after the record count looks like a live record: " +
        std::string(trailing == TrailingSlots::kTake ? "--take-trailing" : "--drop-trailing") +
        " has nothing to do");
  }
  return Planned::kPlan;
}

// What slots 1 to the record count hold.
struct SlotCensus {
  std::vector<uint32_t> deleted;  // the slots marked deleted, ascending
  uint32_t lowestLive = 0;
  uint32_t highestLive = 0;
};

// Counts the live and deleted slots of 1..count into the plan and sets the
// deleted count.
SlotCensus takeCensus(const Slots& slots, uint32_t count, Plan* p) {
  SlotCensus c;
  for (uint32_t n = 1; n <= count; ++n) {
    if (markedDeleted(slots.status[n - 1])) {
      c.deleted.push_back(n);
      continue;
    }
    ++p->live;
    if (c.lowestLive == 0) c.lowestLive = n;
    c.highestLive = n;
  }
  p->deleted = static_cast<uint32_t>(c.deleted.size());
  if (p->before.deletedCount != p->deleted) {
    p->after.deletedCount = p->deleted;
    p->changes.push_back("deleted count " + u(p->before.deletedCount) + " -> " + u(p->deleted));
  }
  return c;
}

// The deleted chain, rebuilt when it does not link exactly the slots marked
// deleted: the highest deleted slot heads the chain, each links to the next
// lower one, the lowest ends it.  Only the links that differ are written.
void planDeletedChain(Plan* p, Slots& slots, uint32_t count, const std::vector<uint32_t>& deleted) {
  const FileHeader& b = p->before;
  FileHeader& a = p->after;
  if (chainLinksMarked(b.deletedHead, slots, count, deleted.size())) return;
  a.deletedHead = deleted.empty() ? 0 : deleted.back();
  if (b.deletedHead != a.deletedHead)
    p->changes.push_back("deleted head " + u(b.deletedHead) + " -> " + u(a.deletedHead));
  uint32_t rewritten = 0;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const uint32_t n = deleted[i];
    const uint32_t want = i == 0 ? 0 : deleted[i - 1];
    if (slots.link[n - 1] == want) continue;
    slots.link[n - 1] = want;
    p->prefixes[n] = {slots.status[n - 1], want};
    ++rewritten;
  }
  p->changes.push_back(
      deleted.empty() ? std::string("deleted chain emptied: no slot is marked deleted")
                      : "deleted chain rebuilt over the " + slotsText(deleted.size()) +
                            " marked deleted, from slot " + u(deleted.back()) + " down to slot " +
                            u(deleted.front()) +
                            (rewritten == 0 ? std::string(" (its slot links already ran that way)")
                                            : " (" + u(rewritten) +
                                                  (rewritten == 1 ? " slot link" : " slot links") +
                                                  " rewritten)"));
}

// The last and first record against the live slots, the busy word and the
// locked bit.
void planHeaderFields(Plan* p, uint32_t count, const SlotCensus& c) {
  using namespace datafile;
  const FileHeader& b = p->before;
  FileHeader& a = p->after;
  if (b.lastRecord < c.highestLive || b.lastRecord > count) {
    a.lastRecord = c.highestLive;
    p->changes.push_back("last record " + u(b.lastRecord) + " -> " + u(c.highestLive));
  }
  const bool firstWrong =
      p->live > 0 ? b.firstRecord == 0 || b.firstRecord > c.lowestLive : b.firstRecord > count;
  if (firstWrong) {
    a.firstRecord = c.lowestLive;
    p->changes.push_back("first record " + u(b.firstRecord) + " -> " + u(c.lowestLive));
  }
  if (b.busyWord != 0) {
    a.busyWord = 0;
    p->changes.push_back("busy word " + u(b.busyWord) + " -> 0");
  }
  if ((b.attributes & kAttrLocked) != 0) {
    a.attributes = static_cast<uint16_t>(b.attributes & ~kAttrLocked);
    p->changes.push_back("locked bit cleared (attributes " + hex(b.attributes, 4) + " -> " +
                         hex(a.attributes, 4) + ")");
  }
  if ((a.attributes & kAttrRefused) != 0) {
    const uint16_t was = a.attributes;
    a.attributes = static_cast<uint16_t>(a.attributes & ~kAttrRefused);
    p->changes.push_back(
        "refused bit cleared: it makes every opening refuse the file, and the "
        "engine never sets it (attributes " +
        hex(was, 4) + " -> " + hex(a.attributes, 4) + ")");
  }
}

// A memo file that is missing: made anew, empty, when no live record has a
// memo in it; otherwise the records' texts are only in a backup.
bool planMissingMemo(const std::string& memoPath, Plan* p, const Slots& slots, uint32_t count,
                     std::string* why) {
  uint32_t withMemo = 0;
  for (uint32_t n = 1; n <= count; ++n)
    if (!markedDeleted(slots.status[n - 1]) && slots.link[n - 1] != 0) ++withMemo;
  const std::string name = datafile::lastComponent(memoPath);
  if (withMemo > 0) {
    *why = "its memo file " + name + " is missing, and " + u(withMemo) +
           (withMemo == 1 ? " live record has its memo" : " live records have their memos") +
           " there; put " + name + " back from a backup";
    return false;
  }
  p->memoPath = memoPath;
  p->createMemo = true;
  p->changes.push_back("memo file " + name +
                       " made anew, empty: it is missing, and no live record has a memo");
  return true;
}

// Memo chains that leave the memo file or come back on themselves: the
// record keeps its fields and loses the memo.  False when the memo file
// cannot be opened or read.
bool planMemoLinks(const std::string& path, Plan* p, Slots& slots, uint32_t count,
                   std::string* why) {
  using namespace datafile;
  MemoReader memo;
  const std::string memoPath = resolveOnDisk(replaceExtension(path, ".MEM"));
  if (!env().exists(memoPath)) return planMissingMemo(memoPath, p, slots, count, why);
  if (!memo.open(memoPath, why, true)) {
    *why = "its memo file " + lastComponent(memo.path()) + ": " + *why;
    return false;
  }
  p->memoPath = memoPath;
  if (!memo.headerSound()) {
    p->memoHeader = MemoHeader{kMemoSignature, memo.header().freeHead};
    p->changes.push_back(lastComponent(memoPath) + ": its header " +
                         (memo.fileSize() < kMemoHeaderSize
                              ? std::string("is cut short")
                              : "has the signature " + hex(memo.header().signature, 4)) +
                         "; a memo file's header is written in its place");
  }
  const uint32_t blocks = memo.blocks();
  std::vector<uint32_t> passedBy(size_t{blocks} + 1, 0);  // the record whose chain passed
  for (uint32_t n = 1; n <= count; ++n) {
    const uint32_t link = slots.link[n - 1];
    if (markedDeleted(slots.status[n - 1]) || link == 0) continue;
    std::string broken;
    for (uint32_t b = link; b != 0 && broken.empty();) {
      if (b > blocks) {
        broken = b == link ? " lies beyond the memo file (" + u(blocks) + " blocks)"
                           : ": its memo chain leaves the memo file at block " + u(b) + " (" +
                                 u(blocks) + " blocks)";
      } else if (passedBy[b] == n) {
        broken = ": its memo chain comes back to block " + u(b);
      } else {
        passedBy[b] = n;
        const uint8_t* block = memo.block(b, why);
        if (block == nullptr) {
          *why = "its memo file " + lastComponent(memo.path()) + ": " + *why;
          return false;
        }
        b = decodeMemoBlock(block).link;
      }
    }
    if (broken.empty()) continue;
    p->changes.push_back("record " + u(n) + ": memo link " + u(link) + broken +
                         (broken[0] == ':' ? "; the link is cleared" : " and is cleared"));
    slots.link[n - 1] = 0;
    p->prefixes[n] = {slots.status[n - 1], 0};
  }
  // The free chain: one that leaves the file, comes back on itself or runs
  // into a record's memo would hand out blocks that hold text, or none.
  // Cut at its head, its blocks are no longer reused; no text is lost.
  const uint32_t freeHead = p->memoHeader ? p->memoHeader->freeHead : memo.header().freeHead;
  std::vector<bool> free(size_t{blocks} + 1, false);
  std::string broken;
  for (uint32_t b = freeHead; b != 0 && broken.empty();) {
    if (b > blocks)
      broken = "leaves the memo file at block " + u(b);
    else if (free[b])
      broken = "comes back to block " + u(b);
    else if (passedBy[b] != 0)
      broken = "runs into the memo of record " + u(passedBy[b]) + " at block " + u(b);
    if (!broken.empty()) break;
    free[b] = true;
    const uint8_t* block = memo.block(b, why);
    if (block == nullptr) {
      *why = "its memo file " + lastComponent(memo.path()) + ": " + *why;
      return false;
    }
    b = decodeMemoBlock(block).link;
  }
  if (!broken.empty()) {
    p->memoHeader = MemoHeader{kMemoSignature, 0};
    p->changes.push_back(lastComponent(memoPath) + ": free head " + u(freeHead) +
                         " -> 0: the free chain " + broken + "; its blocks are no longer reused");
  }
  return true;
}

// True when the text fields of every live slot hold text: no byte below a
// blank but zero.  Enciphered records would show such bytes in nearly
// every record.
bool recordsReadAsText(FileHandle h, const Plan& p, const Slots& slots, uint32_t count,
                       const datafile::FileDeclaration& layout, std::string* why) {
  const uint64_t length = p.after.recordLength;
  const uint64_t perPiece = std::max<uint64_t>(1, kPieceBytes / length);
  std::vector<uint8_t> piece;
  for (uint64_t first = 0; first < count; first += perPiece) {
    const uint64_t n = std::min<uint64_t>(perPiece, count - first);
    piece.resize(static_cast<size_t>(n * length));
    if (!readAll(h, p.after.dataOffset + first * length, piece.data(), piece.size(), why))
      return false;
    for (uint64_t i = 0; i < n; ++i) {
      if (markedDeleted(slots.status[first + i])) continue;
      const uint8_t* data = &piece[i * length] + datafile::kRecordPrefixSize;
      for (const datafile::FieldDeclaration& f : layout.fields) {
        if (f.type != datafile::FieldType::kString ||
            size_t{f.offset} + f.length + datafile::kRecordPrefixSize > length)
          continue;
        for (size_t b = 0; b < f.length; ++b)
          if (data[f.offset + b] != 0 && data[f.offset + b] < 0x20) return false;
      }
    }
  }
  return true;
}

// The longest memo text the live records' chains hold, in bytes up to the
// last that is not zero; chains that leave the file or come back on
// themselves count as far as they go.  False when the memo file cannot be
// read.
bool longestMemo(const std::string& memoPath, const Slots& slots, uint32_t count, size_t* longest,
                 std::string* why) {
  MemoReader memo;
  if (!memo.open(memoPath, why)) return false;
  *longest = 0;
  std::vector<uint32_t> passedBy(size_t{memo.blocks()} + 1, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    if (markedDeleted(slots.status[n - 1])) continue;
    size_t stored = 0;
    for (uint32_t b = slots.link[n - 1]; b != 0 && b <= memo.blocks() && passedBy[b] != n;) {
      passedBy[b] = n;
      const uint8_t* block = memo.block(b, why);
      if (block == nullptr) return false;
      const uint32_t next = datafile::decodeMemoBlock(block).link;
      stored += next != 0 ? datafile::kMemoTextPerBlock : datafile::memoBlockTextLength(block);
      b = next;
    }
    *longest = std::max(*longest, stored);
  }
  return true;
}

// The attribute bits and the memo length that hvconv compares with the
// layout it made the file with.  The protected-header and enciphered-records
// bits are cleared where the file shows them wrong (descriptors and records
// in plain text); the memo and reclaim bits and the memo length are set to
// the program's layout the file matches, the memo length only when no memo
// the memo file holds is longer.  False with `why` when the memo file
// contradicts the program's memo length.
bool planAttributes(FileHandle h, const std::string& path, Plan* p, const Slots& slots,
                    uint32_t count, std::string* why) {
  using namespace datafile;
  FileHeader& a = p->after;
  FileDeclaration layout;
  if (declarationOfHeader(a, p->descriptors.data(), p->descriptors.size(), &layout) != 0)
    return true;  // the descriptors are not wholly there: nothing to weigh
  auto setBit = [&](uint16_t bit, bool on, const std::string& because) {
    const uint16_t was = a.attributes;
    a.attributes = static_cast<uint16_t>(on ? a.attributes | bit : a.attributes & ~bit);
    p->changes.push_back(because + " (attributes " + hex(was, 4) + " -> " + hex(a.attributes, 4) +
                         ")");
  };
  if ((a.attributes & kAttrProtectedHeader) != 0 && p->descriptorsRead)
    setBit(kAttrProtectedHeader, false,
           "protected-header attribute cleared: the header and the descriptors read as plain "
           "text (field and key names, key parts that match the fields), so they are not "
           "enciphered");
  if ((a.attributes & kAttrEncipheredRecords) != 0) {
    if (!recordsReadAsText(h, *p, slots, count, layout, why)) {
      if (!why->empty()) return false;
    } else {
      setBit(kAttrEncipheredRecords, false,
             "enciphered-records attribute cleared: the text fields of every live record hold "
             "plain text");
    }
  }
  const ProgramLayout program = programLayoutOf(a, layout);
  if (!program) return true;
  const FileDeclaration& d = *program.declaration;
  const std::string memoPath = resolveOnDisk(replaceExtension(path, ".MEM"));
  if (d.hasMemo() && (a.attributes & kAttrMemo) == 0 && env().exists(memoPath))
    setBit(kAttrMemo, true,
           "memo attribute set: " + program.words + " has a memo, and " + lastComponent(memoPath) +
               " is there");
  if (!d.hasMemo() && (a.attributes & kAttrMemo) != 0)
    setBit(kAttrMemo, false, "memo attribute cleared: " + program.words + " has no memo");
  if (!d.hasMemo()) {
    // Without a memo in the layout no link of a live record leads to one:
    // the link is damage, and hvconv's reading has no use for it.
    for (uint32_t n = 1; n <= count; ++n) {
      if (markedDeleted(slots.status[n - 1]) || slots.link[n - 1] == 0) continue;
      p->changes.push_back("record " + u(n) + ": memo link " + u(slots.link[n - 1]) + ", but " +
                           program.words + " has no memo; the link is cleared");
      p->prefixes[n] = {slots.status[n - 1], 0};
    }
  }
  if ((a.attributes & kAttrReclaim) != (d.attributes & kAttrReclaim))
    setBit(kAttrReclaim, (d.attributes & kAttrReclaim) != 0,
           std::string("reclaim attribute ") +
               ((d.attributes & kAttrReclaim) != 0 ? "set" : "cleared") + ": as in " +
               program.words);
  if (d.hasMemo() && (a.attributes & kAttrMemo) != 0 && a.memoLength != d.memoLength) {
    size_t longest = 0;
    if (!longestMemo(memoPath, slots, count, &longest, why)) {
      *why = "its memo length " + u(a.memoLength) + " is not that of " + program.words + " (" +
             u(d.memoLength) + "), and its memo file " + lastComponent(memoPath) +
             " cannot be read to tell: " + *why;
      return false;
    }
    if (longest > d.memoLength) {
      *why = "its memo length " + u(a.memoLength) + " is not that of " + program.words + " (" +
             u(d.memoLength) + "), but its memo file holds a memo of " + u(longest) +
             " bytes, longer than either";
      return false;
    }
    p->changes.push_back("memo length " + u(a.memoLength) + " -> " + u(d.memoLength) + ": " +
                         program.words + " has memos of " + u(d.memoLength) +
                         " bytes, and the longest memo " + lastComponent(memoPath) + " holds (" +
                         u(longest) + " bytes) fits it");
    a.memoLength = d.memoLength;
  }
  return true;
}

Planned planRepair(FileHandle h, const std::string& path, TrailingSlots trailing, Plan* p,
                   std::string* why) {
  if (!readHeader(h, p, why) || !planSlotLayout(h, p, why)) return Planned::kFailed;
  Slots slots;
  if (!readSlots(h, p->after.dataOffset, p->after.recordLength, p->fileSize, &slots, why))
    return Planned::kFailed;

  // The record count.
  uint32_t count = p->before.recordCount;
  if (count > slots.count()) {
    planShortFile(p, slots.count(), &count);
  } else {
    const Planned planned = planTrailingSlots(p, slots, trailing, &count, why);
    if (planned != Planned::kPlan) return planned;
  }
  p->after.recordCount = count;

  const SlotCensus census = takeCensus(slots, count, p);
  planDeletedChain(p, slots, count, census.deleted);
  planHeaderFields(p, count, census);
  why->clear();
  if (!planAttributes(h, path, p, slots, count, why)) return Planned::kFailed;
  if ((p->after.attributes & datafile::kAttrMemo) != 0 &&
      !planMemoLinks(path, p, slots, count, why))
    return Planned::kFailed;
  return Planned::kPlan;
}

// What hvconv's opening would still refuse in the file as the plan leaves
// it, in verify's words: a departure from the program's layout that repair
// does not mend (a key's length or flags, the key count, an attribute the
// file does not show wrong).
std::vector<std::string> departuresLeft(const Plan& p) {
  datafile::FileDeclaration layout;
  if (declarationOfHeader(p.after, p.descriptors.data(), p.descriptors.size(), &layout) != 0)
    return {};
  std::vector<std::string> left;
  for (const LayoutDeparture& d : departuresFrom(p.after, layout, programLayoutOf(p.after, layout)))
    left.push_back(
        d.text + " (hvconv refuses the file: " +
        (d.what == Departure::kKey ? "INVALID KEY DECLARATION" : "INVALID RECORD DECLARATION") +
        ")");
  return left;
}

// Slot prefixes first, then the cut, then the header in one write; then the
// file is committed.
// The memo file's header, or the memo file made anew, committed.
bool applyMemoPlan(const Plan& p, std::string* why) {
  if (!p.createMemo && !p.memoHeader) return true;
  FileHandle m = platform::kNoHandle;
  int rc = p.createMemo ? env().create(p.memoPath, &m)
                        : env().open(p.memoPath, platform::Access::ReadWrite,
                                     platform::Sharing::Exclusive, &m);
  if (rc != 0) {
    *why = datafile::lastComponent(p.memoPath) + " cannot be opened for writing: " + errorWords(rc);
    return false;
  }
  uint8_t header[datafile::kMemoHeaderSize];
  datafile::encodeMemoHeader(p.memoHeader.value_or(datafile::MemoHeader{}), header);
  bool ok = writeAll(m, 0, header, sizeof header, why);
  if (ok && (rc = env().commit(m)) != 0) {
    *why = "committing " + datafile::lastComponent(p.memoPath) + " failed: " + errorWords(rc);
    ok = false;
  }
  (void)env().close(m);
  return ok;
}

bool applyPlan(FileHandle h, const Plan& p, std::string* why) {
  if (!applyMemoPlan(p, why)) return false;
  for (const auto& [n, prefix] : p.prefixes) {
    uint8_t bytes[datafile::kRecordPrefixSize];
    datafile::encodeRecordPrefix(prefix, bytes);
    const uint64_t at = p.after.dataOffset + uint64_t{n - 1} * p.after.recordLength;
    if (!writeAll(h, at, bytes, sizeof bytes, why)) return false;
  }
  if (p.cutAt) {
    const int rc = env().truncate(h, *p.cutAt);
    if (rc != 0) {
      *why = "cutting the file failed: " + errorWords(rc);
      return false;
    }
  }
  uint8_t header[datafile::kFileHeaderSize];
  datafile::encodeFileHeader(p.after, header);
  if (!writeAll(h, 0, header, sizeof header, why)) return false;
  const int rc = env().commit(h);
  if (rc != 0) {
    *why = "committing the file to disk failed: " + errorWords(rc);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The backup.

// True for the name of a companion of the data file named `dataName`: the
// same base name with the extension MEM, or K or I and two digits or
// letters, in any letter case.
// True for the extension (without its dot, in any letter case) of a key or
// index file: K or I and two digits or letters.
bool keyFileExtension(const std::string& extension) {
  const std::string e = runtime::toUpper(extension);
  return e.size() == 3 && (e[0] == 'K' || e[0] == 'I') &&
         std::isalnum(static_cast<unsigned char>(e[1])) &&
         std::isalnum(static_cast<unsigned char>(e[2]));
}

bool companionName(const std::string& name, const std::string& dataName) {
  const std::string base = dataName.substr(0, dataName.find('.'));
  const size_t dot = name.find('.');
  if (dot == std::string::npos || !platform::sameNameIgnoringCase(name.substr(0, dot), base))
    return false;
  const std::string ext = name.substr(dot + 1);
  return runtime::toUpper(ext) == "MEM" || keyFileExtension(ext);
}

struct Backup {
  std::string folder;
  bool folderMade = false;
  std::vector<std::string> names;   // as copied, the data file first
  std::vector<std::string> copies;  // the copies' paths made so far
};

// A new folder beside the data file, named by the clock; an existing empty
// folder of that name is taken, anything else gets the next suffix.
bool makeBackupFolder(const std::string& dir, Backup* b, std::string* why) {
  const platform::LocalTime t = env().localTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "hvdat-backup-%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  for (int suffix = 1; suffix < 100; ++suffix) {
    const std::string folder =
        dir + (dir == "/" ? "" : "/") + stamp + (suffix == 1 ? "" : "-" + u(suffix));
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) {
      b->folder = folder;
      b->folderMade = true;
      return true;
    }
    if (ec) {
      *why = "the folder " + folder + " cannot be made: " + ec.message();
      return false;
    }
    std::vector<std::string> entries;
    if (env().isDirectory(folder) && env().listDirectory(folder, &entries) == 0 &&
        entries.empty()) {
      b->folder = folder;
      return true;
    }
  }
  *why = "every backup folder name of this second is taken";
  return false;
}

// Copies the file open under `from` to `to`, commits the copy and compares
// it with the original byte for byte (platform/file_copy.h).
bool copyAndCompare(FileHandle from, const std::string& to, Backup* b, std::string* why) {
  const platform::CopyOutcome copied = platform::copyFileChecked(from, to);
  if (copied.copyMade) b->copies.push_back(to);
  if (!copied.ok()) *why = platform::copyFailureText(copied, errorWords);
  return copied.ok();
}

// Removes what a failed backup made.
void dropBackup(const Backup& b) {
  for (const std::string& copy : b.copies) (void)env().remove(copy);
  std::error_code ec;
  if (b.folderMade) std::filesystem::remove(b.folder, ec);  // only when empty
}

// Copies the data file (open under `data`) and its companions into a new
// backup folder beside it.
bool makeBackup(const std::string& path, FileHandle data, Backup* b, std::string* why) {
  const std::string dir = folderOf(path);
  const std::string dataName = datafile::lastComponent(path);
  std::vector<std::string> entries;
  int rc = env().listDirectory(dir, &entries);
  if (rc != 0) {
    *why = "the folder " + dir + " cannot be listed: " + errorWords(rc);
    return false;
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> companions;
  for (const std::string& name : entries)
    if (name != dataName && companionName(name, dataName) && !env().isDirectory(dir + "/" + name))
      companions.push_back(name);
  if (!makeBackupFolder(dir, b, why)) return false;

  b->names.push_back(dataName);
  if (!copyAndCompare(data, b->folder + "/" + dataName, b, why)) {
    *why = dataName + ": " + *why;
    return false;
  }
  for (const std::string& name : companions) {
    FileHandle h = platform::kNoHandle;
    rc = env().open(dir + "/" + name, platform::Access::ReadOnly, platform::Sharing::Shared, &h);
    if (rc != 0) {
      *why = name + ": it cannot be opened: " + errorWords(rc);
      return false;
    }
    const bool copied = copyAndCompare(h, b->folder + "/" + name, b, why);
    (void)env().close(h);
    if (!copied) {
      *why = name + ": " + *why;
      return false;
    }
    b->names.push_back(name);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The key files.

constexpr int kBuildDuplicates = 40;
constexpr int kBuildRefused = 1;

// A failure the engine handed back, in hvdat's words: the report's error
// line ("ERROR IN BUILD: ERROR CODE:5 ACCESS DENIED") and what caused it, a
// full disk with the file it kept from being written or the system error of
// the call that failed.
std::string failureWords(const runtime::Failure& f) {
  runtime::Failure line = f;
  line.note.clear();
  std::string text = runtime::failureText(line, "");
  if (!f.diskFullFile.empty())
    text += "; the disk is full (or a file reached the size limit) while " + f.diskFullFile +
            " was written";
  else if (f.systemError != 0)
    text += "; system error " + std::to_string(f.systemError);
  return text;
}

// Builds the key files of the data file at `path` with the layout of its
// own header and descriptors, and closes it.  The engine takes the data
// file by its last component and forms the key files' names from it, so
// the build is made from the file's own folder; the folder hvdat was
// started in is taken back afterwards.  Returns 0, kBuildDuplicates (built,
// with repeated values of a key that allows none listed in the duplicate
// report), or kBuildRefused with what is wrong said on `err`.
int buildKeysHere(const std::string& path, std::FILE* err) {
  auto say = [&](const std::string& text) {
    std::fprintf(err, "hvdat repair: %s: building the key files: %s\n", path.c_str(),
                 text.c_str());
    return kBuildRefused;
  };
  std::error_code ec;
  const std::filesystem::path started = std::filesystem::current_path(ec);
  if (!ec) std::filesystem::current_path(folderOf(path), ec);
  if (ec) return say("its folder cannot be entered: " + ec.message());
  datafile::FileDeclaration decl;
  const int layout = declarationOfFile(path, &decl);
  int rc = 0;
  runtime::Failure failed;
  if (layout == 0) {
    decl.diskNameConstant = datafile::lastComponent(path);
    failed = datafile::tryBuildKeys(decl, &rc);
    for (size_t i = 0; i < decl.keys.size() && !failed; ++i) {
      if (!decl.keys[i].isIndex()) continue;
      const std::string index =
          datafile::resolveOnDisk(datafile::keyFilePath(path, static_cast<unsigned>(i + 1), true));
      if (!env().exists(index)) continue;
      int one = 0;
      failed = datafile::tryBuildKey(decl, i, &one);
      if (rc == 0) rc = one;
    }
    // The data file stays open after the build, and after a failure of it.
    int closed = 0;
    runtime::Failure closing = datafile::tryCloseDataFile(decl, &closed);
    if (!failed) failed = std::move(closing);
  }
  std::filesystem::current_path(started, ec);
  if (layout != 0) return say("its layout cannot be read: " + errorWords(layout));
  if (failed) return say(failureWords(failed));
  return rc == runtime::kDuplicateKey ? kBuildDuplicates : 0;
}

// The names of the key files the build writes.
std::vector<std::string> keyFileNames(const std::string& path) {
  std::vector<std::string> names;
  datafile::FileDeclaration decl;
  if (declarationOfFile(path, &decl) != 0) return names;
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    const bool index = decl.keys[i].isIndex();
    const std::string file =
        datafile::resolveOnDisk(datafile::keyFilePath(path, static_cast<unsigned>(i + 1), index));
    if (!index || env().exists(file)) names.push_back(datafile::lastComponent(file));
  }
  return names;
}

// True for the path of a key or index file: an extension of K or I and two
// digits or letters.
bool isKeyFilePath(const std::string& path) {
  return keyFileExtension(datafile::extensionOf(datafile::lastComponent(path)));
}

}  // namespace

int repairDataFile(const std::string& name, const RepairChoices& choices, std::FILE* out,
                   std::FILE* err) {
  const std::string path = dataFileOnDisk(name);
  auto refuse = [&](const std::string& text) {
    std::fprintf(err, "hvdat repair: %s: %s\n", path.c_str(), text.c_str());
    return 1;
  };
  if (!env().exists(path) || env().isDirectory(path)) return refuse("there is no such data file");
  // The key files are built by the engine, which names the file by its last
  // component.
  const std::string last = datafile::trimmedName(datafile::lastComponent(path));
  if (!datafile::validDiskName(last) || datafile::reservedExtension(datafile::extensionOf(last)))
    return refuse("the name is not one a data file can have; nothing was changed");

  // Key values are formed, and the files judged, with the tables hvconv run
  // in the file's folder would use.
  (void)useOptionsFileOf(folderOf(path));
  // What verify finds in the files as they stand: any finding in a key file
  // has them all built again, and with nothing to mend the findings are
  // what is beyond repair.
  std::vector<Finding> asTheyStand;
  verifyDataFile(path, &asTheyStand);
  std::vector<std::string> keyFindings;
  for (const Finding& f : asTheyStand)
    if (isKeyFilePath(f.file))
      keyFindings.push_back(datafile::lastComponent(f.file) + ": " + f.text);
  // Findings repair cannot mend: said, and the files are left as they are.
  auto beyondRepair = [&](const std::vector<std::string>& what) {
    for (const std::string& text : what) std::fprintf(err, "hvdat repair: %s\n", text.c_str());
    return refuse(
        "nothing was changed; what is wrong is beyond what repair mends: restore the "
        "file from a backup");
  };

  FileHandle h = platform::kNoHandle;
  const platform::Access access =
      choices.dryRun ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  const platform::Sharing sharing =
      choices.dryRun ? platform::Sharing::Shared : platform::Sharing::Exclusive;
  int rc = env().open(path, access, sharing, &h);
  if (rc != 0)
    return refuse(std::string(choices.dryRun ? "it cannot be opened: "
                                             : "it cannot be opened for writing: ") +
                  errorWords(rc) + "; nothing was changed");

  Plan plan;
  std::string why;
  const Planned planned = planRepair(h, path, choices.trailing, &plan, &why);
  if (planned != Planned::kPlan) {
    (void)env().close(h);
    return refuse(planned == Planned::kFailed ? why + "; nothing was changed" : why);
  }
  // A departure the plan leaves would have verify find it after the repair
  // too: the files are left as they are instead.
  const std::vector<std::string> departures = departuresLeft(plan);
  if (!departures.empty()) {
    (void)env().close(h);
    std::vector<std::string> lines;
    for (const std::string& text : departures) lines.push_back(path + ": cannot mend: " + text);
    return beyondRepair(lines);
  }
  plan.buildKeys = !plan.changes.empty() || !keyFindings.empty();
  // With the header changed every key file is built again anyway, and what
  // they showed under the header as it was says nothing.
  if (!plan.changes.empty()) keyFindings.clear();
  for (const std::string& note : plan.notes) std::fprintf(out, "%s\n", note.c_str());
  if (!plan.buildKeys) {
    (void)env().close(h);
    // Nothing the repair mends is wrong; anything verify found is beyond it
    // (in the folder's profile file, its databases' names too).
    std::vector<Finding> left = asTheyStand;
    verifyProfileOf(path, &left);
    if (!left.empty()) {
      std::vector<std::string> lines;
      for (const Finding& f : left) lines.push_back(f.file + ": cannot mend: " + f.text);
      return beyondRepair(lines);
    }
    std::fprintf(out, "%s: nothing to repair (%s, %u live, %u deleted); no backup made\n",
                 path.c_str(), slotsText(plan.after.recordCount).c_str(), plan.live, plan.deleted);
    return 0;
  }
  const std::vector<std::string> keyNames = keyFileNames(path);
  if (choices.dryRun) {
    (void)env().close(h);
    std::fprintf(out, "%s: a repair would change (nothing is written with --dry-run):\n",
                 path.c_str());
    for (const std::string& change : plan.changes) std::fprintf(out, "  %s\n", change.c_str());
    for (const std::string& finding : keyFindings) std::fprintf(out, "  %s\n", finding.c_str());
    std::fprintf(out, "  key files built again: %s\n", joined(keyNames).c_str());
    return 0;
  }

  Backup backup;
  if (!makeBackup(path, h, &backup, &why)) {
    dropBackup(backup);
    (void)env().close(h);
    return refuse("the backup failed: " + why + "; nothing was changed");
  }
  std::fprintf(out, "%s: backup of %s in %s/ (each copy compared with its original)\n",
               path.c_str(), joined(backup.names).c_str(), backup.folder.c_str());
  for (const std::string& change : plan.changes) std::fprintf(out, "  %s\n", change.c_str());
  for (const std::string& finding : keyFindings) std::fprintf(out, "  %s\n", finding.c_str());

  const bool applied = plan.changes.empty() || applyPlan(h, plan, &why);
  (void)env().close(h);
  if (!applied)
    return refuse("writing the repair failed: " + why + "; " + backup.folder +
                  "/ holds the files as they were");

  const int built = buildKeysHere(path, err);
  if (built != 0 && built != kBuildDuplicates) {
    // What verify finds in the data file itself says why.
    std::vector<Finding> left;
    verifyDataFile(path, &left);
    for (const Finding& f : left)
      if (!isKeyFilePath(f.file))
        std::fprintf(err, "hvdat repair: %s: still: %s\n", f.file.c_str(), f.text.c_str());
    return refuse(std::string("building the key files failed") +
                  (plan.changes.empty() ? "" : " (the header is repaired)") + "; " + backup.folder +
                  "/ holds the files as they were");
  }
  std::fprintf(out, "  key files built: %s\n", joined(keyFileNames(path)).c_str());
  if (built == kBuildDuplicates)
    std::fprintf(out,
                 "  records repeat values of a key that allows no repeats; they keep their "
                 "entries and are listed in %s\n",
                 datafile::lastComponent(datafile::replaceExtension(path, ".BLD")).c_str());

  // The file as the repair left it, judged as verify judges it: a repair
  // that leaves anything for verify to find has not mended the file.
  std::vector<Finding> left;
  verifyDataFile(path, &left);
  verifyProfileOf(path, &left);
  for (const Finding& f : left)
    std::fprintf(err, "hvdat repair: %s: still: %s\n", f.file.c_str(), f.text.c_str());
  if (!left.empty())
    return refuse("not wholly repaired; " + backup.folder + "/ holds the files as they were");
  datafile::SlotSurvey survey;
  rc = datafile::surveyFile(path, &survey);
  if (rc != 0) return refuse("the repaired file cannot be surveyed: " + errorWords(rc));
  std::fprintf(out, "%s: repaired: %s, %u live, %u deleted\n", path.c_str(),
               slotsText(survey.header.recordCount).c_str(), survey.liveSlots, survey.deletedSlots);
  return 0;
}

}  // namespace hv::tools
