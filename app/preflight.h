// What the conversion does with each part of a database, told from the
// files as they stand, and the read-only check of every file it will read
// before the first of them is renamed.
//
// A part is the location file, the cemetery file or (2.X) the remarks-name
// file, each judged on its own, since databases of a profile may share any
// of them.  Its state comes from the own-name file and the temporary file:
//   own in the new layout          kConverted (not touched again; keys of
//                                  cemetery and remarks-name files still
//                                  rebuilt)
//   own in another layout          kConvert (renamed, then converted)
//   own missing, temporary there   kConvertTemporary (the temporary file,
//                                  left by the older release, is converted)
//   own missing, temporary missing kConvert (the check finds the file missing)
//   own and temporary both there   judged by what the two hold
//                                  (journal_absent.h): left for a later
//                                  database whose file it is, or the
//                                  program stops with the fatal report and
//                                  words saying which file holds what;
//                                  nothing is deleted
// The layout is the header's record length and key count: the new location
// file has 43 and 2, the new cemetery file 173 and 8, the new remarks-name
// file 51 and 3.  The location file that CLC holds open (converted by an
// earlier database of this run, the same resolved path) is kConverted
// without a look at the disk.
//
// The check opens each file read-only (datafile::OpenAccess::kReadOnly),
// so no byte of the directory changes.  Every file is first surveyed
// slot by slot (slot_survey.h): counters that would hide live records stop
// the program before anything moves.  Old files that are counted and read
// get OPEN's checks with their key and memo files, as the record operations
// open them, and are then read through in physical order with every memo,
// as the conversion will read them: the records read must be the live slots
// the survey counted.  The files whose keys are only rebuilt are opened as
// key building opens them, without key files; a location file converted
// before is walked by the key the cemetery conversion looks names up by.
// Every failure is handed back as the fatal report naming the file would
// show it (runtime/base/failure.h): the conversion makes the report, the
// check (--check) writes it into its own report and goes on with the next
// database.  The forms that return a value have a twin that makes the
// report itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/open_file.h"
#include "datafile/slot_survey.h"
#include "layouts/header_layout.h"
#include "platform/env.h"
#include "runtime/base/failure.h"

namespace hv::app {

enum class PartState : uint8_t { kConvert, kConvertTemporary, kConverted };

struct DatabasePlan {
  PartState location = PartState::kConvert;
  PartState cemetery = PartState::kConvert;
  PartState remarks = PartState::kConvert;  // 2.X; a 3.X file is kConverted
  bool locationOpen = false;                // CLC already holds this database's location file
  // --check: the cemetery or remarks-name file is one an earlier database
  // of the profile converts (checked there, not again).
  bool cemeteryShared = false;
  bool remarksShared = false;
};

// Opens the file read-only from the start, with OPEN's checks
// (datafile::OpenAccess::kReadOnly): what the checks read, they open so.
runtime::Failure openForCheck(datafile::FileDeclaration& decl, datafile::OpenPurpose purpose);
// Reads the open file in its sequence until its end, calling `each` with
// every record read (the record in the declaration's buffers).
runtime::Failure readEachRecord(datafile::FileDeclaration& decl, const std::function<void()>& each);

// The data file's path formed from a declaration's disk name and resolved on
// disk; an invalid name fails with 45 or 66.
runtime::Failure findDataPath(datafile::FileDeclaration& decl, std::string* path);
std::string dataPathOf(datafile::FileDeclaration& decl);
// The paths of a data file and its companions as a declaration names them:
// the data file, each key file, the memo file.
runtime::Failure findFilesOf(datafile::FileDeclaration& decl, std::vector<std::string>* paths);
std::vector<std::string> filesOf(datafile::FileDeclaration& decl);
// True when a file answers to the path on disk (in any letter case).
bool fileExists(const std::string& path);
// The path as the operator would type it in the installation: without the
// current directory when it lies in it.
std::string shownPath(const std::string& path);

// The layout of a data file's header (layouts/header_layout.h).
using layouts::readLayout;

// The plan of the database whose disk names are in the program variables,
// for the release in FROM_VERSION.  `temporariesKnown` is set while a
// journal's database still owns the temporary files: temporary files are
// then not looked at (the check report uses it).
runtime::Failure tryPlanLocation(DatabasePlan* plan, bool temporariesKnown = false);
runtime::Failure tryPlanCemetery(DatabasePlan* plan, bool temporariesKnown = false);
DatabasePlan planLocation(DatabasePlan plan, bool temporariesKnown = false);
DatabasePlan planCemetery(DatabasePlan plan, bool temporariesKnown = false);

// A database in the words of the notes: "database 2 (Township of Elm)",
// "the database (Township of Elm)" for one the profile names no more.
std::string databaseWords(int place, const std::string& description);

// The database whose files are checked, for the notes that go with a fatal
// report; set by the run and by the check before each database.
struct DatabaseInHand {
  int place = 0;  // in the profile, from 1
  std::string description;
  std::string words() const { return databaseWords(place, description); }
};
DatabaseInHand& databaseInHand();

// Fails, before any file of the database is looked at, when a
// name the profile gives it cannot be a file of this directory: blank, with
// a drive letter or a directory of the older system ("C:\HV\CEM1"), or one
// of the temporary names the conversion keeps old files under.  The report
// is 45 INVALID FILENAME, with plain words saying which field of which
// database and what to do.
runtime::Failure checkProfileNames();

// Fails when any name the database's conversion acts on (own
// and temporary names of its data, key and memo files) answers to two files
// that differ only in letter case: the conversion could not tell which one
// holds the records; or when a transaction log (".LOG") lies beside one of
// its data files, which the engine would refuse to change.
runtime::Failure checkSingleNames();

// Probes a name the conversion will make a file under, replacing what is
// there (no other program's lock, writable, a regular file or nothing, in a
// directory that takes new names), as the names of the plan are probed.
runtime::Failure probeMadeFile(const std::string& path);

// Checks every file the plan will read.
runtime::Failure checkLocation(const DatabasePlan& plan);
runtime::Failure checkCemetery(const DatabasePlan& plan);

// The survey of a file the conversion reads (datafile/slot_survey.h).
//
// Where the warnings of the surveys go (the summary's list of the database,
// or the check's); null keeps none.
std::vector<std::string>*& surveyWarnings();
// Set by --check: a file marked in use is given up instead of waited for.
bool& markedFilesRefused();
// Surveys the data file of a declaration.  A contradiction that changes what the
// conversion would read fails with 36 INVALID DATA FILE, naming the file,
// and a note saying what the counter says, what the slots show and how to
// go on; warnings are added to surveyWarnings().  A file that cannot be opened, has no valid header or
// another record length or key count than the declaration's is left to
// OPEN's checks (only a mark that would make OPEN wait is taken up first).
runtime::Failure trySurveySlots(datafile::FileDeclaration& decl, datafile::SlotSurvey* survey);
datafile::SlotSurvey checkSlots(datafile::FileDeclaration& decl);
// The failure checkSlots gives, for the file at `path`, with what is wrong
// in `finding` and the way out that fits it; refuseFile makes its report.
enum class WayOut : uint8_t { kRepairHeader, kTakeOrDropTrailing, kClearMark };
runtime::Failure refusal(const std::string& path, const std::string& finding,
                         WayOut wayOut = WayOut::kRepairHeader);
[[noreturn]] void refuseFile(const std::string& path, const std::string& finding,
                             WayOut wayOut = WayOut::kRepairHeader);

}  // namespace hv::app
