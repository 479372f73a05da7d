// The conversion journal: the small file "HVCONV.JNL" in the directory of
// the run, which says whose old data the temporary files hold and how far
// that database's conversion has come.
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
// File layout: two slots of 80 bytes, slot 0 at offset 0 and slot 1 at
// offset 80 (160 bytes in all).  Each write fills the slot that does not
// hold the newest entry and commits the file, so a write cut short by a
// power failure leaves the previous entry intact.  A slot:
//    0  4  signature "HVJ1"
//    4  u32 sequence number; the valid slot with the higher number is the
//           newest entry
//    8  u8  step (JournalStep)
//    9  3   release "2.X" or "3.X"
//   12 12   D_NAME, the cemetery file's disk name as the profile record
//           holds it
//   24 12   L_NAME, the location file's disk name
//   36 12   R_NAME, the remarks-name file's disk name
//   48 25   DESC, the database's description
//   73  3   zero
//   76 u32  check sum: FNV-1a (32 bits) of bytes 0 to 75
// All integers are little-endian, texts blank-padded.  A slot whose
// signature or check sum is wrong is empty.  A file without a valid slot was
// cut short at its first write, before anything of its database was
// renamed, and is treated as no journal.
#pragma once

#include <cstdint>
#include <string>

namespace hv::app {

inline constexpr char kJournalFileName[] = "HVCONV.JNL";
inline constexpr size_t kJournalSlotSize = 80;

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

struct JournalEntry {
  JournalStep step = JournalStep::kNone;
  std::string release = "   ";               // 3
  std::string D_NAME = std::string(12, ' ');
  std::string L_NAME = std::string(12, ' ');
  std::string R_NAME = std::string(12, ' ');
  std::string DESC = std::string(25, ' ');
  uint32_t sequence = 0;
};

// A short description of a step for reports ("renaming the location file").
const char* journalStepText(JournalStep step);

// The journal's full path in the current directory.
std::string journalPath();

// One slot's bytes and back; decodeJournalSlot is false for an empty slot.
void encodeJournalSlot(const JournalEntry& entry, uint8_t out[kJournalSlotSize]);
bool decodeJournalSlot(const uint8_t bytes[kJournalSlotSize], JournalEntry* entry);

// Reads the journal: true with the newest entry when one is there.  A read
// the system refuses stops the program with the fatal report naming the
// journal.
bool readJournal(JournalEntry* entry);

// Writes the entry (with the next sequence number) into the other slot and
// commits it; creates the file when there is none.  A failure stops the
// program with the fatal report naming the journal: no step may begin that
// the journal does not know of.
void writeJournal(const JournalEntry& entry);

// Deletes the journal at the end of the run.  A failure only sets the error
// code: a journal whose newest entry says kDone asks nothing of a later run.
void removeJournal();

}  // namespace hv::app
