// Numbers as text and text as numbers, in the fixed forms every conversion
// of a value uses.
//
// Number to text: a real (and a decimal, through its real) is written in
// the general form with at most 14 significant digits (printf "%.14g": no
// trailing zeros, no trailing point, exponent form below 1e-4 and from
// 1e14 on); an integer as decimal digits with a leading minus sign when
// negative.  Both fit the fixed 40-character buffer.
//
// Text to number: only the first 32 characters count; they are
// left-justified and trailing blanks are dropped.  A real is read as
// [sign] digits [. digits] [e [sign] digits], stopping at the first
// character that does not fit (no number gives 0.0).  A long is read from
// the text cut at its first decimal point: [white space] [sign] digits,
// without an overflow check (the value wraps modulo 2^32); no digits
// give 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hv::runtime {

constexpr size_t kNumberTextSize = 40;
constexpr size_t kNumberReadLimit = 32;

// Each writes at most kNumberTextSize characters and returns the count.
size_t realToText(double value, char* out);
size_t longToText(int32_t value, char* out);

double textToReal(std::string_view text);
int32_t textToLong(std::string_view text);

}  // namespace hv::runtime
