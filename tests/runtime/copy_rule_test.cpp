/*
 * Checks that copying bytes by a precomputed rule leaves the same result as the ordinary
 * assignment. copyRule looks at a source and a target and picks a way: plain bytes, upper-cased
 * bytes, or kConvert, for which the tests make no byte copy. The first test sends a table of
 * operand pairs down both paths into two equally filled buffers and compares them; the second pins
 * the choice for literals, missing operands and overlapping texts.
 */
#include "runtime/values/copy_rule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/national/letters.h"
#include "runtime/values/decimal.h"
#include "runtime/values/value.h"
#include "runtime/values/value_text.h"

namespace hv::runtime {
namespace {

enum class Kind { kLong, kShort, kByte, kText, kDecimal52, kDecimal72 };

// An operand of a kind at p (text: `length` characters).
Value operandAt(Kind kind, uint8_t* p, uint16_t length) {
  // Only kText uses length; the other kinds fix their own size, so the 0 in the decimal rows has
  // no effect. The operand refers to the storage at p, which must outlive it.
  switch (kind) {
    case Kind::kLong: return longAt(p, Origin::Field);
    case Kind::kShort: return shortAt(p, Origin::Field);
    case Kind::kByte: return byteAt(p, Origin::Field);
    case Kind::kText: return textAt(p, length, Origin::Field);
    case Kind::kDecimal52: return decimalAt(p, 5, 2, Origin::Field);
    case Kind::kDecimal72: return decimalAt(p, 7, 2, Origin::Field);
  }
  return {};
}

// Each pair of the copies a conversion loop makes, and the neighbours of
// the rule's edges.  The target is compared whole, with the bytes around
// it, after the assignment and after the copy by its rule.
TEST(CopyRule, EveryPairWritesWhatTheAssignmentWrites) {
  // The strings line up by position, so 0x81 stands opposite 0x9A, 0x84 opposite 0x8E and 0x94
  // opposite 0x99.
  letters().set("abcdefghijklmnopqrstuvwxyz\x81\x84\x94", "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x9A\x8E\x99");
  struct Case {
    const char* what;
    Kind source;
    uint16_t sourceLength;
    Kind target;
    uint16_t targetLength;
    bool upper;
    // Bytes containing a zero need the explicit count, since a bare literal would end at the first
    // zero. Read low byte first, 2C 01 00 00 is 300, more than one byte can hold.
    std::string sourceBytes;
    CopyWay way;
  };
  const std::string name15 = "m\x81ller, j\x84n \x94z";
  const std::string blanks(4, ' ');
  // Equal numeric kinds, and text into text of whatever length, expect bytes; a change of kind or
  // of decimal digits expects kConvert, with or without upper.
  const std::vector<Case> cases = {
      {"long", Kind::kLong, 4, Kind::kLong, 4, false, std::string("\xFE\xFF\xFF\x7F", 4),
       CopyWay::kBytes},
      {"short", Kind::kShort, 2, Kind::kShort, 2, false, "\x01\x80", CopyWay::kBytes},
      {"byte", Kind::kByte, 1, Kind::kByte, 1, false, "\xC8", CopyWay::kBytes},
      {"decimal, same digits", Kind::kDecimal52, 0, Kind::kDecimal52, 0, false,
       std::string("\x12\x34\x5C", 3), CopyWay::kBytes},
      {"decimal, other digits", Kind::kDecimal52, 0, Kind::kDecimal72, 0, false,
       std::string("\x12\x34\x5C", 3), CopyWay::kConvert},
      {"text padded", Kind::kText, 15, Kind::kText, 20, false, name15, CopyWay::kBytes},
      {"text cut", Kind::kText, 20, Kind::kText, 15, false, name15 + "abcde", CopyWay::kBytes},
      {"text same length", Kind::kText, 5, Kind::kText, 5, false, std::string("a\0\xFF z", 5),
       CopyWay::kBytes},
      {"text into nothing", Kind::kText, 5, Kind::kText, 0, false, "abcde", CopyWay::kBytes},
      {"nothing into text", Kind::kText, 0, Kind::kText, 5, false, "", CopyWay::kBytes},
      {"long memo", Kind::kText, 350, Kind::kText, 350, false, std::string(350, 'r'),
       CopyWay::kBytes},
      {"upper padded", Kind::kText, 15, Kind::kText, 20, true, name15, CopyWay::kUpperBytes},
      {"upper cut", Kind::kText, 3, Kind::kText, 2, true, "f\x81r", CopyWay::kUpperBytes},
      {"upper, not letters", Kind::kText, 4, Kind::kText, 4, true, std::string("\0\x9A{Z", 4),
       CopyWay::kUpperBytes},
      {"upper long text", Kind::kText, 300, Kind::kText, 300, true, std::string(300, '\x84'),
       CopyWay::kUpperBytes},
      {"long into text", Kind::kLong, 4, Kind::kText, 8, false, std::string("\x39\x30\0\0", 4),
       CopyWay::kConvert},
      {"text into long", Kind::kText, 6, Kind::kLong, 4, false, " 42abc", CopyWay::kConvert},
      {"short into long", Kind::kShort, 2, Kind::kLong, 4, false, "\xFF\xFF", CopyWay::kConvert},
      {"long into short", Kind::kLong, 4, Kind::kShort, 2, false,
       std::string("\x40\x9C\x00\x00", 4), CopyWay::kConvert},
      {"long into byte", Kind::kLong, 4, Kind::kByte, 1, false, std::string("\x2C\x01\0\0", 4),
       CopyWay::kConvert},
      {"upper from a long", Kind::kLong, 4, Kind::kText, 6, true, std::string("\x07\0\0\0", 4),
       CopyWay::kConvert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> source(400, 0xA5);
    std::memcpy(source.data(), c.sourceBytes.data(), c.sourceBytes.size());
    // The target at offset 8 of 400 bytes that are not blanks.
    std::vector<uint8_t> assigned(400, 0xEE);
    // Both targets start identical, so a stray write by one path shows as a difference. The
    // longest target ends at 8 + 350 = 358, leaving 42 bytes behind it to catch an overrun.
    std::vector<uint8_t> copied(400, 0xEE);
    const Value from = operandAt(c.source, source.data(), c.sourceLength);
    Value byAssign = operandAt(c.target, assigned.data() + 8, c.targetLength);
    const Value byRule = operandAt(c.target, copied.data() + 8, c.targetLength);
    if (c.upper)
      assignUpper(from, byAssign);
    else
      assign(from, byAssign);

    const CopyRule rule = copyRule(from, byRule, c.upper);
    EXPECT_EQ(rule.way, c.way);
    // For these rows only the choice of way is checked.
    if (rule.way == CopyWay::kConvert) continue;
    copyByRule(rule, source.data(), copied.data() + 8);
    EXPECT_EQ(copied, assigned);
    // Only a text of no length is left as it was.
    EXPECT_EQ(assigned == std::vector<uint8_t>(400, 0xEE), rule.targetLength() == 0);
  }
  // The loop uses EXPECT, which does not leave the test, so a failed row still reaches this reset
  // of the shared letters.
  letters().reset();
}

// Operands the assignment refuses, or copies through a text of its own,
// keep the assignment.
TEST(CopyRule, RefusedAndOverlappingOperandsKeepTheAssignment) {
  uint8_t bytes[40] = {};
  std::string name = "abcdef";
  const Value field = textAt(bytes, 10, Origin::Field);
  EXPECT_EQ(copyRule(field, textLiteral("abc"), false).way, CopyWay::kConvert);
  EXPECT_EQ(copyRule(textLiteral("abc"), field, false).way, CopyWay::kBytes);
  // The zero length alone does not decide this: the "nothing into text" row above has a length of
  // 0 too and expects kBytes.
  EXPECT_EQ(copyRule(textAt(nullptr, 0, Origin::Nothing), field, false).way, CopyWay::kConvert);
  EXPECT_EQ(copyRule(field, textAt(bytes, 4, Origin::Other), false).way, CopyWay::kConvert);
  EXPECT_EQ(copyRule(stringInline("abc"), field, false).way, CopyWay::kConvert);
  EXPECT_EQ(copyRule(longLiteral(5), longAt(bytes), false).way, CopyWay::kConvert);
  // Upper case into a text that overlaps the source.
  EXPECT_EQ(copyRule(textAt(bytes, 10), textAt(bytes + 5, 10), true).way, CopyWay::kConvert);
  // The source covers bytes 0 to 9 and the target 10 to 19, so they touch without sharing a byte.
  EXPECT_EQ(copyRule(textAt(bytes, 10), textAt(bytes + 10, 10), true).way,
            CopyWay::kUpperBytes);
  // A plain copy between overlapping texts moves as the assignment does.
  std::memcpy(bytes, "0123456789ABCDEFGHIJ", 20);
  uint8_t assigned[40];
  std::memcpy(assigned, bytes, sizeof bytes);
  // Source bytes 0 to 11 and target bytes 3 to 14 share nine bytes. Copying upward one byte at a
  // time would repeat "012" through the target, so the direction of the move matters.
  assign(textAt(assigned, 12), textAt(assigned + 3, 12));
  const CopyRule rule = copyRule(textAt(bytes, 12), textAt(bytes + 3, 12), false);
  // ASSERT stops here on another way, because copyByRule is called only with a rule that copies
  // bytes.
  ASSERT_EQ(rule.way, CopyWay::kBytes);
  copyByRule(rule, bytes, bytes + 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 20),
            std::string(reinterpret_cast<char*>(assigned), 20));
}

}  // namespace
}  // namespace hv::runtime
