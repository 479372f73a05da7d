// hvdat reconcile: every record of an installation before its conversion
// held against the converted installation, field by field.
//
// OLD_DIR is the installation as it was (the backup hvconv --backup makes,
// or any copy), NEW_DIR the converted one.  For every database of OLD_DIR's
// profile, every live record of its old location file, cemetery file and
// (release 2.X) remarks-name file must be in the new file of the same name
// in NEW_DIR, or, for a location record the conversion refuses as a
// duplicate, in the file that keeps the refused records (LOC1.DUP beside
// LOC1.DAT); and each of its fields must be what the conversion's rule for
// that field gives from the old record.  The rules are stated once, in a
// table per new layout (reconcile.cpp): one row per new field, with the old
// field it comes from.
//
// The correspondence the conversion gives: the new records are written in
// the old file's physical order, its live slots only, numbered from 1, so
// the n-th live old record is record n of the new cemetery and remarks-name
// files.  Of the location records, those the new file's keys refuse (a
// cemetery number, or a name in upper case, that a record carried before
// holds already) are the records of the refused file, in order; the others
// are the new location file's records, in order.  A file that is in the new
// layout in OLD_DIR already was converted before and is carried as it
// stands, slot for slot.
//
// Both folders are only read, every file with a read lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hv::tools {

enum class ReconcileFormat : uint8_t { kText, kCsv };

struct ReconcileOptions {
  // "2.X" or "3.X"; empty: told by the layout of the old cemetery files.
  std::string release;
  // Every missing, differing and extra record, with the fields that differ.
  bool list = false;
  // kCsv: the list as CSV rows on the output (a header row first); the
  // counts and the last line then go to the error stream.
  ReconcileFormat format = ReconcileFormat::kText;
};

// Reconciles the installation in `oldDir` with the converted one in
// `newDir`.  The counts per database and file, then one line that sums up:
// "every old record is in the new files: N records", or "M of N old records
// are not in the new files as the conversion makes them".  Returns 0 when
// every old record is accounted for and nothing else is in the new files,
// 1 when anything is missing, differs or is extra, a file cannot be
// reconciled, a folder or OLD_DIR's profile cannot be read, the release
// cannot be told or the output cannot be written.
int reconcileInstallations(const std::string& oldDir, const std::string& newDir,
                           const ReconcileOptions& options, std::FILE* out, std::FILE* err);

// The command line of hvdat reconcile (the arguments after the command's
// name): the two folders, --from, --list, --format, --help.
int reconcileCommand(int argc, char** argv);

}  // namespace hv::tools
