// Pictures: how a value looks in a field or a picture variable.
//
// The stored picture record (one per picture of the program's data):
//
//   displayLength   8 bits   characters shown (1 to 255)
//   kindAndFlags    8 bits   kind in bits 0-2 (0 numeric, 5 plain text,
//                            other values for dates, times and further
//                            forms); bit 3 blank-when-zero
//   integerDigits   8 bits   integer digit positions
//   decimalPlaces   8 bits   decimal places
//   signCharacter   8 bits   shown in the sign positions of a negative value
//   signPosition    8 bits   1-based display position of the sign, 0 = none
//   fillCharacter   8 bits   for the unused leading digit positions
//   currency        4 chars  currency text, blank-padded, shown in the
//                            currency positions in order
//   flags          16 bits   bit 7: fill the unused leading digit positions
//                            with the fill character (else with blanks)
//   positions       displayLength pairs of (class, literal character):
//                   Digit, DecimalPoint, Literal (copied as it is), Sign,
//                   Currency
//
// formatPicture turns a number text (as the values layer writes numbers)
// into the picture's display length of characters; stripPicture turns such
// characters back into a plain number text.  Pictures of kinds other than
// numeric are copied like plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::runtime {

enum class PictureKind : uint8_t { Numeric = 0, PlainText = 5 };

constexpr uint8_t kPictureKindMask = 0x07;
constexpr uint8_t kPictureBlankWhenZero = 0x08;
constexpr uint16_t kPictureFillLeading = 0x0080;

enum class PositionClass : uint8_t { Digit, DecimalPoint, Literal, Sign, Currency };

struct PicturePosition {
  PositionClass positionClass = PositionClass::Literal;
  char literal = ' ';
};

struct Picture {
  static constexpr size_t kMaxLength = 255;

  uint8_t displayLength = 0;
  uint8_t kindAndFlags = 0;
  uint8_t integerDigits = 0;
  uint8_t decimalPlaces = 0;
  char signCharacter = '-';
  uint8_t signPosition = 0;
  char fillCharacter = ' ';
  char currency[4] = {' ', ' ', ' ', ' '};
  uint16_t flags = 0;
  PicturePosition positions[kMaxLength];

  uint8_t kindCode() const { return kindAndFlags & kPictureKindMask; }
  bool isNumeric() const { return kindCode() == static_cast<uint8_t>(PictureKind::Numeric); }
  bool isPlainText() const { return kindCode() == static_cast<uint8_t>(PictureKind::PlainText); }
  bool blankWhenZero() const { return (kindAndFlags & kPictureBlankWhenZero) != 0; }
  bool fillLeading() const { return (flags & kPictureFillLeading) != 0; }
};

// A numeric picture laid out as: [leading sign] [currency] integer digits
// [decimal point and fraction digits] [trailing sign].
struct NumericPictureLayout {
  int integerDigits = 1;
  int decimalPlaces = 0;
  bool blankWhenZero = false;
  char fillCharacter = ' ';
  bool fillLeading = false;
  bool leadingSign = false;
  bool trailingSign = false;
  char signCharacter = '-';
  std::string_view currency = {};  // at most 4 characters
};

Picture numericPicture(const NumericPictureLayout& layout);
// A plain-text picture of the given display length.
Picture plainTextPicture(int length);

// Writes exactly picture.displayLength characters to out.
void formatPicture(std::string_view text, const Picture& picture, char* out);
std::string formatPicture(std::string_view text, const Picture& picture);

// Writes the plain text to out (room for picture.displayLength + 1
// characters, or text.size() for a non-numeric picture) and returns its
// length.
size_t stripPicture(std::string_view text, const Picture& picture, char* out);
std::string stripPicture(std::string_view text, const Picture& picture);

}  // namespace hv::runtime
