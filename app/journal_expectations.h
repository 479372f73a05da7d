// What each journal entry expects to find, and the check of the directory
// against it before a run finishes an interrupted database.
//
// A journal is only as good as the directory it describes.  An operator may
// restore a backup over an interrupted run, copy a file in, or remove one;
// a run that trusted the journal then would recreate, rename over or delete
// the wrong file.  So each entry records, as the step begins, the files that
// step acts on, each with its size and a fingerprint of its content, and
// what the step may do to it:
//   step            files recorded (expectation)
//   kLocationMove   each old location file under its own name or LOC_TMP
//                   (either name)
//   kLocationFill   LOC_TMP's files (whole); the new location file and the
//                   file of refused records (being filled: missing or of
//                   their layout)
//   kLocationErase  the new location file's data, key and memo files and
//                   the file of refused records when there is one (whole);
//                   LOC_TMP's files (whole or gone)
//   kCemeteryMove   each old cemetery (and 2.X remarks-name) file under its
//                   own or its temporary name (either name)
//   kCemeteryFill   the temporary files (whole); the new cemetery (and 2.X
//                   remarks-name) data file (being filled)
//   kCemeteryErase  the new cemetery (and 2.X remarks-name) data and memo
//                   files (whole); the temporary files (whole or gone)
//   kBuild          the data and memo files of the new cemetery file and
//                   the remarks-name data file (whole)
// and from kCemeteryMove on the location file the cemetery names are looked
// up in, with its key and memo files (whole): converted by an earlier step
// or an earlier database, it is what the rest of the database relies on.
// A file's fingerprint is FNV-1a over its first and its last 4096 bytes,
// without the 85-byte header of a data file (opening a file may correct the
// create bit there, and a repair rewrites counters that hid records, after
// which a run goes on with the mended file).  Key files rewritten by key building
// and files being filled are not fingerprinted.  Names are stored as they
// are on disk, relative to the run's directory when they lie in it.
//
// The check, made before anything else when a journal is found: every file
// recorded is found as expected, and no name it uses answers to two files
// (case variants).  A difference stops the run with the fatal report naming
// the file (999 "INSTALLATION DIFFERS FROM THE JOURNAL") and a note saying
// what differs and how to go on; nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "app/journal.h"

namespace hv::app {

// The files that `step` of the database in the program variables acts on,
// as the directory holds them now; `parts` says which of the cemetery and
// remarks-name files the cemetery steps convert.
std::vector<JournalFile> expectedFiles(JournalStep step, uint8_t parts);

// What differs between the directory and the entry: "" when nothing does,
// else one line naming the file and the difference.
std::string journalDifference(const JournalEntry& entry);

// Stops the program when the directory differs from the entry (fatal).
void requireJournalMatches(const JournalEntry& entry);

// Two or more files that answer to one of `paths` (letter case aside): ""
// when there are none, else "<a> AND <b>" of the first such name.
std::string caseTwins(const std::vector<std::string>& paths);

}  // namespace hv::app
