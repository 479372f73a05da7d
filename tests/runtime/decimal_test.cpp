/*
 * Checks packed decimals at three levels: the byte layout itself, conversion to and from reals and
 * text, and assignment through the general value descriptors. In the bytes the first high nibble
 * carries the sign, with 0x80 marking a negative, and the digits follow one per nibble. Expected
 * results are written as literal bytes, so a change to rounding, digit order or size shows up
 * directly.
 */
#include "runtime/values/decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/stacks.h"
#include "runtime/values/value.h"

namespace hv::runtime {
namespace {

// Copies the bytes into a vector, so one comparison covers both length and content.
std::vector<uint8_t> bytesOf(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST(PackedDecimal, LayoutOfSignAndDigits) {
  struct Case {
    int digits, places;
    bool negative;
    const char* digitChars;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // -1234.56 with d = 5, p = 2: digits 0 1 2 3 4 5 6.
      {5, 2, true, "0123456", {0x80, 0x12, 0x34, 0x56}},
      // d + p even: the last low nibble is unused.
      {3, 1, false, "1236", {0x01, 0x23, 0x60}},
      {3, 1, true, "0000", {0x80, 0x00, 0x00}},
      {1, 0, false, "9", {0x09}},
      {0, 0, false, "", {0x00}},
  };
  for (const Case& c : cases) {
    // The sign nibble and the digits share whole bytes, giving (d + p) / 2 + 1: seven digits take
    // 4 bytes, four take 3, none takes 1.
    ASSERT_EQ(decimalSize(c.digits, c.places), c.bytes.size());
    // The 0xEE fill exposes any byte or unused nibble that packing fails to write.
    std::vector<uint8_t> out(c.bytes.size(), 0xEE);
    packDecimal(c.negative, c.digitChars, c.digits, c.places, out.data());
    EXPECT_EQ(out, c.bytes) << c.digitChars;
    // Digit 0 is the most significant one and sits in the low nibble of the sign byte.
    for (int n = 0; n < c.digits + c.places; ++n)
      EXPECT_EQ(decimalDigit(c.bytes.data(), n), c.digitChars[n] - '0');
    EXPECT_EQ(decimalIsNegative(c.bytes.data()), c.negative);
  }
}

TEST(PackedDecimal, RealToDecimalRoundsAndKeepsTheLeadingDigits) {
  struct Case {
    double real;
    int digits, places;
    std::vector<uint8_t> bytes;
  };
  // Rounding is to the given places. A whole part that is too long loses its low digits yet keeps
  // the fraction, so 12345.6 becomes 123.6 with no error.
  const Case cases[] = {
      {1.26, 3, 1, {0x00, 0x01, 0x30}},     // 001.3
      {12345.6, 3, 1, {0x01, 0x23, 0x60}},  // 123.6: the leading three digits
      {-1234.56, 5, 2, {0x80, 0x12, 0x34, 0x56}},
      {-0.04, 2, 1, {0x80, 0x00}},  // rounds to a negative zero
      {7.0, 2, 0, {0x00, 0x70}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.bytes.size(), 0xEE);
    realToDecimal(c.real, c.digits, c.places, out.data());
    EXPECT_EQ(out, c.bytes) << c.real;
  }
}

TEST(PackedDecimal, DecimalReadAsTextAndReal) {
  const uint8_t minus[] = {0x80, 0x12, 0x34, 0x56};
  char text[16];
  // The returned length bounds the string, so no terminator is relied on. The leading zero digit
  // is kept in the text.
  EXPECT_EQ(std::string(text, decimalToText(minus, 5, 2, text)), "-01234.56");
  EXPECT_EQ(decimalToReal(minus, 5, 2), -1234.56);
  const uint8_t whole[] = {0x00, 0x42, 0x00};  // 042.00 has no fraction text
  EXPECT_EQ(std::string(text, decimalToText(whole, 3, 2, text)), "042");
  EXPECT_EQ(decimalToReal(whole, 3, 2), 42.0);
}

TEST(PackedDecimal, AssignmentBetweenDecimalsAndOtherKinds) {
  resetStacks();
  // Same shape: the bytes are copied, the sign of a negative zero included.
  std::vector<uint8_t> a = {0x80, 0x00, 0x00};
  std::vector<uint8_t> b = {0x11, 0x11, 0x11};
  assign(decimalAt(a.data(), 3, 1), decimalAt(b.data(), 3, 1));
  EXPECT_EQ(b, a);

  // Another shape goes through a real and rule D.
  std::vector<uint8_t> wide = {0x00, 0x12, 0x34, 0x56};  // 1234.56 as d = 5, p = 2
  std::vector<uint8_t> narrow(3, 0xEE);                  // d = 4, p = 1
  assign(decimalAt(wide.data(), 5, 2), decimalAt(narrow.data(), 4, 1));
  EXPECT_EQ(narrow, (std::vector<uint8_t>{0x01, 0x23, 0x46}));  // 1234.6

  int32_t l = 0;
  // A long takes the whole part without rounding: 1234.56 gives 1234, not 1235.
  assign(decimalAt(wide.data(), 5, 2), longVariable(l));
  EXPECT_EQ(l, 1234);
  std::string text(10, '#');
  // Unlike decimalToText, assignment drops the leading zero, then pads with blanks to the ten
  // characters of the target.
  assign(decimalAt(wide.data(), 5, 2), textVariable(text));
  EXPECT_EQ(text, "1234.56   ");

  assign(textLiteral("  1.26"), decimalAt(narrow.data(), 4, 1));
  EXPECT_EQ(narrow, (std::vector<uint8_t>{0x00, 0x00, 0x13}));  // 0001.3
  assign(longInline(-25), decimalAt(narrow.data(), 4, 1));
  EXPECT_EQ(narrow, (std::vector<uint8_t>{0x80, 0x02, 0x50}));

  Value inlineDecimal = decimalInline(5, 2, nullptr);
  // The push must come first, since realTop refers to the value on the stack.
  realStack().push(-1234.56);
  assign(realTop(), inlineDecimal);
  EXPECT_EQ(bytesOf(inlineDecimal.storage, inlineDecimal.length),
            (std::vector<uint8_t>{0x80, 0x12, 0x34, 0x56}));
}

}  // namespace
}  // namespace hv::runtime
