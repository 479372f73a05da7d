/*
 * Formats number texts into fixed-width pictures and strips them back to plain numbers.
 * numericPicture turns a layout of digits, decimals, sign, fill and currency into a Picture;
 * formatPicture fills its positions from a text, and stripPicture reads a shown text back through
 * the same Picture. A number too wide for its picture shows as stars. plainTextPicture copies
 * characters without treating them as a number.
 */
#include "runtime/values/picture.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::runtime {
namespace {

TEST(NumericPicture, TheCounterPicture) {
  const Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  ASSERT_EQ(counter.displayLength, 6);
  struct Case {
    const char* text;
    const char* shown;
  };
  // Rounding comes before the width check: "12.5" shows 13, while "999999.5" becomes 1000000,
  // seven digits for six places, and turns into stars. Leading zeros do not count, so "0999999"
  // fits. The picture has no sign position, so "-7" shows as 7.
  const Case cases[] = {
      {"1234", "  1234"},    {"0", "      "},        {"", "      "},        {"5", "     5"},
      {"999999", "999999"},  {"1234567", "******"},  {"  42  ", "    42"},  {"1e3", "  1000"},
      {"12.5", "    13"},    {"999999.5", "******"}, {"-7", "     7"},      {"000042", "    42"},
      {"0000000", "      "}, {"1000000", "******"},  {"0999999", "999999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatPicture(c.text, counter), c.shown) << '"' << c.text << '"';
}

TEST(NumericPicture, PlacesSignsFillAndCurrency) {
  struct Case {
    NumericPictureLayout layout;
    const char* text;
    const char* shown;
  };
  // Four digits, the point and two decimals make 7 positions, so 9999.996, rounded to 10000.00,
  // gives seven stars. With one decimal -0.01 rounds to zero and loses its sign. A sign or a
  // currency character adds a position of its own, and the fill character shows only with
  // fillLeading.
  const Case cases[] = {
      {{.integerDigits = 4, .decimalPlaces = 2}, "3.14159", "   3.14"},
      {{.integerDigits = 4, .decimalPlaces = 2}, "0.005", "   0.01"},
      {{.integerDigits = 4, .decimalPlaces = 2}, "9999.996", "*******"},
      {{.integerDigits = 4, .decimalPlaces = 2}, "0", "   0.00"},
      {{.integerDigits = 4, .decimalPlaces = 2, .blankWhenZero = true}, "0.00", "       "},
      {{.integerDigits = 3, .decimalPlaces = 1}, "1.25e-3", "  0.0"},
      {{.integerDigits = 3, .leadingSign = true}, "-12", "- 12"},
      {{.integerDigits = 3, .trailingSign = true}, "-12", " 12-"},
      {{.integerDigits = 3, .leadingSign = true}, "12", "  12"},
      {{.integerDigits = 3, .decimalPlaces = 1, .leadingSign = true}, "-0.01", "   0.0"},
      {{.integerDigits = 5, .fillCharacter = '0', .fillLeading = true}, "42", "00042"},
      {{.integerDigits = 5, .fillCharacter = '*', .fillLeading = false}, "42", "   42"},
      {{.integerDigits = 4, .currency = "$"}, "250", "$ 250"},
      {{.integerDigits = 3}, "0", "  0"},
      {{.integerDigits = 3}, "000", "  0"},
      {{.integerDigits = 3}, "0070", " 70"},
      {{.integerDigits = 3, .fillCharacter = '0', .fillLeading = true}, "0", "000"},
      {{.integerDigits = 3, .fillCharacter = '#', .fillLeading = true}, "5", "##5"},
      {{.integerDigits = 2, .decimalPlaces = 1}, "7", " 7.0"},
  };
  for (const Case& c : cases) {
    Picture p = numericPicture(c.layout);
    EXPECT_EQ(formatPicture(c.text, p), c.shown) << '"' << c.text << '"';
  }
}

TEST(NumericPicture, LiteralPositionsKeepTheirCharacters) {
  // "##-##": a literal dash between two pairs of digit positions.
  Picture p;
  // The picture is put together by hand to place a literal among the digits. The display length of
  // 5 includes the dash; the 4 integer digits do not.
  p.kindAndFlags = static_cast<uint8_t>(PictureKind::Numeric);
  p.integerDigits = 4;
  p.displayLength = 5;
  for (int i : {0, 1, 3, 4}) p.positions[i] = {PositionClass::Digit, ' '};
  p.positions[2] = {PositionClass::Literal, '-'};
  EXPECT_EQ(formatPicture("1234", p), "12-34");
  // Unused digit positions become blanks, but the literal stays in place even with no digit before
  // it.
  EXPECT_EQ(formatPicture("7", p), "  - 7");
  EXPECT_EQ(stripPicture("12-34", p), "1234");  // a literal dash is not a sign
}

TEST(NumericPicture, StripGivesAPlainNumberText) {
  const Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  // The width is 4 + 1 + 2 + 1 = 8, with the sign in the last position; stripping moves the minus
  // to the front.
  const Picture signedMoney =
      numericPicture({.integerDigits = 4, .decimalPlaces = 2, .trailingSign = true});
  struct Case {
    const Picture* picture;
    const char* shown;
    const char* plain;
  };
  // Blanks and stars hold no number, so both strip to an empty text and not to 0.
  const Case cases[] = {
      {&counter, "  1234", "1234"},
      {&counter, "      ", ""},
      {&counter, "******", ""},
      {&signedMoney, "  12.50-", "-12.50"},
      {&signedMoney, "  12.50 ", "12.50"},
      {&signedMoney, "        ", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stripPicture(c.shown, *c.picture), c.plain) << '"' << c.shown << '"';
}

TEST(PlainTextPicture, CopiesAndPads) {
  const Picture three = plainTextPicture(3);
  EXPECT_EQ(formatPicture("2.X", three), "2.X");
  EXPECT_EQ(formatPicture("A", three), "A  ");
  EXPECT_EQ(formatPicture("ABCDE", three), "ABC");
  // Stripping a text picture keeps the padding, unlike a numeric one, where the blanks go.
  EXPECT_EQ(stripPicture("A  ", three), "A  ");
}

}  // namespace
}  // namespace hv::runtime
