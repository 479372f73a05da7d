/*
 * Lists the live records of one data file as text, with the field layout decoded from the file
 * itself. listDataFile opens the data file and its memo file, prints the counts, then walks the
 * slots in pieces and hands each live one to listRecord. A memo that fails sets the result to 1
 * and the listing goes on, while a failed slot read or a failed write of the output ends it with
 * 1.
 */
#include "tools/file_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "datafile/file_format.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/record_reading.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

constexpr RecordCommand kList{"list", "listed"};

std::string trimmed(std::string s) {
  // Only blanks at the end go. For an all-blank text find_last_not_of gives npos, and npos + 1 is
  // 0, so the whole text is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// What the header marks that would make a program of the system wait for
// the file: said, and the file listed as it stands.
void sayMarks(const DataFileReader& file, std::FILE* err) {
  const datafile::FileHeader& h = file.header();
  if (h.busyWord != 0)
    std::fprintf(err,
                 "hvdat list: %s: the header's busy word is %u: a program may be writing it, or "
                 "one ended half-way; listed as it stands\n",
                 file.path().c_str(), h.busyWord);
  if ((h.attributes & datafile::kAttrLocked) != 0)
    std::fprintf(err,
                 "hvdat list: %s: the header's locked bit is set: a program may hold the file "
                 "locked, or one ended without unlocking it; listed as it stands\n",
                 file.path().c_str());
}

// One record: its number, each field by name, its memo text last.
void listRecord(const datafile::FileDeclaration& layout, size_t dataLength, uint32_t n,
                const uint8_t* data, const std::string* memo, std::FILE* out) {
  std::fprintf(out, "\nrecord %u\n", n);
  for (const auto& f : layout.fields) {
    // A damaged descriptor may place a field beyond the record.
    if (size_t{f.offset} + f.length > dataLength) {
      std::fprintf(out, "  %-14s (offset %u, length %u: beyond the record of %zu bytes)\n",
                   f.name.c_str(), f.offset, f.length, dataLength);
      continue;
    }
    const uint8_t* p = data + f.offset;
    // A four-byte long is shown as a signed number. All else, a long of another length included,
    // is shown as text without its trailing blanks.
    if (f.type == datafile::FieldType::kLong && f.length == 4)
      std::fprintf(out, "  %-14s %d\n", f.name.c_str(), decodeI32(p));
    else
      std::fprintf(out, "  %-14s \"%s\"\n", f.name.c_str(),
                   trimmed(decodeText(p, f.length)).c_str());
  }
  // A null memo means none was read; a memo of nothing but blanks is left out as well.
  if (memo != nullptr && !trimmed(*memo).empty())
    std::fprintf(out, "  %-14s \"%s\"\n", trimmed(layout.memoName).c_str(), trimmed(*memo).c_str());
}

}  // namespace

int listDataFile(const std::string& name, long limit, std::FILE* out, std::FILE* err) {
  if (err == nullptr) err = out;
  const std::string path = dataFileOnDisk(name);
  DataFileReader file;
  if (!openRecordFile(kList, path, &file, err)) return 1;
  sayMarks(file, err);
  int result = 0;
  MemoReader memo;
  // A failure here is remembered in the result but does not stop the records from being listed.
  if (!openMemoFileOf(kList, file, &memo, err)) result = 1;

  const datafile::FileHeader& h = file.header();
  const datafile::FileDeclaration& layout = file.layout();
  std::fprintf(out, "%s: prefix %s, %zu fields, %zu keys, record length %u\n", path.c_str(),
               layout.prefix.c_str(), layout.fields.size(), layout.keys.size(), h.recordLength);
  std::fprintf(out, "records %u, deleted slots %u, live records %u\n", h.recordCount,
               h.deletedCount, h.liveRecords());

  // The slots are read a piece at a time, so that a limit reads no further
  // than the records it shows.
  const uint32_t last = file.readableSlots();
  // At least one slot per piece, or the loop would not advance when a record is longer than a
  // piece.
  const uint32_t perPiece =
      static_cast<uint32_t>(std::max<size_t>(1, kReadPieceBytes / h.recordLength));
  std::string memoText;
  std::string why;
  long shown = 0;
  // With 600 slots per piece and 1500 slots the pieces are 1 to 600, 601 to 1200 and 1201 to 1500.
  // The counter has 64 bits because adding a piece near the top of the 32-bit range would wrap and
  // the loop would not end. A limit of 0 reads no piece.
  for (uint64_t first = 1; first <= last && (limit < 0 || shown < limit); first += perPiece) {
    const uint32_t upTo = static_cast<uint32_t>(std::min<uint64_t>(last, first + perPiece - 1));
    const bool read = file.forEachSlot(
        static_cast<uint32_t>(first), upTo,
        [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
          // The callback has no way to end the piece, so the limit is tested again here and the
          // remaining slots are passed over. Deleted slots do not count toward the limit.
          if (prefix.deleted() || (limit >= 0 && shown >= limit)) return;
          ++shown;
          // The memo first, so that its report comes before the record.
          const std::string* shownMemo = nullptr;
          if (prefix.link != 0 && memo.isOpen()) {
            size_t memoLength = 0;
            // The text goes into one buffer reused for each record, so shownMemo is good only
            // until the next memo is read.
            if (readRecordMemo(kList, memo, prefix.link, h.memoLength, n, path, err, &memoText,
                               &memoLength))
              shownMemo = &memoText;
            else
              result = 1;
          }
          listRecord(layout, file.dataLength(), n, data, shownMemo, out);
        },
        &why);
    if (!read) {
      // Pushes out the records listed so far, so that they come before the message when both
      // streams lead to the same place.
      std::fflush(out);
      std::fprintf(err, "hvdat list: %s: %s; the listing stops there\n", path.c_str(), why.c_str());
      return 1;
    }
  }
  // Buffered output may fail only when it is flushed, and ferror also catches a write that failed
  // earlier.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    std::fprintf(err, "hvdat list: %s: writing the output failed: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return result;
}

}  // namespace hv::tools
