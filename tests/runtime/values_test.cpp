/*
 * Checks how values change as they move between numbers, texts, stacks, record buffers, screen
 * fields and pictures. The narrowing and number-text rules are called directly first, with tables
 * of edge values. Later tests go through assign, which reads a source Value and writes it to a
 * target Value, so they also show which rule a pair of kinds gets. The stacks are shared by the
 * whole process, and an ordinary read of a stack top removes it, so the order of pushes and
 * assigns inside a test matters. Misuse that ends the program is run in child processes, which
 * leaves the parent's stacks as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/values/conversion_rules.h"
#include "runtime/values/number_text.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value.h"
#include "tests/runtime/fake_screen.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

// Empties the stacks on both sides of a test, because some tests end with entries left: the peek
// test, for one, leaves 1.5 on the real stack. Without the reset, a later check of size or
// emptiness would depend on test order.
class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetStacks(); }
  void TearDown() override { resetStacks(); }
};

// The fraction is dropped towards zero, then the magnitude is cut to 31 bits and the sign put
// back. 3000000000 - 2147483648 gives 852516352, and -3000000000 gives the same number negated.
// Plain wrapping modulo 2^32 would give -1294967296 for the first.
TEST(NarrowingRules, RealToLongKeepsTheSignOutOfRange) {
  struct Case {
    double real;
    int32_t expected;
  };
  const Case cases[] = {
      {-7.9, -7},
      {7.9, 7},
      {3000000000.0, 852516352},
      {-3000000000.0, -852516352},
      {2147483648.0, 0},
      {4294967296.0, 0},
      {-0.5, 0},
      {2147483647.0, 2147483647},
      {-2147483647.0, -2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ruleR32(c.real), c.expected) << c.real;
}

// The short keeps 15 bits of the magnitude and then the sign: 40000 - 32768 = 7232, and -40000
// gives -7232. The byte instead takes the low eight bits of the two's complement number, so -1
// becomes 255 and 300 becomes 300 - 256 = 44.
TEST(NarrowingRules, RealToShortAndByte) {
  struct Case {
    double real;
    int16_t shortValue;
    uint8_t byteValue;
  };
  const Case cases[] = {
      {40000.7, 7232, 64},     // 40000 = 0x9C40
      {-40000.7, -7232, 192},  // low byte of -40000 is 0xC0
      {-65536.0, 0, 0},       {32768.0, 0, 0}, {300.0, 300, 44}, {-1.0, -1, 255}, {-0.5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruleR16(c.real), c.shortValue) << c.real;
    EXPECT_EQ(ruleR8(c.real), c.byteValue) << c.real;
  }
}

// Works on the bits, not on the magnitude: the low 15 bits stay and the long's sign bit becomes
// bit 15. -40000 is 0xFFFF63C0, which gives 0xE3C0, or -7232. -65536 has no low bits set, so only
// the sign remains, 0x8000 or -32768, where the rule for reals gives 0.
TEST(NarrowingRules, LongToShortCopiesTheSignBit) {
  struct Case {
    int32_t longValue;
    int16_t expected;
  };
  const Case cases[] = {
      {40000, 7232}, {-40000, -7232}, {-65536, -32768}, {65536, 0},
      {-1, -1},      {32767, 32767},  {32768, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ruleN16(c.longValue), c.expected) << c.longValue;
}

// Both readers skip leading blanks and stop at the first character that cannot continue the
// number, with 0 if there was none. They differ on the exponent: "1e3" is 1 as a long but 1000 as
// a real, and "1e" without digits is 1 for both. "inf" and "0x10", which strtod would accept, must
// not be taken as infinity or 16.
TEST(NumberText, TextReadAsLongAndAsReal) {
  struct Case {
    const char* text;
    int32_t asLong;
    double asReal;
  };
  // The long is written as -2147483647 - 1 because 2147483648 does not fit an int, so the minus
  // sign would be applied to a wider type.
  const Case cases[] = {
      {"12.9", 12, 12.9},
      {"-0.5", 0, -0.5},
      {"  42  ", 42, 42.0},
      {"", 0, 0.0},
      {"      ", 0, 0.0},
      {"1,234", 1, 1.0},
      {"1e3", 1, 1000.0},
      {"ABC", 0, 0.0},
      {"+17", 17, 17.0},
      {"-2147483648", -2147483647 - 1, -2147483648.0},
      {"99999999999", 1215752191, 99999999999.0},  // wraps modulo 2^32
      {"1e", 1, 1.0},
      {".5", 0, 0.5},
      {"inf", 0, 0.0},
      {"0x10", 0, 0.0},
      // Whole numbers of 15 digits and of more.
      {"123456789012345", -2045911175, 123456789012345.0},
      {"1234567890123456789", 2112454933, 1234567890123456789.0},
      {"0000000000000000042", 42, 42.0},
      {"  94011 OF", 94011, 94011.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textToLong(c.text), c.asLong) << '"' << c.text << '"';
    EXPECT_EQ(textToReal(c.text), c.asReal) << '"' << c.text << '"';
  }
  // A negative zero keeps its sign.
  EXPECT_TRUE(std::signbit(textToReal("-0")));
  // EXPECT_EQ cannot tell the zeros apart, since -0.0 == 0.0, so the sign bit is tested itself.
  EXPECT_FALSE(std::signbit(textToReal("0")));
}

// The cut comes before the conversion. With 30 blanks in front, just two digits of "12345" fall
// within the limit, which gives 12.
TEST(NumberText, OnlyTheFirst32CharactersAreRead) {
  const std::string forty = "1234567890123456789012345678901234567890";
  EXPECT_EQ(textToReal(forty), 12345678901234567890123456789012.0);
  EXPECT_EQ(textToLong(forty), -1868547564);  // 12345678901234567890123456789012 mod 2^32
  // Leading blanks count towards the 32 characters.
  EXPECT_EQ(textToLong(std::string(30, ' ') + "12345"), 12);
}

// Reals are written with 14 significant digits and no trailing zeros. A 15-digit whole number
// therefore turns to exponent form, and 123456789012346 is rounded to 1.2345678901235e+14. Small
// numbers change form between 0.0001 and 0.00001.
TEST(NumberText, NumbersWrittenAsText) {
  struct Case {
    double real;
    const char* text;
  };
  const Case cases[] = {
      {5.10, "5.1"},
      {2.0, "2"},
      {-0.25, "-0.25"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {12345678901234.0, "12345678901234"},
      {123456789012346.0, "1.2345678901235e+14"},
      {1.0 / 3.0, "0.33333333333333"},
      // Whole numbers, written as their digits up to 14 of them; -0 keeps
      // its sign.
      {0.0, "0"},
      {-0.0, "-0"},
      {-7.0, "-7"},
      {94011.0, "94011"},
      {99999999999999.0, "99999999999999"},
      {-99999999999999.0, "-99999999999999"},
      {100000000000000.0, "1e+14"},
      {-100000000000000.0, "-1e+14"},
  };
  // One buffer serves all the cases. The functions return the length, and the string is built from
  // just that many characters, so what a longer number left behind does not show.
  char buffer[kNumberTextSize];
  for (const Case& c : cases)
    EXPECT_EQ(std::string(buffer, realToText(c.real, buffer)), c.text) << c.real;
  EXPECT_EQ(std::string(buffer, longToText(-2147483647 - 1, buffer)), "-2147483648");
  EXPECT_EQ(std::string(buffer, longToText(0, buffer)), "0");
}

// The target is prefilled with 'x' so that a write beyond a field shows up. Its fields adjoin: the
// long at 0 to 3, a text of 20 at 4 to 23 and a text of 3 at 24 to 26. The 15-character source is
// padded with blanks in the wide field and cut to "SMI" in the narrow one.
TEST_F(ValuesTest, FieldsOfARecordBufferAreCopiedByTheTextAndLongRules) {
  std::vector<uint8_t> source(40, 0);
  std::vector<uint8_t> target(60, 'x');
  std::memcpy(source.data(), "\x39\x30\x00\x00", 4);  // LONG 12345
  std::memcpy(source.data() + 4, "SMITH          ", 15);

  assign(longField(source, 0), longField(target, 0));
  assign(textField(source, 4, 15), textField(target, 4, 20));
  assign(textField(source, 4, 15), textField(target, 24, 3));
  EXPECT_EQ(std::string(target.begin(), target.begin() + 4), std::string("\x39\x30\x00\x00", 4));
  EXPECT_EQ(std::string(target.begin() + 4, target.begin() + 24), "SMITH               ");
  EXPECT_EQ(std::string(target.begin() + 24, target.begin() + 27), "SMI");
  EXPECT_EQ(target[27], 'x');  // nothing written past the field
}

// Numbers are left-justified in the text, padded with blanks and cut on the right when too long,
// so 1234567 in three characters keeps its leading digits, "123".
TEST_F(ValuesTest, NumbersIntoTextFields) {
  std::string five(5, '#');
  std::string three(3, '#');
  assign(realInline(5.10), textVariable(five));
  EXPECT_EQ(five, "5.1  ");
  assign(longInline(1234567), textVariable(three));
  EXPECT_EQ(three, "123");
  longStack().push(-42);
  assign(longTop(), textVariable(five));
  EXPECT_EQ(five, "-42  ");
  EXPECT_TRUE(longStack().empty());
}

// A byte of 200 has its top bit set and must not turn into -56 when widened, while a short of -2
// must stay -2.
TEST_F(ValuesTest, ByteIsUnsignedAndShortIsSignExtended) {
  int16_t s = 0;
  int32_t l = 0;
  assign(byteInline(200), shortVariable(s));
  EXPECT_EQ(s, 200);
  assign(byteInline(200), longVariable(l));
  EXPECT_EQ(l, 200);
  assign(shortInline(-2), longVariable(l));
  EXPECT_EQ(l, -2);
  uint8_t b = 0;
  assign(longInline(-40000), byteVariable(b));
  EXPECT_EQ(b, 0xC0);
  assign(realInline(-40000.7), shortVariable(s));
  EXPECT_EQ(s, -7232);
}

// The target's kind decides how the text is read, so "1e3" gives 1 in a long and 1000 in a real.
// "40000" does not fit a short and is narrowed to 7232.
TEST_F(ValuesTest, TextIntoNumbers) {
  int32_t l = 99;
  double r = 99;
  int16_t s = 99;
  assign(textLiteral("12.9"), longVariable(l));
  assign(textLiteral("12.9"), realVariable(r));
  EXPECT_EQ(l, 12);
  EXPECT_EQ(r, 12.9);
  assign(textLiteral("40000"), shortVariable(s));
  EXPECT_EQ(s, 7232);
  assign(textLiteral("1e3"), longVariable(l));
  assign(textLiteral("1e3"), realVariable(r));
  EXPECT_EQ(l, 1);
  EXPECT_EQ(r, 1000.0);
}

// Source and target are the same stack here, so the count must be unchanged: neither one entry
// fewer from the read nor one more from the write.
TEST_F(ValuesTest, StackTopToTheSameStackLeavesItAlone) {
  longStack().push(7);
  longStack().push(8);
  assign(longTop(), longTop());
  ASSERT_EQ(longStack().size(), 2u);
  EXPECT_EQ(longStack().pop(), 8);
  realStack().push(2.5);
  assign(realTop(), realTop());
  EXPECT_EQ(realStack().size(), 1u);
  stringStack().push("AB");
  assign(stringTop(), stringTop());
  EXPECT_EQ(stringStack().size(), 1u);
  EXPECT_EQ(stringStack().popText(), "AB");
}

// An entry moved to another stack leaves the first one. 65 goes from long to real to text and
// comes out as "65", without a decimal part.
TEST_F(ValuesTest, StacksMoveBetweenKindsAndCutLongTexts) {
  longStack().push(65);
  assign(longTop(), realTop());
  EXPECT_TRUE(longStack().empty());
  assign(realTop(), stringTop());
  EXPECT_EQ(stringStack().popText(), "65");

  // 255 characters is the limit for a text on the stack and for an inline text; the other 45 are
  // dropped without an error.
  std::string big(300, 'Q');
  assign(textVariable(big), stringTop());
  EXPECT_EQ(stringStack().popText(), std::string(255, 'Q'));
  Value inlineText = stringInline("");
  assign(textVariable(big), inlineText);
  EXPECT_EQ(inlineText.length, 255);
}

// The peek mark lasts for one read, which clears it. The second read of the same top is an
// ordinary one and removes the entry.
TEST_F(ValuesTest, PeekReadsTheTopOnceWithoutRemovingIt) {
  longStack().push(5);
  longStack().setPeek();
  EXPECT_EQ(readLong(longTop()), 5);
  EXPECT_FALSE(longStack().peekSet());
  EXPECT_EQ(longStack().size(), 1u);
  EXPECT_EQ(readLong(longTop()), 5);
  EXPECT_TRUE(longStack().empty());

  stringStack().push("KEEP");
  stringStack().setPeek();
  EXPECT_EQ(readText(stringTop()), "KEEP");
  EXPECT_EQ(stringStack().size(), 1u);
  EXPECT_EQ(readText(stringTop()), "KEEP");
  EXPECT_TRUE(stringStack().empty());

  realStack().push(1.5);
  realStack().setPeek();
  EXPECT_EQ(readReal(realTop()), 1.5);
  EXPECT_EQ(realStack().size(), 1u);
}

// Conditions are numbers, not just 0 and 1: pushTrue pushes 255, and logicalNot turns 0 into 1 and
// a nonzero value into 0. logicalOr replaces two entries by their bitwise OR, so 2 and 1 give 3.
TEST_F(ValuesTest, ConditionStackOperations) {
  ConditionStack& c = conditionStack();
  c.pushTrue();
  EXPECT_EQ(c.pop(), 255);
  c.push(0);
  c.logicalNot();
  EXPECT_EQ(c.pop(), 1);
  c.push(7);
  c.logicalNot();
  EXPECT_EQ(c.pop(), 0);
  c.push(0);
  c.push(0);
  c.logicalOr();
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(c.pop(), 0);
  c.push(2);
  c.push(1);
  c.logicalOr();
  EXPECT_EQ(c.pop(), 3);
}

using ValuesDeathTest = testing::ScratchDirTest;

// Each kind of stack reports underflow with its own code. This fixture is not ValuesTest, so the
// stacks are emptied here by hand.
TEST_F(ValuesDeathTest, EmptyStacksAndForbiddenOperandsStopTheProgram) {
  resetStacks();
  EXPECT_EXIT(longStack().pop(), ::testing::ExitedWithCode(255),
              "ERROR CODE:1002 \\*\\* INTERNAL ERROR");
  EXPECT_EXIT(realStack().pop(), ::testing::ExitedWithCode(255), "ERROR CODE:1003 ");
  EXPECT_EXIT(stringStack().popText(), ::testing::ExitedWithCode(255), "ERROR CODE:1004 ");
  EXPECT_EXIT(referenceStack().pop(), ::testing::ExitedWithCode(255), "ERROR CODE:1005 ");
  EXPECT_EXIT(conditionStack().pop(), ::testing::ExitedWithCode(255), "ERROR CODE:1007 ");
  // One entry is too few for logicalOr, which needs two. The push happens in the child process
  // only.
  EXPECT_EXIT(
      {
        conditionStack().push(1);
        conditionStack().logicalOr();
      },
      ::testing::ExitedWithCode(255), "ERROR CODE:1007 ");
  EXPECT_EXIT(readLong(longTop()), ::testing::ExitedWithCode(255), "ERROR CODE:1002 ");

  // Literals are refused as targets with 1001, and a source whose origin is Other with 1000.
  int32_t n = 0;
  EXPECT_EXIT(assign(longInline(1), longLiteral(5)), ::testing::ExitedWithCode(255),
              "ERROR CODE:1001 ");
  EXPECT_EXIT(assign(longInline(1), textLiteral("ABC")), ::testing::ExitedWithCode(255),
              "ERROR CODE:1001 ");
  Value other = longInline(3);
  other.origin = Origin::Other;
  EXPECT_EXIT(assign(other, longVariable(n)), ::testing::ExitedWithCode(255), "ERROR CODE:1000 ");
  // Both fields run past the 10 bytes of the buffer: a long at 8 would end at 12, and a text of 7
  // at 4 would end at 11.
  std::vector<uint8_t> buffer(10);
  EXPECT_EXIT(assign(longField(buffer, 8), longVariable(n)), ::testing::ExitedWithCode(255),
              "ERROR CODE:1011 ");
  EXPECT_EXIT(assign(longInline(1), textField(buffer, 4, 7)), ::testing::ExitedWithCode(255),
              "ERROR CODE:1011 ");
}

TEST_F(ValuesTest, ScreenFieldsWithoutAScreenChangeNothingAndReadBlanksOrZero) {
  // Nothing registered.
  static const int kField = 0;
  // A field is identified by the address of a static object together with an index, and then
  // placed by row, column, length and attribute.
  Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  Value text = screenField({&kField, 0}, {4, 10, 8, 0x1F});
  Value number = screenField({&kField, 0}, {5, 10, 6, 0x1F}, &counter);
  ASSERT_EQ(text.kind, ValueKind::ScreenString);
  ASSERT_EQ(number.kind, ValueKind::ScreenPicture);
  assign(textLiteral("HELLO"), text);
  longStack().push(12);
  assign(longTop(), number);
  EXPECT_TRUE(longStack().empty());  // the source is still read
  EXPECT_EQ(readText(text), "        ");
  EXPECT_EQ(readLong(number), 0);
  EXPECT_EQ(readReal(text), 0.0);

  // Registered, but the field is not on the current screen.
  testing::FakeScreen screen;
  assign(textLiteral("HELLO"), text);
  assign(longInline(12), number);
  EXPECT_EQ(screen.draws, 0);
  EXPECT_EQ(readText(number), "      ");
  EXPECT_EQ(readLong(number), 0);
}

// kDesc and kCount hold the same number; their addresses tell them apart. Fields of both can be
// drawn once both are open.
TEST_F(ValuesTest, ScreenFieldsOfTheCurrentScreen) {
  static const int kDesc = 0, kCount = 0;
  testing::FakeScreen screen;
  screen.open(&kDesc);
  screen.open(&kCount);
  Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  Value desc = screenField({&kDesc, 0}, {4, 17, 10, 0x1E});
  // Length 0 leaves the width to the picture, here six digits.
  Value count = screenField({&kCount, 0}, {6, 28, 0, 0x1F}, &counter);
  ASSERT_EQ(count.length, 6);

  assign(textLiteral("PINE HILL CEMETERY"), desc);
  EXPECT_EQ(screen.shown(4, 17, 10), "PINE HILL ");
  EXPECT_EQ(screen.attribute(4, 17), 0x1E);
  assign(textLiteral(""), desc);
  EXPECT_EQ(screen.shown(4, 17, 10), "          ");

  // A counter: a long drawn through the picture, read back and added to.
  longStack().push(840);
  assign(longTop(), count);
  EXPECT_EQ(screen.shown(6, 28, 6), "   840");
  EXPECT_EQ(readLong(count), 840);
  assign(textLiteral(""), count);  // a text is drawn unformatted
  EXPECT_EQ(screen.shown(6, 28, 6), "      ");
  EXPECT_EQ(readLong(count), 0);
  assign(textLiteral("12"), count);
  EXPECT_EQ(screen.shown(6, 28, 6), "12    ");
  EXPECT_EQ(readText(count), "12    ");  // formatted characters as they are

  // A field with a plain-text picture is an unformatted field.
  Picture three = plainTextPicture(3);
  Value version = screenField({&kDesc, 1}, {9, 6, 0, 0x07}, &three);
  EXPECT_EQ(version.kind, ValueKind::ScreenString);
  assign(textLiteral("3.X"), version);
  EXPECT_EQ(screen.shown(9, 6, 3), "3.X");
}

// The Value refers to the string's own characters, so the string must not be resized while the
// Value is in use. One sign, four digits, the point and two decimals make the display length 8.
// Formatting rounds, and reading back gives the rounded -12.35, not the -12.345 that was assigned.
TEST_F(ValuesTest, PictureVariables) {
  Picture money = numericPicture({.integerDigits = 4, .decimalPlaces = 2, .leadingSign = true});
  std::string stored(money.displayLength, '#');
  Value amount = pictureAt(reinterpret_cast<uint8_t*>(stored.data()), money);
  ASSERT_EQ(amount.kind, ValueKind::PictureRef);
  assign(realInline(-12.345), amount);
  EXPECT_EQ(stored, "-  12.35");
  EXPECT_EQ(readReal(amount), -12.35);
  EXPECT_EQ(readText(amount), "-  12.35");
  assign(textLiteral("AB"), amount);  // stored as text, not formatted
  EXPECT_EQ(stored, "AB      ");

  // Picture to picture: stripped of its own picture, formatted by the other.
  Picture whole = numericPicture({.integerDigits = 5});
  // The number 7.5 is read out of the first picture and rounded to 8, as the second has no
  // decimals.
  std::string other(whole.displayLength, '#');
  assign(realInline(7.5), amount);
  assign(amount, pictureAt(reinterpret_cast<uint8_t*>(other.data()), whole));
  EXPECT_EQ(other, "    8");
}

}  // namespace
}  // namespace hv::runtime
