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

#include <cstdint>
#include <string_view>

#include "runtime/values/picture.h"
#include "runtime/values/value.h"

namespace hv::runtime {

using ConversionRoutine = void (*)(const Value& source, Value& target);

class ConversionMatrix {
 public:
  using Cells = ConversionRoutine[kValueKindCount * kValueKindCount];
  // Row by row: the routine of (source s, target t) at s * 18 + t.
  constexpr explicit ConversionMatrix(const Cells& cells) : cells_{} {
    for (int s = 0; s < kValueKindCount; ++s)
      for (int t = 0; t < kValueKindCount; ++t) cells_[s][t] = cells[s * kValueKindCount + t];
  }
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

// The one matrix, made before the program starts (constant initialization),
// so that every statement may use it, even one made at start-up.
extern const ConversionMatrix kConversionMatrix;
inline const ConversionMatrix& conversionMatrix() { return kConversionMatrix; }

// The source read in a working kind through the matrix (the routine of its
// row in the LongInline, ShortInline or RealInline column), without the
// operand checks, which the caller has made: comparison and arithmetic.
int32_t convertToLong(const Value& source);
int16_t convertToShort(const Value& source);
double convertToReal(const Value& source);

// Adds a whole number to a picture value (a ScreenPicture or PictureRef)
// whose picture is of digit positions only and which shows a whole number
// of digits (a record counter): the result is stored exactly as the sum
// worked out in a real through the matrix would be.  False, with nothing
// read or written that counts, when the picture, the shown text or the sum
// is of another form; the caller then works it out the general way.
bool addToDigitPicture(Value& target, int64_t delta);

// The parts of addToDigitPicture, for a counter that keeps its number
// beside the field it is shown in (runtime/screen/screen_counter.h):
// whether a picture is of digit positions only and shows whole numbers;
// the number such a picture's shown characters are read as (false when
// they show no digit, or more than 15); and the picture.displayLength
// characters a sum is shown as (false when the sum is not written as its
// digits alone).
bool isDigitPicture(const Picture& picture);
bool digitPictureNumber(const Picture& picture, std::string_view shown, int64_t* number);
bool digitPictureText(const Picture& picture, int64_t sum, char* out);

}  // namespace hv::runtime
