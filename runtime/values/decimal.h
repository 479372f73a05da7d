// Packed decimal numbers (DECIMAL variables and record fields).
//
// A decimal of d integer digits and p decimal places occupies
// (d + p + 2) / 2 bytes.  Its d + p digits are stored one per nibble,
// filled from the first byte on:
//   byte 0: bit 7 the sign (1 = negative), bits 4-6 zero, bits 0-3 the
//           first digit;
//   bytes 1..: two digits per byte, high nibble first: the remaining
//           integer digits, then the p fraction digits;
//   when d + p is even the last low nibble is unused and zero.
// Example: d = 5, p = 2, -1234.56 has the digits 0 1 2 3 4 5 6 and the
// bytes 0x80 0x12 0x34 0x56.
//
// A real becomes a decimal by printing it with an explicit sign,
// zero-padded to the width d + p + 2 with exactly p decimals and always a
// point (printf "%+#0*.*f", which rounds to p places), then packing the
// sign, the first d digit characters after the sign and the p digits after
// the point; an integer part longer than d digits keeps its leading d
// digits (12345.6 into d = 3, p = 1 gives 123.6).  A decimal becomes a real
// through its text: a minus sign when negative, the d integer digits, and
// a point with the p fraction digits unless they are all zero, read as a
// real number text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv::runtime {

constexpr size_t kDecimalMaxDigits = 255 + 255;

constexpr size_t decimalSize(int digits, int places) {
  return static_cast<size_t>(digits + places + 2) / 2;
}

inline bool decimalIsNegative(const uint8_t* packed) { return (packed[0] & 0x80) != 0; }

// The n-th digit (0-based over all d + p digits).
int decimalDigit(const uint8_t* packed, int n);

// Packs the sign and digits + places digit characters ('0' to '9') into
// decimalSize(digits, places) bytes.
void packDecimal(bool negative, const char* digitChars, int digits, int places, uint8_t* out);

// The decimal's text as described above; out needs room for
// digits + places + 2 characters.  Returns the length.
size_t decimalToText(const uint8_t* packed, int digits, int places, char* out);

double decimalToReal(const uint8_t* packed, int digits, int places);
void realToDecimal(double value, int digits, int places, uint8_t* out);

}  // namespace hv::runtime
