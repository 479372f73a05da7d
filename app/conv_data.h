// CONV_DATA: the conversion driver.  For every record of the database
// profile file HVLPRO.DAT, in physical order, it converts the database's
// location file (conv_location.h), its cemetery file (CONV_CEMT,
// conv_cemt.h) and for release 2.X its remarks-name file (CONV_REM,
// conv_rem.h), and rebuilds the key files of the new cemetery and
// remarks-name files.
//
// Besides the sequence of the older release, the run guards the old data
// while it lies under the shared temporary names:
//
// Pre-flight (preflight.h).  Before the first file of a database is renamed,
// the program decides from the file headers what is to be done with each of
// the database's files and opens, read-only, every file that the
// conversion will read, with the declaration it will be read with and the
// way it will be opened: OPEN's checks with key and memo files for the old
// files that are counted and read (CL3 or CLX, CMO/CMP or CM3/CT3, RMO or
// RMT), and as key building opens them, without key files, for the files
// whose keys are only rebuilt (a 3.X remarks-name file, or the new files of
// a database converted already).  A check that fails stops the program with
// the fatal report naming the file, before anything of the database has
// moved; a wrong release choice shows here as a record length or key count
// that does not match.  An old file with the read-only attribute stops the
// program the same way (error 5), since it could not be erased once its
// records are converted.
//
// Rename guard.  After each rename to a temporary name the program looks
// for the old data file and each of its key and memo files under the own
// name.  If any is still there (the rename was refused, or stopped between
// a data file and its companions and could not be completed), the program
// stops with the fatal report naming it, before CREATE could replace it.
//
// Journal (journal.h).  The steps of a database and what a run does that
// finds the journal naming one of them:
//
//   step            what is on disk                   a run that finds it
//   kLocationMove   the location file partly or       completes the rename of
//                   wholly under LOC_TMP              the companions left
//   kLocationFill   LOC_TMP whole; the new location   CREATE replaces the
//                   file partial                      partial file, fills again
//   kLocationErase  the new location file committed;  deletes what is left of
//                   LOC_TMP partly deleted            LOC_TMP
//   kCemeteryMove   as kLocationMove for CEMTEMP[3]   as kLocationMove
//                   (and REMTEMP)
//   kCemeteryFill   as kLocationFill                  as kLocationFill
//   kCemeteryErase  as kLocationErase                 as kLocationErase
//   kBuild          every file in the new layout      removes leftover .KTP
//                                                     work files, rebuilds
//   kDone           nothing left to do                nothing
//
// A run that finds a journal first finishes the database it names, with the
// release it names (the temporary files hold data of that release), then
// goes on as usual.  Each step is entered in the journal before it begins;
// the new file holding the records of a temporary file is committed before
// the step that erases the temporary file is entered (CLC before CLX, CMT
// and RMX before CMP, CT3 and RMT).  A temporary file is never renamed over
// or deleted while the journal says it holds data not yet committed
// elsewhere.  When erasing a temporary file leaves any of its files behind,
// the program stops with the fatal report naming it: the journal still says
// kLocationErase or kCemeteryErase, and the next run deletes what is left.
//
// Without a journal (or for the databases it does not name), each part of a
// database is taken as it stands:
//   - own file in the new layout: converted already; not renamed, not
//     recreated (the location file of an earlier database of the same run,
//     or of an earlier run); its keys are still rebuilt;
//   - own file in the old layout: converted;
//   - own file missing and its temporary file present (left by the older
//     release, or by a rename whose cut-off end is completed first): the
//     temporary file is converted;
//   - own file and temporary file both present: judged by what the two hold
//     (journal_absent.h); the temporary file is left for another database,
//     or the program stops with the fatal report naming both and plain
//     words, and deletes nothing.
// Layouts are told apart by the header alone (record length and key
// count).  Before the first database of the profile, what an erase cut off
// left under a temporary name is judged; after the last one, nothing may
// remain under a temporary name (journal_absent.h).
//
// No old file is erased before the new file is shown to hold every live
// record of it: after the fill, the old file's slots are surveyed (every
// slot from 1 to the record count, read whatever the counters say) and
// their live ones counted against the records the new file holds (refused
// location duplicates counted with them).  A difference stops the program
// with the fatal report naming the old file; the journal still says the
// fill step, so a run after the file is repaired fills again.
//
// Beyond the older release: a loop over a file whose highest slot is
// deleted ends when NEXT answers 33 (it never converts a record twice);
// CONVERT_SCREEN is opened again for each database, so that every
// database shows its progress.
#pragma once

#include <string>
#include <string_view>

#include "app/journal.h"
#include "datafile/declaration.h"
#include "runtime/values/value.h"

namespace hv::app {

// The database being converted: its journal entry, whether an entry has
// been written for it, and whether it is finished from the journal of an
// interrupted run.
struct CurrentDatabase {
  JournalEntry entry;
  bool journaled = false;
  bool resuming = false;
  // What a stop would leave: the database begun and not yet done (its
  // place and description are databaseInHand()'s), and the step it is in
  // (kNone while its files are checked).  Kept whether or not
  // a journal entry is written for the step.
  bool active = false;
  JournalStep phase = JournalStep::kNone;
  std::string lastDone;  // the last database done, in words
  // The new cemetery and remarks-name files made for this database (their
  // declarations may still hold an earlier database's files until then).
  bool cemeteryMade = false;
  bool remarksMade = false;
};

void CONV_DATA();

// The operand of a field of a declared file by its name (without prefix),
// for one statement: CMT:LAST_NAME is field(files().CMT, "LAST_NAME").
runtime::Value field(datafile::FileDeclaration& file, std::string_view name);

// A field of a declared file looked up by its name once, for the loops that
// use it for every record: with
//   const FieldOperand CMT_LAST_NAME(files().CMT, "LAST_NAME");
// CMT_LAST_NAME() is the operand field(files().CMT, "LAST_NAME") gives, for
// one statement, without the search.  A name the file does not declare
// stops the program as field does.
// FieldOperand::memoOf(file) is the memo text of the file, as memoText(file)
// gives it.
class FieldOperand {
 public:
  FieldOperand(datafile::FileDeclaration& file, std::string_view name);
  static FieldOperand memoOf(datafile::FileDeclaration& file);
  runtime::Value operator()() const {
    if (memo_) return runtime::textVariable(file_->memo);
    if (type_ == datafile::FieldType::kLong) return runtime::longField(file_->buffer, offset_);
    return runtime::textField(file_->buffer, offset_, length_);
  }
  // Where the operand's bytes are now, while they are where and as long as
  // they were when the operand was made; otherwise nullptr (the operand is
  // then used as operator() gives it).
  uint8_t* bytes() const {
    if (memo_) return file_->memo.size() == length_ ? reinterpret_cast<uint8_t*>(file_->memo.data())
                                                   : nullptr;
    const datafile::RecordBuffer& b = file_->buffer;
    return offset_ <= b.size() && length_ <= b.size() - offset_ ? file_->buffer.data() + offset_
                                                                : nullptr;
  }

 private:
  explicit FieldOperand(datafile::FileDeclaration& file);
  datafile::FileDeclaration* file_;
  datafile::FieldType type_ = datafile::FieldType::kString;
  size_t offset_ = 0;
  size_t length_ = 0;
  bool memo_ = false;
};
// The memo text of a declared file (CMT:REMARKS, CLC:LOCATION_DAT).
runtime::Value memoText(datafile::FileDeclaration& file);

// The text without its trailing blanks (a description or disk name taken
// from a fixed-length field).
std::string trimmed(const std::string& text);

// True when FROM_VERSION is "2.X".
bool from2X();

// The step of the current database entered in the journal.
void enterStep(JournalStep step);

// Renames the old file `own` to the temporary name of `temporary`, or
// completes a rename that an earlier run left between the data file and its
// companions, then applies the rename guard.
void moveToTemporary(datafile::FileDeclaration& own, datafile::FileDeclaration& temporary);

// True while the database of an interrupted run's journal is finished.
bool resumingDatabase();

// Where the conversion is, as words that follow "stopped ": "at database 2
// (Township of Elm) while its cemetery file was being converted", "after
// database 1 was converted", "before any database was converted".
std::string workInHand();

// While the records of a database are converted, how far the conversion
// is ("database 2 (Township of Elm): 24000 of 96000 records converted"),
// with the database's words in `database`; empty at other times.
std::string recordsInHand(std::string* database);

// The guard before an old file may be erased: the new file `made` holds one
// record for every live slot of `old` (`refused` of them refused as
// duplicates).  Otherwise the program stops with the fatal report naming
// the old file, which stays where it is.
void requireEveryRecordCarried(datafile::FileDeclaration& old, datafile::FileDeclaration& made,
                               uint32_t refused);

// CLOSE and erase of a temporary file, completed for files an interrupted
// erase left; stops the program when any of its files remains.
void eraseTemporary(datafile::FileDeclaration& temporary);

}  // namespace hv::app
