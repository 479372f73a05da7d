/*
 * Checks that assign carries a number between the value kinds, pair by pair, and in what form it
 * arrives in a text. make builds both sides, in an Operand, on a stack, on the fake screen or in
 * the Value itself: a source holds n, a target zero, filler or nothing. assign converts one into
 * the other, and the target is then read back. Stack operands use the runtime's shared stacks, so
 * these are reset for each pair.
 */
#include "runtime/values/conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/values/decimal.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value.h"
#include "tests/runtime/fake_screen.h"

namespace hv::runtime {
namespace {

// Storage for one operand of each kind; a screen field shows its
// characters on the fake screen, at a row of its own.
struct Operand {
  // Memory for the kinds that refer to storage. The Value from make points in here, so the Operand
  // must outlive it.
  uint8_t bytes[32];
  std::string text = std::string(6, ' ');
};

class ConversionMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStacks();
    screen_.open(&sourceField_);
    screen_.open(&targetField_);
  }
  void TearDown() override { resetStacks(); }

  // An operand of the kind holding n (sources) or something else (targets).
  Value make(ValueKind kind, Operand& op, int n, bool source, int row) {
    std::string digits = std::to_string(n);
    switch (kind) {
      case ValueKind::DecimalInline: {
        // The digits come afterwards: realToDecimal writes them into the value's storage.
        Value v = decimalInline(3, 1, nullptr);
        realToDecimal(source ? n : 0, 3, 1, v.storage);
        return v;
      }
      case ValueKind::DecimalRef:
        realToDecimal(source ? n : 0, 3, 1, op.bytes);
        return decimalAt(op.bytes, 3, 1);
      case ValueKind::RealInline: return realInline(source ? n : 0);
      case ValueKind::RealTop:
        // A stack target gets no entry here, because assign pushes the result itself.
        if (source) realStack().push(n);
        return realTop();
      case ValueKind::RealRef: {
        double d = source ? n : 0;
        // Copied as bytes, since the array is not guaranteed to be aligned for a double.
        std::memcpy(op.bytes, &d, 8);
        return realAt(op.bytes);
      }
      case ValueKind::LongInline: return longInline(source ? n : 0);
      case ValueKind::LongTop:
        if (source) longStack().push(n);
        return longTop();
      case ValueKind::LongRef: {
        int32_t l = source ? n : 0;
        std::memcpy(op.bytes, &l, 4);
        return longAt(op.bytes);
      }
      case ValueKind::ShortInline: return shortInline(static_cast<int16_t>(source ? n : 0));
      case ValueKind::ShortRef: {
        int16_t s = static_cast<int16_t>(source ? n : 0);
        std::memcpy(op.bytes, &s, 2);
        return shortAt(op.bytes);
      }
      case ValueKind::ByteInline: return byteInline(static_cast<uint8_t>(source ? n : 0));
      case ValueKind::ByteRef:
        op.bytes[0] = static_cast<uint8_t>(source ? n : 0);
        return byteAt(op.bytes);
      case ValueKind::StringInline: return stringInline(source ? digits : "");
      case ValueKind::StringTop:
        if (source) stringStack().push(digits);
        return stringTop();
      case ValueKind::ScreenString:
        // Both texts have six characters, the width of the field: 42 is followed by four blanks,
        // and the x's make any leftover of the old text visible.
        screen_.put(row, 1, source ? (digits + "      ").substr(0, 6) : "xxxxxx");
        return screenField({source ? &sourceField_ : &targetField_, 0}, {row, 1, 6, 0x07});
      case ValueKind::StringRef:
        op.text = source ? (digits + "      ").substr(0, 6) : "xxxxxx";
        return textVariable(op.text);
      case ValueKind::ScreenPicture:
        // The picture right-aligns the digits, so 42 is shown as four blanks and 42.
        screen_.put(row, 1, source ? formatPicture(digits, picture_) : "xxxxxx");
        return screenField({source ? &sourceField_ : &targetField_, 0}, {row, 1, 6, 0x07},
                           &picture_);
      case ValueKind::PictureRef:
        op.text = source ? formatPicture(digits, picture_) : "xxxxxx";
        return pictureAt(reinterpret_cast<uint8_t*>(op.text.data()), picture_);
    }
    return Value{};
  }

  testing::FakeScreen screen_;
  // Only the addresses matter: they name the two screens, so source and target need separate
  // members though both hold 0.
  const int sourceField_ = 0;
  const int targetField_ = 0;
  const Picture picture_ = numericPicture({.integerDigits = 6});
};

TEST_F(ConversionMatrixTest, EveryRoutineCarriesTheValueAcross) {
  for (int n : {42, -7, 0}) {
    // The casts below rely on the kinds being numbered from 0 to kValueKindCount - 1 without gaps.
    for (int s = 0; s < kValueKindCount; ++s) {
      for (int t = 0; t < kValueKindCount; ++t) {
        const ValueKind from = static_cast<ValueKind>(s);
        const ValueKind to = static_cast<ValueKind>(t);
        // Bytes and the sign-less picture hold no negative numbers.
        auto unsignedKind = [](ValueKind k) {
          return k == ValueKind::ByteInline || k == ValueKind::ByteRef ||
                 k == ValueKind::ScreenPicture || k == ValueKind::PictureRef;
        };
        if (n < 0 && (unsignedKind(from) || unsignedKind(to))) continue;
        resetStacks();
        // A sentinel under every stack shows that the source is read once.
        longStack().push(-999);
        realStack().push(-999.0);
        stringStack().push("SENTINEL");
        Operand so, to_;
        Value source = make(from, so, n, true, 2);
        Value target = make(to, to_, n, false, 3);
        assign(source, target);
        // readLong also pops a stack target, so each stack is back to its sentinel alone. A stack
        // source read twice would have taken the sentinel too and left a size of 0.
        EXPECT_EQ(readLong(target), n) << "from " << s << " to " << t << " value " << n;
        EXPECT_EQ(longStack().size(), 1u) << s << " -> " << t;
        EXPECT_EQ(realStack().size(), 1u) << s << " -> " << t;
        EXPECT_EQ(stringStack().size(), 1u) << s << " -> " << t;
        EXPECT_EQ(longStack().pop(), -999) << s << " -> " << t;
        EXPECT_EQ(realStack().pop(), -999.0) << s << " -> " << t;
        EXPECT_EQ(stringStack().popText(), "SENTINEL") << s << " -> " << t;
      }
    }
  }
}

TEST_F(ConversionMatrixTest, TextTargetsGetTheFormOfTheirSource) {
  struct Case {
    ValueKind from;
    int n;
    const char* text;
  };
  // Numbers as texts; pictures and screen texts as their shown characters.
  const Case cases[] = {
      {ValueKind::DecimalRef, 42, "42    "},  {ValueKind::RealInline, -7, "-7    "},
      {ValueKind::LongTop, 123, "123   "},    {ValueKind::ByteRef, 200, "200   "},
      {ValueKind::ScreenString, 5, "5     "}, {ValueKind::ScreenPicture, 5, "     5"},
      {ValueKind::PictureRef, 42, "    42"},
  };
  for (const Case& c : cases) {
    resetStacks();
    Operand so, to_;
    Value source = make(c.from, so, c.n, true, 2);
    // The target starts as six x's, so the blanks in the expected texts must come from the
    // assignment.
    Value target = make(ValueKind::StringRef, to_, 0, false, 3);
    // The kind of the source decides the form: 42 from a decimal arrives as 42 and four blanks,
    // but from a picture as four blanks and 42.
    assign(source, target);
    EXPECT_EQ(to_.text, c.text) << kindCode(c.from);
  }
}

TEST_F(ConversionMatrixTest, EveryCellIsARoutine) {
  // Asks the table itself for each pair, so an unfilled cell shows up without a value being
  // converted.
  const ConversionMatrix& m = conversionMatrix();
  for (int s = 0; s < kValueKindCount; ++s)
    for (int t = 0; t < kValueKindCount; ++t)
      EXPECT_NE(m.routine(static_cast<ValueKind>(s), static_cast<ValueKind>(t)), nullptr);
}

}  // namespace
}  // namespace hv::runtime
