// The narrowing rules of numeric conversion.
//
//   R32  real to long:  truncate toward zero and take the low 32 bits; all
//        zero gives 0, otherwise the low 31 bits with bit 31 set when the
//        real is negative (-7.9 gives -7, 3000000000.0 gives 852516352,
//        2147483648.0 gives 0).
//   R16  real to short: the same with 16 and 15 bits (40000.7 gives 7232,
//        -65536.0 and 32768.0 give 0).
//   R8   real to byte:  truncate toward zero and keep the low 8 bits
//        (300.0 gives 44, -1.0 gives 255).
//   N16  long to short: the low 15 bits with bit 15 copied from the long's
//        sign bit, with no zero case (-65536 gives -32768, 65536 gives 0).
// Infinities and NaN give 0.
#pragma once

#include <cstdint>

namespace hv::runtime {

int32_t ruleR32(double value);
int16_t ruleR16(double value);
uint8_t ruleR8(double value);
int16_t ruleN16(int32_t value);

}  // namespace hv::runtime
