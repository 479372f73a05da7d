// Comparison, value tests and condition pushes.
//
// compare(left, right) reads the left operand, then the right, converts
// both to a working kind chosen from the two kinds, and sets the
// ComparisonResult to -1, 0 or 1:
//
//   left \ right        DECIMAL/REAL  LONG         SHORT/BYTE   text 12,13,14,16  text 15,17
//   DECIMAL/REAL        reals         reals        reals        reals             reals
//   LONG                long->real    longs        longs        long->real        long->real
//   SHORT/BYTE          short->real   short, long  shorts       short->real       short->real
//   text 12,13,14,16    reals         reals        reals        inline, inline    inline, stored
//   text 15,17          reals         reals        reals        stored, inline    stored, stored
//
// "inline" is the text converted to a StringInline (at most 255
// characters), "stored" the variable's own characters (a picture
// variable's formatted ones).  A text compared with a number is compared
// as a number.
//
// Texts compare over their common length byte by byte (unsigned, through
// the CollatingTable's weights when one is loaded).  When that part is
// equal, the longer text's excess decides without collation: its first
// byte that is not a blank, taken as a signed byte, makes the longer text
// greater when above 32 and smaller when below (a control character or
// any byte from 128 on); an excess of blanks only leaves them equal.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/values/value.h"

namespace hv::runtime {

using ComparisonResult = int8_t;

// The result of the last comparison or test; kept until the next one.
ComparisonResult comparisonResult();

ComparisonResult compare(const Value& left, const Value& right);
// Compares with a small integer of the statement (a ShortInline).
ComparisonResult compare(const Value& left, int16_t right);

// Text comparison with the excess rule.
ComparisonResult compareTexts(std::string_view a, std::string_view b);

// The condition pushes that follow a compare: 1 for true, 0 for false.
void pushIfEqual();
void pushIfLess();
void pushIfGreater();
void pushIfNotEqual();

// The value's truth: the ComparisonResult becomes the sign of a number,
// or 1 for a text with a non-blank character and 0 for an all-blank one;
// then (result != 0) is pushed.
ComparisonResult test(const Value& value);

}  // namespace hv::runtime
