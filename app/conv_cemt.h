// CONV_CEMT: copies the records of the old cemetery file S (CMP for 2.X,
// CT3 for 3.X) into the new cemetery file CMT.
//
//   LAST_CEMT_ID ← 0; LAST_CEMT_NAME ← '' (the cache starts afresh for
//   every database, so no record takes a cemetery name from another
//   database's location file)
//   SET S; until EOF of S (or NEXT answers 33):
//     NEXT S (the record and its memo text); REC_COUNT += 1
//     CMT:CEMETERY_NUM ← S:CEMETERY_NUM
//     CMT:CEMT_NAME ← the cemetery name lookup (below)
//     CMT:ADD_NUM ← S:ADD_NUM
//     CMT:LAST_NAME ← S:LAST_NAME in upper case
//     CMT:FIRST_NAME ← S:FIRST_NAME
//     CMT:DAY_OF_BIRTH, YR_OF_BIRTH, DAY_OF_DEATH, YR_OF_DEATH ← S's
//     CMT:MON_OF_BIRTH, MON_OF_DEATH ← S's in upper case
//     CMT:WAR_VETERAN, PRINT_PAGE ← S's
//     CMT:REMARKS ← S:REMARKS (all 350 characters)
//     CMT:SOUNDEX ← SOUNDEX(CMT:LAST_NAME), for records of both releases,
//       so that the soundex key finds 3.X burials too
//     APPEND CMT (keys are rebuilt afterwards)
// LOCATION, MAIDEN_NAME and MN_SDX are never assigned and stay blank.
//
// The cemetery name lookup: if LAST_CEMT_ID = CMT:CEMETERY_NUM the name is
// LAST_CEMT_NAME, without a file access; otherwise CLC:CEMT_ID_NUM ←
// CMT:CEMETERY_NUM and GET CLC by ID_KEY: found, the name is CLC:CEMT_NAME
// and the cache takes the id and name; not found, the name is blank and the
// cache keeps what it held.
#pragma once

#include <cstdint>
#include <string>

namespace hv::app {

// The procedure-local variables of CONV_CEMT, allocated once for the run.
struct ConvCemtVariables {
  int32_t LAST_CEMT_ID = 0;
  std::string LAST_CEMT_NAME = std::string(30, ' ');
};
ConvCemtVariables& convCemtVariables();

void CONV_CEMT();

}  // namespace hv::app
