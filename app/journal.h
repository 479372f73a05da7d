// The run's conversion journal (its layout and reading: layouts/journal.h):
// before the first rename of a database the run writes and commits an entry
// naming the database, the release it is converted from and the step it has
// reached; the entry is rewritten and committed as each step begins, and
// the file is deleted at the end of the run.
#pragma once

#include <string>

#include "layouts/journal.h"

namespace hv::app {

using layouts::encodeJournalSlot;
using layouts::JournalEntry;
using layouts::JournalFile;
using layouts::JournalStep;
using layouts::journalStepText;
using layouts::kJournalFileName;
using layouts::kJournalSlotSize;
using layouts::kPartCemetery;
using layouts::kPartRemarks;

// The journal's full path in the current directory.
std::string journalPath();

// Reads the journal: true with the newest entry when one is there.  A read
// the system refuses stops the program with the fatal report naming the
// journal.
bool readJournal(JournalEntry* entry);

// Writes the entry (with the next sequence number) into the other slot and
// commits it; creates the file when there is none.  First the run's
// directory (and that of every file the entry names outside it) is synced,
// so that the creates, renames and removes of the steps before are on disk
// before the entry says they are done; a new journal's directory is synced
// again after it is written, so its name is on disk before anything it
// describes moves.  A failure stops the program with the fatal report
// naming the journal: no step may begin that the journal does not know of.
void writeJournal(const JournalEntry& entry);

// Deletes the journal at the end of the run.  A failure only sets the error
// code: a journal whose newest entry says kDone asks nothing of a later run.
void removeJournal();

}  // namespace hv::app
