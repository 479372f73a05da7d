// Additions to counters, the long stack arithmetic and subscripts.
//
// add(source, target) and subtract(source, target) read the target, then
// the source, in a working kind chosen by the target's kind: a LONG target
// works in 32-bit longs, a SHORT or BYTE target in 16-bit shorts (both
// wrapping), any other target (DECIMAL, REAL, texts, pictures) in reals.
// The result is stored back through the ConversionMatrix, so a BYTE
// target keeps the low 8 bits, a DECIMAL target is rounded to its places
// and a text or picture target receives the number as text (a counter in
// a picture field of the screen is read back, stripped, added to and
// formatted again).  A LongTop target is popped, changed and pushed.
//
// subscript(array, subscripts) takes the subscripts last one first, each
// converted to a long v that must satisfy 1 <= v <= its dimension's size
// (error 21 "SUBSCRIPT OUT OF RANGE" otherwise), and pushes the element
// at base + sum((v - 1) * stride) on the ReferenceStack.  A subscript
// count other than the array's number of dimensions is internal error
// 1012.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/values/value.h"

namespace hv::runtime {

void add(const Value& source, Value& target);
void add(const Value& source, Value&& target);
void subtract(const Value& source, Value& target);
void subtract(const Value& source, Value&& target);
// add with the ShortInline 1.
void increment(Value& target);
void increment(Value&& target);

// The result of a real operation as the program goes on with it: a finite
// number as it is; anything else stops the program with 26 "FLOATING POINT
// EXCEPTION ERROR" when floating-point errors stop it (option M), else 0.0.
double realResult(double value);
void setFloatingPointStops(bool stops);

// Long stack arithmetic: pop two and push their wrapping sum; add 1 to
// or subtract 1 from the top in place.
void addLongTops();
void incrementLongTop();
void decrementLongTop();

struct ArrayDimension {
  uint16_t size = 0;
  uint32_t stride = 0;  // bytes from one element of this dimension to the next
};

// A dimensioned variable: `element` describes the first element (kind,
// length, digits, picture, origin; its address is the array's base).
struct ArrayDeclaration {
  Value element;
  std::vector<ArrayDimension> dimensions;
};

// A one-dimensional array over the characters of a fixed-length text
// variable: element i is the i-th character as a BYTE.
ArrayDeclaration characterArray(std::string& text);

void subscript(const ArrayDeclaration& array, const Value* subscripts, size_t count);
inline void subscript(const ArrayDeclaration& array, const Value& only) {
  subscript(array, &only, 1);
}

// The element reference on top of the ReferenceStack as a Value.
Value popReference();

}  // namespace hv::runtime
