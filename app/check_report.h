// --check: with the chosen release, every file of every database of the
// profile is opened and checked exactly as the conversion would open it,
// and the report says per database what the conversion would do.  Nothing
// is written, renamed or rebuilt, the profile's keys included: every file
// is opened read-only, and the whole run of a check goes through a view of
// the platform that refuses every change (platform/read_only_env.h), chosen
// as the run's Env before the program starts.
//
// The profile file is opened as key building opens it (no key files) and
// read in physical order.  The checks hand their failures back
// (runtime/base/failure.h), so that a failure the conversion would report
// with the fatal report (a wrong release shows as 47 "INVALID RECORD
// DECLARATION") ends only that database's check: its operation, error line
// and plain words are taken into the check report, and every file its
// check left open is closed before the next database.  Each database's
// check starts from the state before the first one (no file open, no
// error, words or record buffers of an earlier check), so that its verdict
// is the same wherever the profile puts it: only what an earlier database
// converts carries over.
// A location file that an earlier database of the profile converts is
// counted there only.  A journal left by an interrupted run is reported;
// its database is finished first by the conversion and is not checked
// again, and the temporary files belong to it.
//
// The report (standard output, after the screen is given back):
//   hvconv --check: release 2.X
//   interrupted run: database Township of Elm stopped while filling the new
//   cemetery and remarks-name files; the conversion finishes it first
//   database 1: COUNTY WEST
//     location file LOC1.DAT: 5 records, 1 deleted slot, 2 refused as duplicates,
//     to be kept in LOC1.DUP
//     cemetery file CEM1.DAT: 30 records, 2 deleted slots
//     remarks-name file REM1.DAT: 20 records, 0 deleted slots
//     convertible
//   database 2: COUNTY WEST
//     location file LOC1.DAT: converted with database 1
//     not convertible: /data/CEM3.DAT: ERROR CODE:47 INVALID RECORD DECLARATION
//   hvconv --check: 1 of 2 databases convertible
// (the interrupted-run line is one line).  Every file is surveyed slot by
// slot first: the counts are of the live and deleted slots, which is what
// the conversion reads; counters that would hide records give the database
// up, with the report's note under it:
//     not convertible: /data/CEM1.DAT: ERROR CODE:36 INVALID DATA FILE
//       CEM1.DAT: last record 5 is below the highest live slot, 40: ...
//       the file is left as it is; "hvdat repair CEM1.DAT" rewrites ...
// and counters that disagree with the slots harmlessly are warnings
// ("  warning: CEM1.DAT: deleted count 3, but 2 slots marked deleted";
// "profile file warning: ..." for the profile).  A file marked in use (busy
// word or locked bit), which the conversion would wait for, is given up.  Other part lines: "converted
// already", "converted already, keys rebuilt" (a database converted
// before), "keys rebuilt" (a 3.X remarks-name file), and ", read from
// CEMTEMP.DAT" after the counts when a file left under its temporary name
// is what would be converted.  A profile file that cannot be read gives
//   profile file HVLPRO.DAT: not convertible: <the report's file and error>
// The exit code is 0 when every database is convertible, 255 otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/failure.h"

namespace hv::app {

struct PartCheck {
  std::string part;       // "location", "cemetery", "remarks"
  std::string state;      // "convert", "temporary", "converted", "keys", "shared"
  std::string file;       // the own file's name
  std::string temporary;  // the temporary file's name (state "temporary")
  uint32_t records = 0;
  uint32_t deleted = 0;
  uint32_t refused = 0;  // location records that ADD would refuse
  std::string kept;      // the file that would keep them
  int sharedWith = 0;    // state "shared": the database that converts it
};

struct DatabaseCheck {
  int number = 0;
  std::string description;
  std::vector<PartCheck> parts;
  bool convertible = false;
  std::string failure;                // the fatal report's file and error lines, and its note
  std::vector<std::string> warnings;  // counters that disagree with the slots
};

struct CheckReport {
  std::string release;
  std::string interrupted;        // the journal's database and step, when one is left
  std::string journalDifference;  // how the directory differs from the journal
  bool profileReadable = true;
  std::string profileFailure;
  std::vector<std::string> profileWarnings;
  std::vector<DatabaseCheck> databases;
  // The failure of the first database that is not convertible, as the
  // conversion would report it.
  runtime::Failure firstFailure;
};

// Runs the check in the current directory with the release in FROM_VERSION.
// `beforeRun`: the check a conversion makes of the whole installation
// before its first change; a file marked in use is then waited for as the
// conversion waits for it, not given up.
CheckReport runCheck(bool beforeRun = false);

std::string checkReportText(const CheckReport& report);
int checkExitCode(const CheckReport& report);

}  // namespace hv::app
