// After a run with --backup=DIR: the proof that every old record is in the
// new files.  hvconv runs "hvdat reconcile DIR ." (the hvdat beside its own
// program file), which reads the backup and the converted installation
// read-only and judges every old record against the new files; its last
// line goes into the summary (and so into HVCONV.LOG):
//   hvconv: every old record is in the new files: 253 records
// or what it found missing or different, with the way to the list:
//   hvconv: 2 of 253 old records are not in the new files as the conversion
//   makes them; "hvdat reconcile --list ../before-upgrade ." names them
// A run whose reconcile finds a record missing or different ends with exit
// code 1.  When hvdat cannot be found or run, or could not read a folder,
// the line says that the new files were not reconciled and how to do it by
// hand; the exit code stays 0 (the conversion ended well; the proof is only
// missing).
#pragma once

#include <string>

namespace hv::app {

struct Reconciled {
  std::string line;    // the summary's line, with its line end
  bool missing = false;  // records missing or different: exit code 1
};

Reconciled reconcileWithBackup(const std::string& folder);

}  // namespace hv::app
