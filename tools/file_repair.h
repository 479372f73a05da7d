// hvdat repair: rewrites the header of a data file from what its
// descriptors and slots show, after a verified backup of the file and its
// companions, and builds its key files again.
//
// The file is opened for writing with the exclusive lock every program of
// the system takes, so a file another program has open is refused.  It is
// then read through (header, descriptors, the status and link of every
// whole slot) and the repair is planned; a file with nothing to repair is
// left as it is and no backup is made.  Otherwise, in this order:
//   - the data file, its key and index files (NAME.K01.., NAME.I01..) and
//     its memo file (NAME.MEM), whichever exist in any letter case, are
//     copied into a new folder beside it, hvdat-backup-YYYYMMDD-HHMMSS
//     (with "-2", "-3", ... when that name is taken by anything but an
//     empty folder), and each copy is read back and compared byte for byte
//     with its original; when a copy fails, the copies are removed again
//     and nothing is changed;
//   - the header fields that are wrong are set, each change printed:
//       data offset   where the descriptors end (decided first: the slots
//                     are read from there);
//       record count  the number of whole slots when the file is too short
//                     for its record count (a partial slot at the end is
//                     cut off); with live-looking slots (the new-record bit
//                     without the deleted bit) after the record count, the
//                     highest such slot (take) or unchanged with the file
//                     cut after the record-count-th slot (drop); without a
//                     choice such a file is refused before anything is
//                     done.  A slot taken in that does not look live and is
//                     not marked deleted gets the deleted bit, so it joins
//                     the deleted chain instead of being read as a record;
//       deleted count the slots marked deleted;
//       deleted chain rebuilt when it does not link exactly the slots marked
//                     deleted and end with 0: the highest deleted slot
//                     heads it and each links to the next lower one (the
//                     chain a file gets when its slots are deleted in
//                     ascending order); only the links that differ are
//                     written;
//       last record   the highest live slot (0 when none) when it lies below
//                     that slot or above the record count; a last record
//                     naming a deleted slot above the highest live one is
//                     what deleting the last record leaves, and is kept;
//       first record  the lowest live slot when it is 0 or above it (0 when
//                     no slot is live and it lies above the record count);
//       busy word 0 and the locked bit cleared;
//     a live record whose memo chain leaves the memo file (a block number
//     above (memo size - 6) / 256, at its first block or further on) or
//     comes back to a block it passed before gets the link 0: it keeps its
//     fields and loses its memo.  Every other header
//     byte stays as it was (the change stamp included).  The slot prefixes
//     are written first, then the header in one write, then the file is
//     committed;
//   - the key files are built from the records with the layout of the
//     file's own header and descriptors (an index only when its file
//     exists); a failure of the build is said with the engine's words
//     and ends the repair with exit code 1, the backup kept;
//   - the file is surveyed again; a contradiction left is reported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hv::tools {

// What to do with live-looking slots after the record count.
enum class TrailingSlots : uint8_t { kRefuse, kTake, kDrop };

struct RepairChoices {
  TrailingSlots trailing = TrailingSlots::kRefuse;
  bool dryRun = false;  // say what would change and write nothing
};

// Repairs the data file an operator names (".DAT" added without extension,
// matched on disk in any letter case); the changes go to `out`, refusals
// and failures to `err`.  Returns 0 when the file was repaired (and verify
// finds nothing in it), had nothing to repair, or with `dryRun` when a
// repair was planned; 1 when it could not be repaired.
int repairDataFile(const std::string& name, const RepairChoices& choices, std::FILE* out,
                   std::FILE* err);

}  // namespace hv::tools
