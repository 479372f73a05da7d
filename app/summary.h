// What a run did, for the summary printed on standard output after a
// normal end (once the screen is given back) and for the progress lines
// written to standard error when no terminal is attached, one line as each
// database is done.
//
// Summary:
//   hvconv: converted from 2.X
//   database 1: COUNTY WEST
//     location file LOC1.DAT: 5 records, 1 refused as duplicate, kept in LOC1.DUP
//     cemetery file CEM1.DAT: 30 records
//     remarks-name file REM1.DAT: 20 records
//     duplicate report CEM1.BLD
//     warning: CEM1.DAT: deleted count 3, but 2 slots marked deleted
//   database 2: Township of Elm
//     location file LOC1.DAT: converted already
//     cemetery file CEM2.DAT: converted already, keys rebuilt
//     remarks-name file REM2.DAT: keys rebuilt
//   profile file duplicate report HVLPRO.BLD
//   hvconv: 3 databases, 50 records converted
//   hvconv: every old record is in the new files: 75 records   (--backup only)
// A 3.X remarks-name file only has its keys rebuilt ("keys rebuilt"); a
// database finished from the journal of an interrupted run says so on its
// first line ("database 2: Township of Elm (interrupted run finished)"), in
// its place in the profile, and is not listed again; one the profile names
// no more comes first ("database -: ...").
//
// Progress line (standard error):
//   hvconv: database 1 COUNTY WEST: 50 records converted
//   hvconv: database 2 Township of Elm: converted already, keys rebuilt
// Descriptions are shown without trailing blanks; file names are the data
// file names without their directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::app {

enum class PartOutcome : uint8_t { kNone, kConverted, kConvertedAlready, kKeysRebuilt };

struct DatabaseSummary {
  int number = 0;  // the database's place in the profile, from 1
  std::string description;
  bool finishedInterrupted = false;
  std::string release;  // an interrupted run's database: the release that finished it
  bool done = false;    // converted to its end in this run
  PartOutcome location = PartOutcome::kNone;
  PartOutcome cemetery = PartOutcome::kNone;
  PartOutcome remarks = PartOutcome::kNone;
  std::string locationFile, cemeteryFile, remarksFile;
  uint32_t locationRecords = 0;
  uint32_t locationRefused = 0;
  std::string locationKept;  // the file that keeps refused records, named when there are any
  uint32_t cemeteryRecords = 0;
  uint32_t remarksRecords = 0;
  std::vector<std::string> duplicateReports;  // .BLD files written
  // Counters of the database's files that disagree with their slots in
  // ways that change nothing the conversion reads ("<file>: <what>").
  std::vector<std::string> warnings;
};

struct RunSummary {
  std::string release;
  std::vector<DatabaseSummary> databases;
  std::vector<std::string> profileReports;
  std::vector<std::string> profileWarnings;
  bool finished = false;  // the main procedure has returned
  // The check of the whole installation before the first change found a
  // database that cannot be converted: the check's report.
  std::string refusedReport;
  // The files that check renamed onto a temporary name, completing a rename
  // a stopped run had cut off.
  std::vector<std::string> completedRenames;
  // After a run with --backup: the line of the reconcile of the new files
  // with the backup (backup_reconcile.h).
  std::string reconciled;
};

RunSummary& runSummary();
// Starts the summary of a database, numbered by its place in the profile
// (0 for a database an interrupted run left that the profile names no
// more), and returns it.
DatabaseSummary& beginDatabaseSummary(const std::string& description, int place);
// The database being converted (the last one begun).
DatabaseSummary& currentDatabaseSummary();

std::string summaryText(const RunSummary& run);
// After a stop (a fatal report, or a stop the operator chose): what this
// run converted to the end before it stopped, "" when nothing:
//   hvconv: before the stop, converted from 2.X
//   database 1: COUNTY WEST
//     ...
//   hvconv: 1 database, 50 records converted before the stop; the others are left for the
//   next run
//   hvconv: database 2 Township of Elm: its location file LOC2.DAT was converted before
//   the stop (4 records, 1 refused as duplicate, kept in LOC2.DUP); the rest of the
//   database is left for the next run
// (the last line, one line, for the database in hand once its location file
// was converted; it may stand alone)
std::string stoppedSummaryText(const RunSummary& run);
std::string progressLine(const DatabaseSummary& database);

// Marks the database done, and writes its progress line to standard error
// when no terminal is attached.
void reportDatabaseDone(DatabaseSummary& database);

// The last component of a path ("CEM1.DAT" for "/data/CEM1.DAT").
std::string baseName(const std::string& path);

}  // namespace hv::app
