// The ConversionMatrix: one small routine for every pair of source kind
// and target kind (18 x 18), indexed by the ValueKind codes.
//
// The routines are made from families.  A source family knows how to read
// its kinds as a real, a long, a short, a byte or a text (popping a stack
// kind once); a target family knows how to store one of those into its
// kinds.  The routine at (source, target) reads the source in the form
// the target family asks for and stores it:
//
//   source \ target  DECIMAL      REAL   LONG  SHORT  BYTE  text        picture
//   DECIMAL          copy/rule D  text   R32   R16    R8    %g-14       %g-14, formatted
//   REAL             rule D       copy   R32   R16    R8    %g-14       %g-14, formatted
//   LONG             via real     exact  copy  N16    low8  digits      digits, formatted
//   SHORT            via real     exact  sext  copy   low8  digits      digits, formatted
//   BYTE             via real     exact  zext  zext   copy  digits      digits, formatted
//   text (12-15)     text->real   read   read  N16    low8  text rule   stored as text
//   picture (16,17)  stripped, then as text                 as shown    stripped, re-formatted
//
// A DECIMAL is copied byte for byte only into a decimal of the same digits
// and places.  A screen field that is not on the current screen reads as
// blanks (and so as 0) and is not written.  A stack kind assigned to the
// same stack (RealTop, LongTop, StringTop) leaves the value where it is.
#pragma once

#include "runtime/value.h"

namespace hv::runtime {

using ConversionRoutine = void (*)(const Value& source, Value& target);

class ConversionMatrix {
 public:
  ConversionMatrix();
  ConversionRoutine routine(ValueKind source, ValueKind target) const {
    return cells_[kindCode(source)][kindCode(target)];
  }
  // Calls the routine without the operand checks of assign.
  void convert(const Value& source, Value& target) const {
    cells_[kindCode(source.kind)][kindCode(target.kind)](source, target);
  }

 private:
  ConversionRoutine cells_[kValueKindCount][kValueKindCount];
};

const ConversionMatrix& conversionMatrix();

}  // namespace hv::runtime
