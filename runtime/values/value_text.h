// Text functions of the statements: upper case and the clipped length.
#pragma once

#include <cstdint>

#include "runtime/values/value.h"

namespace hv::runtime {

// target := the source text in upper case: every character that the
// runtime's letter tables list as lower case becomes its upper-case
// partner, all others stay.  The text keeps the source's length and is
// then stored by the target's rule (cut or blank-padded).
void assignUpper(const Value& source, Value& target);
void assignUpper(const Value& source, Value&& target);

// The number of characters up to the last one that is not a blank (only
// the blank, 32, counts); 0 for an empty or all-blank text.
int32_t clippedLength(const Value& text);

}  // namespace hv::runtime
