#include "runtime/values/decimal.h"

#include <cstdio>
#include <cstring>

#include "runtime/values/number_text.h"

namespace hv::runtime {
namespace {

// Byte and nibble of digit n: digit 0 is the low nibble of byte 0, then
// high and low nibbles of the following bytes.
size_t byteOf(int n) { return static_cast<size_t>(n + 1) / 2; }
bool highNibble(int n) { return (n & 1) != 0; }

}  // namespace

int decimalDigit(const uint8_t* packed, int n) {
  uint8_t b = packed[byteOf(n)];
  return highNibble(n) ? (b >> 4) : (b & 0x0F);
}

void packDecimal(bool negative, const char* digitChars, int digits, int places, uint8_t* out) {
  std::memset(out, 0, decimalSize(digits, places));
  for (int n = 0; n < digits + places; ++n) {
    uint8_t d = static_cast<uint8_t>((digitChars[n] - '0') & 0x0F);
    out[byteOf(n)] |= highNibble(n) ? static_cast<uint8_t>(d << 4) : d;
  }
  if (negative) out[0] |= 0x80;
}

size_t decimalToText(const uint8_t* packed, int digits, int places, char* out) {
  size_t k = 0;
  if (decimalIsNegative(packed)) out[k++] = '-';
  for (int n = 0; n < digits; ++n) out[k++] = static_cast<char>('0' + decimalDigit(packed, n));
  bool fraction = false;
  for (int n = digits; n < digits + places; ++n)
    fraction = fraction || decimalDigit(packed, n) != 0;
  if (fraction) {
    out[k++] = '.';
    for (int n = digits; n < digits + places; ++n)
      out[k++] = static_cast<char>('0' + decimalDigit(packed, n));
  }
  return k;
}

double decimalToReal(const uint8_t* packed, int digits, int places) {
  char text[kDecimalMaxDigits + 2];
  size_t n = decimalToText(packed, digits, places, text);
  return textToReal(std::string_view(text, n));
}

void realToDecimal(double value, int digits, int places, uint8_t* out) {
  // Wide enough for the sign, every integer digit of the largest double,
  // the point and 255 places.
  char printed[700];
  std::snprintf(printed, sizeof printed, "%+#0*.*f", digits + places + 2, places, value);
  const char* p = printed;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  char packedDigits[kDecimalMaxDigits];
  int k = 0;
  // The first d digit characters after the sign...
  const char* q = p;
  for (; k < digits && *q >= '0' && *q <= '9'; ++q) packedDigits[k++] = *q;
  while (k < digits) packedDigits[k++] = '0';
  // ...and the p digits after the decimal point.
  const char* point = std::strchr(p, '.');
  const char* f = point ? point + 1 : nullptr;
  for (int i = 0; i < places; ++i) {
    char c = (f && *f >= '0' && *f <= '9') ? *f++ : '0';
    packedDigits[k++] = c;
  }
  packDecimal(negative, packedDigits, digits, places, out);
}

}  // namespace hv::runtime
