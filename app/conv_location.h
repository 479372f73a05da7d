// The conversion of a database's location file, the same for both
// releases and done first, because the cemetery conversion looks its
// cemetery names up in the new file.
//
//   1. Rename CL3 (LOCATION_FILE_NAME) to "LOC_TMP.DAT": the data file, its
//      key file and its memo file become LOC_TMP.DAT, .K01 and .MEM.
//   2. CREATE CLC: a new, empty location file with its two key files
//      (ID_KEY, NAME_KEY) and its memo file.
//   3. SET CLX; until EOF of CLX (or NEXT answers 33): NEXT CLX; copy
//      CEMT_NAME, CEMT_ID_NUM, LAST_ADD and the memo text LOCATION_DAT into
//      CLC's buffers; ADD CLC, which keeps both keys current.  A record
//      that would repeat a cemetery number or (in upper case) a name is
//      refused with 40 and left out.
//   4. CLC is committed; CLOSE CLX, then erase CLX.
// CLC stays open for the cemetery conversion.  Each step is entered in the
// journal before it begins (conv_data.h says what a later run does with
// each).
#pragma once

#include "app/journal.h"

namespace hv::app {

// Converts the location file from the step `from` on (kLocationMove for a
// database not yet begun).
void convertLocation(JournalStep from);

}  // namespace hv::app
