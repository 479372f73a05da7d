// The conversion journal's layout and its reading: the small file
// "HVCONV.JNL" in the directory of a run, which says whose old data the
// temporary files hold and how far that database's conversion has come.
// The conversion writes it (app/journal.h); hvdat reads another
// installation's.
//
// The temporary names (LOC_TMP, CEMTEMP, CEMTEMP3, REMTEMP) are the same for
// every database, so a run that stops in the middle of a database leaves
// files that only the journal can attribute.  Before the first rename of a
// database the run writes and commits an entry naming the database (the
// three disk names and the description of its profile record), the release
// it is converted from and the step it has reached; the entry is rewritten
// and committed as each step begins, and the file is deleted at the end of
// the run.
//
// File layout: two slots of 4096 bytes, slot 0 at offset 0 and slot 1 at
// offset 4096 (8192 bytes in all).  Each write fills the slot that does not
// hold the newest entry and commits the file, so a write cut short by a
// power failure leaves the previous entry intact.  A slot:
//    0  4  signature "HVJ3"
//    4  u32 sequence number; the valid slot with the higher number is the
//           newest entry
//    8  u8  step (JournalStep)
//    9  3   release "2.X" or "3.X"
//   12 12   D_NAME, the cemetery file's disk name as the profile record
//           holds it
//   24 12   L_NAME, the location file's disk name
//   36 12   R_NAME, the remarks-name file's disk name
//   48 25   DESC, the database's description
//   73  u8  number of expected files that follow
//   74  u8  the parts of the cemetery steps: 1 the cemetery file, 2 the
//           remarks-name file (0 in an entry that has not reached them)
//   75  u8  1 when the database's own steps converted its location file
//           (set from the location file's erase step on), else 0
//   76  u32 the location records those steps refused as duplicates and
//           kept (0 when they did not convert it)
//   80      the expected files, one after the other:
//             u8 expectation (JournalFile::Expectation), u8 n, n bytes name,
//             u8 m, m bytes alternate name, u64 size, u32 fingerprint
//   4092 u32 check sum: FNV-1a (32 bits) of bytes 0 to 4091
// All integers are little-endian, texts blank-padded, unused bytes zero.  A
// slot whose signature or check sum is wrong is empty.  A file without a
// valid slot was cut short at its first write, before anything of its
// database was renamed, and is treated as no journal.  Journals of the
// earlier layouts are still read: "HVJ2" (as above, the files from byte 76,
// no count of refused records) and "HVJ1" (two slots of 80 bytes, bytes 0
// to 72 as above and the check sum at 76; it names no files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::layouts {

inline constexpr char kJournalFileName[] = "HVCONV.JNL";
inline constexpr size_t kJournalSlotSize = 4096;

// The steps of one database, in the order they are reached.  An entry
// names the step that has begun; everything before it is complete.
enum class JournalStep : uint8_t {
  kNone = 0,
  kLocationMove = 1,   // the location file is being renamed to LOC_TMP
  kLocationFill = 2,   // LOC_TMP holds the whole old location file; the new
                       // one is being created and filled
  kLocationErase = 3,  // the new location file is committed; LOC_TMP is
                       // being erased
  kCemeteryMove = 4,   // the cemetery file (and for 2.X the remarks-name
                       // file) is being renamed to its temporary name
  kCemeteryFill = 5,   // the temporary files hold the whole old data; the
                       // new files are being created and filled
  kCemeteryErase = 6,  // the new files are committed; the temporary files
                       // are being erased
  kBuild = 7,          // every file has the new layout; keys being rebuilt
  kDone = 8,           // the database is converted
};

// A file the step of an entry acts on, as the directory held it when the
// step began: what a run that finds the entry must find again before it
// goes on (journal_expectations.h).
struct JournalFile {
  enum class Expectation : uint8_t {
    kWhole = 1,          // there, as recorded
    kWholeOrGone = 2,    // there as recorded, or deleted (the step erases it)
    kEitherName = 3,     // there as recorded, under `name` or under `alternate`
                         // but not both (the step renames it)
    kFillingOrGone = 4,  // missing, without a valid header yet, or a data
                         // file of the new layout being filled: `size` is
                         // its record length, `fingerprint` its key count
  };
  Expectation expectation = Expectation::kWhole;
  std::string name;       // as on disk; relative to the run's directory inside it
  std::string alternate;  // kEitherName: the name the step gives it
  uint64_t size = 0;
  uint32_t fingerprint = 0;
  bool operator==(const JournalFile&) const = default;
};

struct JournalEntry {
  JournalStep step = JournalStep::kNone;
  std::string release = "   ";  // 3
  std::string D_NAME = std::string(12, ' ');
  std::string L_NAME = std::string(12, ' ');
  std::string R_NAME = std::string(12, ' ');
  std::string DESC = std::string(25, ' ');
  uint32_t sequence = 0;
  // The files the cemetery steps convert (kPartCemetery, kPartRemarks); 0
  // in an entry of the earlier layout, which converted both of a 2.X
  // database and the cemetery file of a 3.X one.
  uint8_t parts = 0;
  bool locationConverted = false;  // by this database's own steps
  uint32_t locationRefused = 0;    // location records they refused and kept
  std::vector<JournalFile> files;  // what the step expects to find
};
inline constexpr uint8_t kPartCemetery = 1;
inline constexpr uint8_t kPartRemarks = 2;

// A short description of a step for reports ("renaming the location file").
const char* journalStepText(JournalStep step);

// One slot's bytes and back; decodeJournalSlot is false for an empty slot.
// Encoding fails (false) when the files do not fit in the slot.
bool encodeJournalSlot(const JournalEntry& entry, uint8_t out[kJournalSlotSize]);
bool decodeJournalSlot(const uint8_t bytes[kJournalSlotSize], JournalEntry* entry);

// The two slots of the journal file at `path` as they are on disk (missing
// bytes read as zero): 0, with *present false when there is no such file,
// or the system error of the open or the read.
int readJournalSlotsAt(const std::string& path, uint8_t slots[2 * kJournalSlotSize], bool* present);
// The newest valid slot of the two (of the current layout or an earlier
// one), with its entry: its index, or -1 when neither holds one.
int newestJournalSlot(const uint8_t slots[2 * kJournalSlotSize], JournalEntry* entry);

// Reads the journal file at `path` (another installation's), the program
// going on whatever happens: 0 with *found true and the newest entry, 0
// with *found false when there is no file or no valid slot, or the system
// error of a refused open or read.
int readJournalAt(const std::string& path, JournalEntry* entry, bool* found);

}  // namespace hv::layouts
