/*
 * Compares what a data file's header claims with the slots actually on disk, and words each
 * disagreement as a message with a severity. surveyFile opens the path and hands the handle to
 * surveySlots, which reads the header, the descriptors and then the slots, and fills a SlotSurvey.
 * contradictionsOf works from that survey alone, without touching the disk, so it must be given
 * one that surveySlots completed with 0. Nothing here writes to the file, and the caller's survey
 * is assigned only on success.
 */
#include "datafile/slot_survey.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

using platform::env;

// Slots are read in pieces of about this many bytes (whole slots).
constexpr size_t kPieceBytes = 1 << 20;

// The descriptors, read after the header, as far as the file holds them.
int walkDescriptors(platform::FileHandle h, SlotSurvey* s) {
  // A file no longer than its header gives 0 here instead of wrapping round as an unsigned
  // difference.
  const uint64_t available = s->fileSize > kFileHeaderSize ? s->fileSize - kFileHeaderSize : 0;
  // The descriptors of a declaration fit in a few kilobytes; a header that
  // claims more is walked as far as the file goes.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(available, 1 << 20));
  std::vector<uint8_t> bytes(n);
  size_t got = 0;
  if (n > 0) {
    const int rc = env().read(h, kFileHeaderSize, bytes.data(), n, &got);
    if (rc != 0) return rc;
  }
  s->descriptorsWalked = descriptorsEnd(s->header, bytes.data(), got, &s->descriptorsEnd);
  return 0;
}

// Reads the prefixes of slots first..last (all wholly in the file) and
// hands each slot's number and prefix bytes to `each`.
template <typename Each>
int readPrefixes(platform::FileHandle h, const SlotSurvey& s, uint64_t first, uint64_t last,
                 Each each) {
  // The length must not be zero, since it divides below; surveySlots has returned before this for
  // lengths under the prefix size. With first above last nothing is read and the result is 0.
  const size_t length = s.header.recordLength;
  const uint64_t perPiece = std::max<size_t>(1, kPieceBytes / length);
  std::vector<uint8_t> piece;
  for (uint64_t n = first; n <= last; n += perPiece) {
    // The final piece is cut to the slots left: at length 100 a piece is 10485 slots, so slots 1
    // to 25000 are read as 10485, 10485 and 4030.
    const uint64_t count = std::min(perPiece, last - n + 1);
    piece.resize(static_cast<size_t>(count * length));
    size_t got = 0;
    const uint64_t at = s.header.dataOffset + (n - 1) * length;
    const int rc = env().read(h, at, piece.data(), piece.size(), &got);
    if (rc != 0) return rc;
    const uint64_t whole = got / length;
    for (uint64_t i = 0; i < whole; ++i) each(static_cast<uint32_t>(n + i), &piece[i * length]);
    if (whole < count) break;  // the file changed under the survey; what is missing counts
  }
  return 0;
}

std::string u(uint64_t n) { return std::to_string(n); }

std::string slots(uint64_t n) { return u(n) + (n == 1 ? " slot" : " slots"); }

}  // namespace

int surveySlots(platform::FileHandle h, SlotSurvey* out) {
  SlotSurvey s;
  uint8_t head[kFileHeaderSize];
  size_t got = 0;
  int rc = env().read(h, 0, head, sizeof head, &got);
  if (rc != 0) return rc;
  if (!decodeFileHeader(head, got, &s.header)) return runtime::kInvalidDataFile;
  rc = env().size(h, &s.fileSize);
  if (rc != 0) return rc;
  rc = walkDescriptors(h, &s);
  if (rc != 0) return rc;
  const FileHeader& hd = s.header;
  // Too short a length leaves slotsRead unset and still returns 0, so the header findings can be
  // reported. It also keeps the divisions by the length below from dividing by zero.
  if (hd.recordLength < kRecordPrefixSize) {
    *out = s;
    return 0;
  }
  s.slotsRead = true;
  const uint64_t length = hd.recordLength;
  // A partial slot at the end is dropped by the division: data offset 200, length 50 and 430 bytes
  // give 4 whole slots. With a record count of 6, slots 1 to 4 are then read and 2 are missing.
  const uint64_t whole = s.fileSize > hd.dataOffset ? (s.fileSize - hd.dataOffset) / length : 0;
  const uint64_t counted = std::min<uint64_t>(hd.recordCount, whole);

  // Slots 1 to the record count; the links of the deleted ones are kept to
  // follow the chain afterwards.
  std::unordered_map<uint32_t, uint32_t> deletedLinks;
  uint64_t seen = 0;
  rc = readPrefixes(h, s, 1, counted, [&](uint32_t n, const uint8_t* prefix) {
    ++seen;
    const RecordPrefix p = decodeRecordPrefix(prefix);
    if (p.deleted()) {
      ++s.deletedSlots;
      deletedLinks[n] = p.link;
    } else {
      ++s.liveSlots;
      // Slots arrive in ascending order, so the last assignment is the highest.
      s.highestLive = n;
      if (n == hd.lastRecord) s.lastRecordLive = true;
    }
  });
  if (rc != 0) return rc;
  s.missingSlots = static_cast<uint32_t>(hd.recordCount - seen);

  // Whole slots after the record count.
  if (whole > hd.recordCount) {
    rc = readPrefixes(h, s, uint64_t{hd.recordCount} + 1, whole,
                      [&](uint32_t, const uint8_t* prefix) {
                        // Both bits are tested, so a zero-filled slot past the count is not taken
                        // for a live record.
                        const uint8_t status = prefix[0];
                        if ((status & kStatusNew) != 0 && (status & kStatusDeleted) == 0)
                          ++s.trailingLive;
                      });
    if (rc != 0) return rc;
  }

  // The deleted chain: from the head through the links of slots marked
  // deleted, each reached once.
  uint32_t at = hd.deletedHead;
  bool broken = false;
  while (at != 0) {
    auto it = deletedLinks.find(at);
    if (it == deletedLinks.end()) {
      broken = true;
      break;
    }
    ++s.chainLength;
    at = it->second;
    // Erasing the slot makes the walk end even on a loop: with head 3 and links 3 to 7 to 3, the
    // second arrival at 3 finds nothing and the chain is broken at length 2.
    deletedLinks.erase(it);
  }
  s.chainBroken = broken;
  s.chainLinksMarked = !broken && s.chainLength == s.deletedSlots;
  *out = s;
  return 0;
}

int surveyFile(const std::string& path, SlotSurvey* out) {
  platform::FileHandle h = platform::kNoHandle;
  int rc = env().open(path, platform::Access::ReadOnly, platform::Sharing::Shared, &h);
  if (rc != 0) return rc;
  // The handle is closed whether the survey succeeded or not, and the survey's code is the one
  // returned.
  rc = surveySlots(h, out);
  (void)env().close(h);
  return rc;
}

std::vector<Contradiction> contradictionsOf(const SlotSurvey& s) {
  std::vector<Contradiction> out;
  const FileHeader& h = s.header;
  auto add = [&](Severity severity, std::string text, bool trailing = false) {
    out.push_back({severity, trailing, std::move(text)});
  };
  if (h.busyWord != 0)
    add(Severity::kWaits, "busy word " + u(h.busyWord) +
                              " is set: the file is marked as being written by another program");
  if ((h.attributes & kAttrLocked) != 0)
    add(Severity::kWaits, "the locked bit is set: the file is marked as held by another program");
  if (s.descriptorsWalked && h.dataOffset != s.descriptorsEnd)
    add(Severity::kRefuses, "data offset " + u(h.dataOffset) +
                                " is not where the descriptors end by the header's counts, " +
                                u(s.descriptorsEnd));
  // The findings below rest on slot counts, which exist only when the slots were read.
  if (!s.slotsRead) return out;
  if (s.missingSlots > 0)
    add(Severity::kRefuses, "the file (" + u(s.fileSize) + " bytes) is too short for its " +
                                slots(h.recordCount) + ": " + u(s.missingSlots) +
                                " lie beyond its end");
  // The same condition under which SET stands at its end and GET finds no record, so live slots in
  // such a file are out of reach.
  const bool looksEmpty = h.recordCount == 0 || h.deletedCount >= h.recordCount;
  // NEXT in physical order raises end of file on reaching the last record. With last record 5 and
  // highest live slot 8, a live slot 5 ends a loop that tests EOF before 6 to 8; a deleted slot 5
  // is passed over and reading goes on, hence only a warning.
  if (looksEmpty && s.liveSlots > 0)
    add(Severity::kRefuses, "deleted count " + u(h.deletedCount) + " with record count " +
                                u(h.recordCount) + " makes the file look empty, but " +
                                u(s.liveSlots) + " of its slots are live");
  else if (h.lastRecord < s.highestLive)
    add(s.lastRecordLive ? Severity::kRefuses : Severity::kWarning,
        "last record " + u(h.lastRecord) + " is below the highest live slot, " + u(s.highestLive) +
            (s.lastRecordLive ? ": the records after it would not be read" : ""));
  if (s.trailingLive > 0)
    add(Severity::kRefuses,
        u(s.trailingLive) + " whole " + (s.trailingLive == 1 ? "slot" : "slots") +
            " after the last one (record count " + u(h.recordCount) + ") " +
            (s.trailingLive == 1 ? "holds a live record" : "hold live records"),
        true);
  if (!looksEmpty && h.deletedCount != s.deletedSlots)
    add(Severity::kWarning, "deleted count " + u(h.deletedCount) + ", but " +
                                slots(s.deletedSlots) + " marked deleted");
  // Only a warning, because adding a record reuses the chain's head only when that slot is marked
  // deleted, and otherwise takes a new slot at the end.
  if (s.chainBroken)
    add(Severity::kWarning, "the deleted chain from slot " + u(h.deletedHead) +
                                " leaves the slots marked deleted after " + slots(s.chainLength));
  else if (!s.chainLinksMarked)
    add(Severity::kWarning, "the deleted chain links " + slots(s.chainLength) + " of the " +
                                u(s.deletedSlots) + " marked deleted");
  if (h.lastRecord > h.recordCount)
    add(Severity::kWarning,
        "last record " + u(h.lastRecord) + " is above the record count " + u(h.recordCount));
  return out;
}

}  // namespace hv::datafile
