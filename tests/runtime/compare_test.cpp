/*
 * Exercises comparison, truth tests, arithmetic, subscripts and upper-casing on values of mixed
 * kinds: variables, literals, inline numbers, stack tops, pictures in memory and screen fields. A
 * comparison both returns -1, 0 or 1 and leaves that result behind, and the condition pushes turn
 * it into 1 or 0 on the condition stack. Arithmetic and assignment write back through the target
 * value, so the tests look at the variable, stack or field behind it. Stacks, collating table and
 * letter lists are shared between tests, which is why they are reset around them.
 */
#include "runtime/values/compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/number_text.h"
#include "runtime/values/picture.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value.h"
#include "runtime/values/value_text.h"
#include "tests/runtime/fake_screen.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

// Tests here load collating weights and letter lists and count stack entries, so anything left
// behind by one test could change the outcome of another.
class CompareTest : public ::testing::Test {
 protected:
  // The stacks are cleared beforehand as well, because tests check for an exact size or for
  // emptiness after their own pushes.
  void SetUp() override {
    resetStacks();
    collatingTable().reset();
  }
  void TearDown() override {
    resetStacks();
    collatingTable().reset();
    // UpperCaseAndClippedLength replaces the letter lists; without this reset, its shortened lists
    // would stay in force for later tests.
    letters().reset();
  }
};

// Within the common length bytes compare unsigned, but in the excess the first non-blank is set
// against a blank as if signed: 0xE9 is 233 unsigned and -23 signed, hence below 32, while '!'
// (33) is above it.
TEST_F(CompareTest, TextsWithTheExcessRule) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"ABC", "ABC   ", 0},
      {"ABC", "ABCD", -1},
      {"AB", std::string("AB\xE9", 3), 1},  // byte 233 in the excess: the longer is smaller
      {"AB", "AB\x01", 1},                  // so is a control character
      {"AB", "AB  !", -1},                  // the first non-blank decides
      {"", "   ", 0},
      {"abc", "ABC", 1},  // no case folding
      {"10", "9", -1},
      {std::string("\xE9", 1), "z", 1},  // unsigned within the common length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareTexts(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Swapping the operands must exactly negate the result, so the excess rule is checked with the
    // longer text on either side.
    EXPECT_EQ(compareTexts(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST_F(CompareTest, WorkingKindsOfTheTable) {
  // Values made by the ...Variable functions refer to these locals, which therefore have to
  // outlive the list of cases.
  std::string ten = "10";
  std::string nine = "9 ";
  std::string abc = "ABC   ";
  int32_t big = 70000;
  int16_t small = 4464;  // 70000 as a short would be 4464: a long comparison keeps them apart
  uint8_t b = 200;
  struct Case {
    Value left, right;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({textVariable(ten), longInline(9), 1});        // text with number: numeric
  cases.push_back({textVariable(ten), textVariable(nine), -1});  // texts: by characters
  cases.push_back({stringInline("10"), textLiteral("9"), -1});
  cases.push_back({stringInline("ABC"), textVariable(abc), 0});
  cases.push_back({longVariable(big), shortVariable(small), 1});
  cases.push_back({shortVariable(small), longVariable(big), -1});
  cases.push_back({byteVariable(b), shortInline(-1), 1});  // bytes are unsigned
  // Read with a sign, the byte 200 would be -56 and differ from the long 200.
  cases.push_back({byteVariable(b), longInline(200), 0});
  cases.push_back({shortInline(-1), byteVariable(b), -1});
  cases.push_back({longLiteral(-70000), shortVariable(small), -1});
  cases.push_back({shortInline(2), realInline(2.5), -1});
  // Cutting "2.9" down to a long would make the two equal; the expected -1 shows that the fraction
  // counts.
  cases.push_back({longInline(2), textLiteral("2.9"), -1});  // long widened to real
  cases.push_back({realInline(-0.5), longInline(0), -1});
  cases.push_back({textLiteral("1e3"), longInline(999), 1});
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(compare(cases[i].left, cases[i].right), cases[i].expected) << "case " << i;
    EXPECT_EQ(comparisonResult(), cases[i].expected) << "case " << i;
  }
  // With a number of the statement on the right.
  EXPECT_EQ(compare(byteVariable(b), int16_t{-1}), 1);
  // The low 16 bits of 70000 are 4464, so a comparison narrowed to the short on the right would
  // wrongly give 0.
  EXPECT_EQ(compare(longVariable(big), int16_t{4464}), 1);
  EXPECT_EQ(compare(shortVariable(small), int16_t{4464}), 0);
  EXPECT_EQ(compare(textVariable(ten), int16_t{11}), -1);
  EXPECT_EQ(comparisonResult(), -1);
}

TEST_F(CompareTest, LeftIsReadBeforeRight) {
  longStack().push(1);  // read second
  longStack().push(2);  // read first, as the left operand
  // Reading a stack top removes it, so the left operand gets 2 and the right gets 1. Reading the
  // right one first would give -1.
  EXPECT_EQ(compare(longTop(), longTop()), 1);
  EXPECT_TRUE(longStack().empty());
}

TEST_F(CompareTest, PictureFieldsCompareByTheirFormattedCharacters) {
  // The address of this variable is what ties the field to the screen: screen.open and screenField
  // are given the same one.
  static const int kField = 0;
  testing::FakeScreen screen;
  screen.open(&kField);
  Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  Value count = screenField({&kField, 0}, {1, 1, 6, 0x07}, &counter);
  assign(longInline(12), count);
  EXPECT_EQ(compare(count, textLiteral("    12")), 0);
  EXPECT_EQ(compare(count, textLiteral("12")), -1);  // a blank sorts below "1"
  // Against a number the field's text is turned back into 12, so the leading blanks that decided
  // the line before no longer matter.
  EXPECT_EQ(compare(count, longInline(12)), 0);      // with a number: numeric
}

TEST_F(CompareTest, ALoadedCollatingTableChangesTextOrder) {
  EXPECT_EQ(compareTexts("a", "B"), 1);
  uint8_t weights[256];
  // Starting from each byte's own value keeps the order of everything not changed below.
  // Afterwards 'a' weighs 65 instead of 97, which puts it below 'B' at 66.
  for (int c = 0; c < 256; ++c) weights[c] = static_cast<uint8_t>(c);
  // Lower-case letters sort with their capitals.
  for (int c = 'a'; c <= 'z'; ++c) weights[c] = static_cast<uint8_t>(c - 'a' + 'A');
  collatingTable().load(weights);
  EXPECT_EQ(compareTexts("a", "B"), -1);
  EXPECT_EQ(compareTexts("abc", "ABC"), 0);
  std::string lower = "smith";
  EXPECT_EQ(compare(textVariable(lower), textLiteral("SMITH")), 0);
  // The excess is judged without collation.
  weights[0xE9] = 'z';
  // If the weights applied to the excess, 0xE9 would count as 122, above a blank, and the result
  // would be -1. It stays 1.
  collatingTable().load(weights);
  EXPECT_EQ(compareTexts("AB", std::string("AB\xE9", 3)), 1);
}

TEST_F(CompareTest, ConditionPushesFollowTheResult) {
  struct Case {
    int32_t a, b;
    uint8_t equal, less, greater, notEqual;
  };
  const Case cases[] = {{1, 1, 1, 0, 0, 0}, {1, 2, 0, 1, 0, 1}, {2, 1, 0, 0, 1, 1}};
  for (const Case& c : cases) {
    // The returned value is dropped on purpose: the pushes work from the result the comparison
    // leaves behind, and all four must find it unchanged.
    compare(longInline(c.a), longInline(c.b));
    pushIfEqual();
    pushIfLess();
    pushIfGreater();
    pushIfNotEqual();
    // The stack gives the conditions back in reverse, so the last one pushed, not-equal, is
    // checked first.
    EXPECT_EQ(conditionStack().pop(), c.notEqual);
    EXPECT_EQ(conditionStack().pop(), c.greater);
    EXPECT_EQ(conditionStack().pop(), c.less);
    EXPECT_EQ(conditionStack().pop(), c.equal);
  }
  compare(longInline(5), 5);  // with a small integer of the statement
  pushIfEqual();
  EXPECT_EQ(conditionStack().pop(), 1);
}

TEST_F(CompareTest, ValuesAsConditions) {
  std::string blanks(10, ' ');
  std::string word = "    X     ";
  struct Case {
    Value value;
    int result;
  };
  std::vector<Case> cases;
  cases.push_back({textVariable(blanks), 0});
  cases.push_back({textVariable(word), 1});
  // Converting to a whole number before testing would turn this into 0 and lose the sign.
  cases.push_back({realInline(-0.001), -1});
  cases.push_back({realInline(0.0), 0});
  cases.push_back({longInline(-3), -1});
  cases.push_back({byteInline(200), 1});
  cases.push_back({stringInline(""), 0});
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(test(cases[i].value), cases[i].result) << "case " << i;
    // The condition pushed is 1 for any non-zero result, so a negative number, whose result is -1,
    // counts as true as well.
    EXPECT_EQ(conditionStack().pop(), cases[i].result != 0 ? 1 : 0) << "case " << i;
  }
  stringStack().push("   ");
  // Testing a stack top takes the string off, so the caller has nothing left to pop but the
  // condition.
  EXPECT_EQ(test(stringTop()), 0);
  EXPECT_TRUE(stringStack().empty());
  EXPECT_EQ(conditionStack().pop(), 0);
}

TEST_F(CompareTest, AddAndSubtractWorkInTheTargetsKind) {
  int32_t l = 2147483647;
  add(shortInline(1), longVariable(l));
  EXPECT_EQ(l, -2147483647 - 1);               // wraps
  // From -2147483648, taking away 2 wraps round to 2147483646; rounding 2.9 to 3 would have given
  // 2147483645.
  subtract(realInline(2.9), longVariable(l));  // the source is read as a long: 2
  EXPECT_EQ(l, 2147483646);

  int32_t n = 5;
  uint8_t unsignedByte = 200;
  // With a sign the byte would be -56 and the sum -51.
  add(byteVariable(unsignedByte), longVariable(n));
  EXPECT_EQ(n, 205);  // a byte adds without a sign
  subtract(shortInline(-3), longVariable(n));
  EXPECT_EQ(n, 208);

  uint8_t b = 250;
  add(longInline(10), byteVariable(b));
  EXPECT_EQ(b, 4);  // 260 keeps its low 8 bits
  int16_t s = 32767;
  increment(shortVariable(s));
  EXPECT_EQ(s, -32768);

  double r = 1.5;
  add(textLiteral("2.25"), realVariable(r));
  EXPECT_EQ(r, 3.75);
  std::string text = "41    ";
  // The text is read as the number 41 and the sum is written back from the left, padded with
  // blanks to the variable's six characters.
  increment(textVariable(text));
  EXPECT_EQ(text, "42    ");

  longStack().push(9);
  // As a target, the stack top is read and then replaced: 9 comes off and 10 goes on, so the size
  // stays at one.
  increment(longTop());
  ASSERT_EQ(longStack().size(), 1u);
  EXPECT_EQ(longStack().pop(), 10);
}

TEST_F(CompareTest, ACounterOnTheScreenCountsUp) {
  static const int kField = 0;
  testing::FakeScreen screen;
  screen.open(&kField);
  Picture counter = numericPicture({.integerDigits = 6, .blankWhenZero = true});
  Value count = screenField({&kField, 0}, {6, 28, 6, 0x1F}, &counter);
  // An empty text counts as zero, so the three increments that follow end at 3.
  assign(textLiteral(""), count);
  for (int i = 1; i <= 3; ++i) increment(count);
  EXPECT_EQ(screen.shown(6, 28, 6), "     3");
  assign(longInline(999999), count);
  // The sum 1000000 needs seven digits and the picture has six, so the field is filled with
  // asterisks instead of losing a digit.
  increment(count);
  EXPECT_EQ(screen.shown(6, 28, 6), "******");

  screen.closeAll();  // no screen: reads 0, writes nothing
  increment(count);
  // The characters from before the closing are still there, which shows that the increment wrote
  // nothing.
  EXPECT_EQ(screen.shown(6, 28, 6), "******");
}

// A whole number added to a picture of digit positions (the record
// counters) is worked out on the digits shown; the result must be the one
// the real sum gives through the general conversions, for every picture,
// shown text and sum, including those the digits cannot take.
TEST_F(CompareTest, AWholeNumberAddedToADigitPictureGivesTheRealSum) {
  static const int kField = 0;
  testing::FakeScreen screen;
  screen.open(&kField);
  // Widths on both sides of a double's exact range are included: any 15-digit number is held
  // exactly, but whole numbers above 9007199254740992, which has 16 digits, may be rounded, and
  // the result must then match the rounded sum.
  const std::vector<Picture> pictures = {
      numericPicture({.integerDigits = 6, .blankWhenZero = true}),
      numericPicture({.integerDigits = 6}),
      numericPicture({.integerDigits = 6, .fillCharacter = '0', .fillLeading = true}),
      numericPicture({.integerDigits = 3, .fillCharacter = '*', .fillLeading = true}),
      numericPicture({.integerDigits = 1}),
      numericPicture({.integerDigits = 15}),
      numericPicture({.integerDigits = 16}),
      numericPicture({.integerDigits = 20}),
      numericPicture({.integerDigits = 4, .decimalPlaces = 1}),  // not of digits only
      numericPicture({.integerDigits = 4, .leadingSign = true}),
  };
  const std::vector<std::string> shown = {"",
                                          "0",
                                          "12",
                                          "999",
                                          "999999",
                                          " 1 2",
                                          "12ab5",
                                          "000042",
                                          "-7",
                                          "1234567890123456",
                                          "99999999999999",
                                          "18446744073709551617"};
  // The statements, each with the whole number it adds.
  struct Statement {
    // The number in adds is the one left after narrowing: -13 as a byte adds 243, and 2147483647
    // as a short adds -1.
    std::string name;
    std::function<void(Value&)> run;
    int64_t adds;
  };
  std::vector<Statement> statements = {{"increment", [](Value& t) { increment(t); }, 1}};
  for (int32_t d : {1, -1, 7, -13, 2147483647, -2147483647 - 1}) {
    const std::string n = std::to_string(d);
    statements.push_back({"add long " + n, [d](Value& t) { add(longInline(d), t); }, d});
    // Negating -2147483648 overflows a 32-bit integer, so that value has no subtract form.
    if (d != -2147483647 - 1)
      statements.push_back(
          {"subtract long " + n, [d](Value& t) { subtract(longInline(-d), t); }, d});
    const auto s16 = static_cast<int16_t>(d);
    statements.push_back({"add short " + n, [s16](Value& t) { add(shortInline(s16), t); }, s16});
    const auto b8 = static_cast<uint8_t>(d);
    statements.push_back({"add byte " + n, [b8](Value& t) { add(byteInline(b8), t); }, b8});
  }
  for (size_t p = 0; p < pictures.size(); ++p) {
    const Picture& picture = pictures[p];
    const size_t length = picture.displayLength;
    for (const std::string& start : shown) {
      // Each text is cut to the picture's width and then moved to the right, so "12" becomes "
      // 12" in six positions and "1234567890123456" becomes "123456".
      std::string text = start.substr(0, length);
      text.insert(0, length - text.size(), ' ');
      for (const Statement& statement : statements) {
        // What the real sum gives through the general conversions.
        std::string expected(length, ' ');
        const double before = textToReal(stripPicture(text, picture));
        assign(realInline(before + static_cast<double>(statement.adds)),
               pictureAt(reinterpret_cast<uint8_t*>(expected.data()), picture));
        // The statement on a stored picture and on a screen field.
        std::string stored = text;
        Value inMemory = pictureAt(reinterpret_cast<uint8_t*>(stored.data()), picture);
        statement.run(inMemory);
        // The field is filled again for every statement, since the one before has changed it; the
        // stored copy is made afresh for the same reason.
        screen.put(3, 1, text);
        Value onScreen =
            screenField({&kField, 0}, {3, 1, static_cast<uint8_t>(length), 0x07}, &picture);
        statement.run(onScreen);
        const std::string what =
            "picture " + std::to_string(p) + " \"" + text + "\" " + statement.name;
        EXPECT_EQ(stored, expected) << what;
        EXPECT_EQ(screen.shown(3, 1, static_cast<int>(length)), expected) << what;
      }
    }
  }
}

TEST_F(CompareTest, LongStackArithmetic) {
  longStack().push(2147483647);
  longStack().push(3);
  // Both operands are replaced by one sum, which wraps: 2147483650 less 4294967296 is -2147483646.
  addLongTops();
  ASSERT_EQ(longStack().size(), 1u);
  EXPECT_EQ(longStack().top(), -2147483646);
  incrementLongTop();
  EXPECT_EQ(longStack().top(), -2147483645);
  decrementLongTop();
  decrementLongTop();
  EXPECT_EQ(longStack().pop(), -2147483647);
}

TEST_F(CompareTest, SubscriptsPushTheElement) {
  // A 3 x 4 table of LONGs, row-major: element (i, j) at ((i-1)*4 + (j-1)) * 4.
  std::vector<uint8_t> table(48, 0);
  ArrayDeclaration array;
  array.element = longAt(table.data());
  // Each pair is a count and a step in bytes: 3 rows of 16 bytes, and in each row 4 elements of 4
  // bytes, 48 bytes together.
  array.dimensions = {{3, 16}, {4, 4}};
  longStack().push(2);  // first subscript
  longStack().push(3);  // second subscript, taken first
  Value subscripts[] = {longTop(), longTop()};
  // The last subscript is read first, so 3, on top of the stack, becomes the column and 2 the row.
  // The element starts at byte (1*4 + 2) * 4 = 24.
  subscript(array, subscripts, 2);
  EXPECT_TRUE(longStack().empty());
  Value element = popReference();
  EXPECT_EQ(element.kind, ValueKind::LongRef);
  EXPECT_EQ(element.address, table.data() + (1 * 4 + 2) * 4);
  assign(longInline(77), element);
  // This looks at the lowest byte of the element only, and relies on it being stored first.
  EXPECT_EQ(table[24], 77);

  std::string name = "SMITH";
  ArrayDeclaration chars = characterArray(name);
  // The subscript may be text and is read as a number. Characters count from 1, so "2" picks the
  // 'M' of SMITH.
  subscript(chars, textLiteral("2"));
  int32_t code = 0;
  // An element of a character array is read as its character code, not as a digit, and the
  // assignment of 'X' below works the same way in reverse.
  assign(popReference(), longVariable(code));
  EXPECT_EQ(code, 'M');
  subscript(chars, shortInline(5));
  assign(longInline('X'), popReference());
  EXPECT_EQ(name, "SMITX");
}

using CompareDeathTest = testing::ScratchDirTest;

// EXPECT_EXIT runs each statement in a child process, so ending with code 255 does not stop the
// test run.
TEST_F(CompareDeathTest, BadSubscriptsStopTheProgram) {
  std::string name = "ABC";
  ArrayDeclaration chars = characterArray(name);
  // The array has elements 1 to 3, so 0 and 4 are the nearest subscripts outside it.
  for (int16_t bad : {0, 4, -1})
    EXPECT_EXIT(subscript(chars, shortInline(bad)), ::testing::ExitedWithCode(255),
                "ERROR CODE:21 SUBSCRIPT OUT OF RANGE");
  Value two[] = {shortInline(1), shortInline(1)};
  // Each subscript is in range by itself; the error is giving two to an array declared with one
  // dimension.
  EXPECT_EXIT(subscript(chars, two, 2), ::testing::ExitedWithCode(255), "ERROR CODE:1012 ");
  // Nothing has been pushed here, so the addition finds no operands.
  EXPECT_EXIT(addLongTops(), ::testing::ExitedWithCode(255), "ERROR CODE:1002 ");
}

TEST_F(CompareTest, UpperCaseAndClippedLength) {
  std::string source = "mcDonald";
  std::string target(12, '#');
  // The target is longer than the source and starts full of '#', so the result also shows that the
  // rest is blanked.
  assignUpper(textVariable(source), textVariable(target));
  EXPECT_EQ(target, "MCDONALD    ");
  EXPECT_EQ(source, "mcDonald");
  letters().set("abc\xe9", "ABC\xc9");
  std::string accented = "\xe9t\xe9";
  // Source and target are the same variable, so the conversion also has to work in place.
  assignUpper(textVariable(accented), textVariable(accented));
  EXPECT_EQ(accented, "\xc9t\xc9");  // t is no longer in the lists
  std::string blanks(8, ' ');
  std::string padded = " A B    ";
  EXPECT_EQ(clippedLength(textVariable(blanks)), 0);
  // Only trailing blanks are left out: the leading blank, A, the inner blank and B make 4.
  EXPECT_EQ(clippedLength(textVariable(padded)), 4);
  EXPECT_EQ(clippedLength(textLiteral("")), 0);
}

}  // namespace
}  // namespace hv::runtime
