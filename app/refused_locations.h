// The location records the conversion refuses, kept.
//
// ADD refuses an old location record whose cemetery number, or whose name
// in upper case, a record added before it holds already (both keys of the
// new location file admit no duplicates).  The new location file goes
// without it, as it always has; the record itself is not lost with LOC_TMP
// but kept whole in a data file of its own beside the new location file,
// named like it with the extension ".DUP" (LOC1.DUP beside LOC1.DAT), made
// at the first refusal of the fill, so a location file without duplicates
// gets none.  Its layout (the declaration DUP, declarations.h): the three
// fields of the old record, OLD_RECORD its slot number in the old file,
// COLLIDED_ON the keys it collided on ("ID_KEY", "NAME_KEY" or both),
// ID_KEY_REC and NAME_KEY_REC the record of the new file it collided
// with on each key (0 where it did not), and MEMO its memo text.  No keys;
// hvdat dump and list read it as any data file.
//
// The file is committed and closed, and holds exactly the records refused,
// before the step that erases LOC_TMP is entered; the journal records it
// (being filled at the fill step, whole at the erase step) and carries the
// count of refused records to the end of the database, so a run that
// finishes an interrupted one reports them too.  A name already taken when
// the check finds records to refuse stops the run before anything moves.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "datafile/declaration.h"
#include "runtime/base/failure.h"

namespace hv::app {

// An old location record (in the buffers of CL3 or CLX) as the file of
// refused records keeps it: its three fields and its memo text.
std::string keptImage(const datafile::FileDeclaration& decl);

// Before anything moves, for the location file in LOCATION_FILE_NAME whose
// conversion will refuse `refused` records: a file already under the name
// that keeps them is replaced only when it is a file of refused records
// (of its layout) holding none but records of the old location file, whose
// `images` are given (an earlier conversion of the same records, put back
// from the backup, left it); anything else there fails with plain words.
runtime::Failure requireRefusedLocationsReplaceable(uint32_t refused,
                                                    const std::set<std::string>& images);

// Keeps the record of LOC_TMP (CLX) that ADD has just refused for CLC,
// making the file at the first one (replacing a file of its layout, which
// the check before the first change found replaceable, or, in a fill begun
// again, one without a whole header, which its interrupted run was making;
// any other file there stops the program with the fatal report naming it).
void keepRefusedLocation();

// A fill begun again from the start: the file the interrupted fill began
// (a data file of the layout of kept records) goes, since the records it
// holds are refused again.  Any other file under the name stays, and stops
// the fill at the first refusal.
void discardRefusedLocations();

// Commits and closes the file after the fill.  It must hold `refused`
// records (none and no file when nothing was refused), or the program
// stops with the fatal report naming it (999 "REFUSED RECORDS NOT ALL
// KEPT"), before LOC_TMP may go.
void finishRefusedLocations(uint32_t refused);

// The file's path as the operator would type it, for the location file in
// LOCATION_FILE_NAME.  A file there that a fill cut short began is of the
// file's layout.
std::string refusedLocationsName();

}  // namespace hv::app
