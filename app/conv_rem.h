// CONV_REM: copies the records of the 2.X remarks-name file RMT into the
// new remarks-name file RMX, adding the soundex code of the surname part.
//
//   SET RMT; until EOF of RMT (or NEXT answers 33):
//     NEXT RMT; REC_COUNT += 1 (going on from the cemetery records)
//     RMX:NAME ← RMT:NAME; RMX:REC_NUM ← RMT:REC_NUM
//     COMMA_POS ← the position of the first comma of RMX:NAME, looked for
//       character by character over all 37 characters; 0 when there is none
//     RMX:SOUNDEX ← SOUNDEX(the first COMMA_POS - 1 characters of RMX:NAME,
//       exactly as stored), or SOUNDEX of an empty text when COMMA_POS is
//       0 or 1
//     APPEND RMX (keys are rebuilt afterwards)
#pragma once

#include <cstdint>

namespace hv::app {

struct ConvRemVariables {
  int32_t COMMA_POS = 0;
  int32_t POSITION = 0;
};
ConvRemVariables& convRemVariables();

void CONV_REM();

}  // namespace hv::app
