// Without a journal: what the directory alone proves about the files under
// the temporary names, and the plain words for what it does not prove.
//
// The temporary names (LOC_TMP, CEMTEMP, CEMTEMP3, REMTEMP) are shared by
// every database, and only the journal says whose old records they hold.
// When HVCONV.JNL is gone (an operator removed it), a run judges each part
// of a database from its own-name file and its temporary file:
//   - the data file under the temporary name and a key or memo file still
//     under the own name, each file under exactly one of the two names: a
//     rename cut off between its files.  The conversion completes it and
//     converts the temporary file; --check names it.
//   - own file in the new layout beside a temporary file in the old one:
//     the records of the two are compared.  When the own file holds a record
//     the temporary file does not give in its place, the temporary file is
//     another database's (a later one's, whose conversion stopped) and is
//     left for it.  When every record of the own file comes from the
//     temporary file, or the own file holds none, its conversion may have
//     stopped half-way: the run refuses and says which file holds the old
//     records.  Two empty files are left as they are.
//   - own file and temporary file both in the old layout: a temporary file
//     that holds the same records as a file the profile names is a copy
//     (a backup put back over a stopped run) and the words say it may go; an
//     empty one is replaced by the rename when no database lacks its own
//     file; otherwise both are kept and the run refuses.
//   - a temporary data file gone with its key or memo files left behind: an
//     erase cut off.  Key files are removed (nothing reads them); a memo
//     file only when every memo text in it is held by a file of its kind in
//     the new layout that the profile names.  The memo file is judged
//     before the first database of the profile is taken up (the renames of
//     the run replace such files), and what is left is removed at the end.
//   - at the end of a run, every temporary file is gone, or the run fails:
//     a temporary data file that no database took is kept, unless it holds
//     no record.
// A file left read-only by a rename cut off, a database whose new files
// stand beside old ones no earlier database converted (files put back from a
// backup, some of them), and each refusal above stop the program with the
// fatal report and plain words that say what was found and how to go on;
// nothing is changed by a refusal.  No file that holds the only copy of a
// record is removed here.
#pragma once

#include "app/preflight.h"
#include "datafile/declaration.h"
#include "runtime/base/failure.h"

namespace hv::app {

// The judgement of a part whose own data file and temporary data file are
// both there.  Success sets `state` (the own file converted already, or an
// empty temporary file that the rename may replace); otherwise the failure
// names both files with plain words.  `temporary` is CLX, CMP, CT3 or RMT.
runtime::Failure judgeTemporaryBeside(datafile::FileDeclaration& temporary, PartState* state);

// The data file under the temporary name without its own-name file: a key
// or memo file still under the own name is a rename cut off.  The
// conversion completes it (each file must be under exactly one of the two
// names); --check, which changes nothing, fails with plain words.
runtime::Failure settleCutRename(datafile::FileDeclaration& temporary);

// Fails with plain words when a file of `decl` that the conversion will
// erase is read-only.
runtime::Failure requireWritable(datafile::FileDeclaration& decl);

// The key and memo files of a temporary data file that is gone (an erase
// cut off), under each temporary name: a memo file must hold no text that
// a file in the new layout that the profile names does not hold; otherwise
// the failure with plain words.  Nothing is removed here: the renames of
// the run replace such files, and the end of the run removes what is left.
runtime::Failure requireLeftoversHeld();

// The end of a run: no file under a temporary name may remain.  Leftovers
// of an erase cut off are removed when requireLeftoversHeld finds them
// held; a temporary data file that holds no record is removed; one that
// holds records fails with plain words and is kept.
runtime::Failure requireNoTemporaryFiles();

// A database whose cemetery or (2.X) remarks-name file is in the new layout
// while a file converted before it (its location file, or for 2.X the
// other one of the two) is not: files put back from a backup, or temporary
// files removed, and the new file may hold only part of its records.  Files
// an earlier database of the run names are exempt (shared files).
runtime::Failure requirePartsAgree(const DatabasePlan& plan);

}  // namespace hv::app
