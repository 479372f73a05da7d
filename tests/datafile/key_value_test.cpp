#include "datafile/key_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/national/collating.h"
#include "runtime/national/letters.h"

namespace hv::datafile {
namespace {

KeyComponent component(FieldType type, uint16_t offset, uint8_t length, uint16_t fieldNumber = 0) {
  KeyComponent c;
  c.type = type;
  c.fieldNumber = fieldNumber;
  c.offset = offset;
  c.length = length;
  return c;
}

KeyDeclaration keyOf(std::vector<KeyComponent> components) {
  KeyDeclaration k;
  for (const auto& c : components) k.length = static_cast<uint8_t>(k.length + c.length);
  k.components = std::move(components);
  return k;
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Each component type alone: the field's bytes as stored in the record and
// the key value worked out from the encoding rules.
struct EncodingCase {
  const char* name;
  FieldType type;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> key;
};

TEST(KeyValueTest, EncodesEachComponentTypeSoThatByteOrderIsValueOrder) {
  const EncodingCase cases[] = {
      {"LONG -1", FieldType::kLong, bytes({0xFF, 0xFF, 0xFF, 0xFF}),
       bytes({0x7F, 0xFF, 0xFF, 0xFF})},
      {"LONG 1", FieldType::kLong, bytes({0x01, 0x00, 0x00, 0x00}),
       bytes({0x80, 0x00, 0x00, 0x01})},
      {"LONG 0x12345678", FieldType::kLong, bytes({0x78, 0x56, 0x34, 0x12}),
       bytes({0x92, 0x34, 0x56, 0x78})},
      {"SHORT 0", FieldType::kShort, bytes({0x00, 0x00}), bytes({0x80, 0x00})},
      {"SHORT -2", FieldType::kShort, bytes({0xFE, 0xFF}), bytes({0x7F, 0xFE})},
      {"BYTE 200", FieldType::kByte, bytes({0xC8}), bytes({0xC8})},
      // -0.0 is the sign bit alone; every bit inverted.
      {"REAL -0.0", FieldType::kReal, bytes({0, 0, 0, 0, 0, 0, 0, 0x80}),
       bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"REAL 0.0", FieldType::kReal, bytes({0, 0, 0, 0, 0, 0, 0, 0}),
       bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      // 1.0 is 3FF0000000000000, -1.0 BFF0000000000000.
      {"REAL 1.0", FieldType::kReal, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
       bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"REAL -1.0", FieldType::kReal, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0xBF}),
       bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      // 5 integer digits, 2 places: 4 packed bytes.
      {"DECIMAL -1234.56", FieldType::kDecimal, bytes({0x80, 0x12, 0x34, 0x56}),
       bytes({0x7F, 0xED, 0xCB, 0xA9})},
      {"DECIMAL 1234.56", FieldType::kDecimal, bytes({0x00, 0x12, 0x34, 0x56}),
       bytes({0x80, 0x12, 0x34, 0x56})},
      {"STRING", FieldType::kString, text("Ab c"), text("Ab c")},
  };
  for (const auto& c : cases) {
    KeyDeclaration key = keyOf({component(c.type, 2, static_cast<uint8_t>(c.stored.size()))});
    std::vector<uint8_t> record = bytes({0xEE, 0xEE});  // bytes before the field
    record.insert(record.end(), c.stored.begin(), c.stored.end());
    record.push_back(0xEE);
    EXPECT_EQ(makeKeyValue(key, 0, record), c.key) << c.name;
  }
}

TEST(KeyValueTest, NumbersSortByValueNegativeBeforePositive) {
  // Key values of a range of numbers, sorted as bytes, come out in numeric
  // order.
  std::vector<int32_t> longs = {5, -1, 0, 1, -2147483647 - 1, 2147483647, -300, 300};
  std::vector<std::pair<KeyValue, int32_t>> keyed;
  KeyDeclaration key = keyOf({component(FieldType::kLong, 0, 4)});
  for (int32_t v : longs) {
    std::vector<uint8_t> record(4);
    std::memcpy(record.data(), &v, 4);
    keyed.push_back({makeKeyValue(key, 0, record), v});
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) EXPECT_LT(keyed[i - 1].second, keyed[i].second);

  std::vector<double> reals = {2.5, -0.0, 0.0, -2.5, 1e300, -1e-300, 1e-300, -1e300};
  std::vector<std::pair<KeyValue, double>> keyedReals;
  KeyDeclaration realKey = keyOf({component(FieldType::kReal, 0, 8)});
  for (double v : reals) {
    std::vector<uint8_t> record(8);
    std::memcpy(record.data(), &v, 8);
    keyedReals.push_back({makeKeyValue(realKey, 0, record), v});
  }
  std::sort(keyedReals.begin(), keyedReals.end());
  std::vector<double> order;
  for (auto& [k, v] : keyedReals) order.push_back(v);
  // -0.0 sorts just before 0.0.
  EXPECT_TRUE(std::signbit(order[3]) && order[3] == 0.0);
  EXPECT_TRUE(!std::signbit(order[4]) && order[4] == 0.0);
  for (size_t i = 1; i < order.size(); ++i) EXPECT_LE(order[i - 1], order[i]);
}

TEST(KeyValueTest, UpperCaseUsesTheRuntimeLettersAndCollationTheWeights) {
  KeyDeclaration key = keyOf({component(FieldType::kString, 0, 6)});
  const std::vector<uint8_t> lower = text("smith1");
  const std::vector<uint8_t> upper = text("SMITH1");
  EXPECT_EQ(makeKeyValue(key, KEY_UPPERCASE, lower), upper);
  EXPECT_EQ(makeKeyValue(key, KEY_UPPERCASE, upper), upper);
  // Without the flag the bytes stay, and lower-case sorts after capitals.
  EXPECT_EQ(makeKeyValue(key, 0, lower), lower);
  EXPECT_GT(makeKeyValue(key, 0, lower), makeKeyValue(key, 0, upper));

  // GROUP and picture components are text too; BYTE components are not.
  KeyDeclaration mixed =
      keyOf({component(FieldType::kGroup, 0, 2), component(FieldType::kPictureString, 2, 2),
             component(FieldType::kByte, 4, 1)});
  EXPECT_EQ(makeKeyValue(mixed, KEY_UPPERCASE, text("abcde")), text("ABCDe"));

  // Letter lists replaced at start-up: only the listed letters change.
  runtime::letters().set("a\x84", "A\x8E");
  EXPECT_EQ(makeKeyValue(key, KEY_UPPERCASE,
                         text("\x84"
                              "ab\x81z ")),
            text("\x8E"
                 "Ab\x81z "));
  runtime::letters().reset();

  // A loaded collating table replaces every text byte by its weight, after
  // upper-casing; numbers are not collated.
  uint8_t weights[256];
  for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(255 - i);
  runtime::collatingTable().load(weights);
  KeyDeclaration textAndLong =
      keyOf({component(FieldType::kString, 0, 2), component(FieldType::kLong, 2, 4)});
  EXPECT_EQ(makeKeyValue(textAndLong, KEY_UPPERCASE, bytes({'a', 'B', 1, 0, 0, 0})),
            bytes({255 - 'A', 255 - 'B', 0x80, 0, 0, 1}));
  runtime::collatingTable().reset();
}

TEST(KeyValueTest, TextComponentContributesAtMostItsFirst300Bytes) {
  // A 301-byte field: its width comes from the field declaration.
  FieldDeclaration field;
  field.type = FieldType::kString;
  field.offset = 0;
  field.length = 301;
  KeyDeclaration key =
      keyOf({component(FieldType::kString, 0, 45, 1), component(FieldType::kByte, 301, 1, 2)});
  FieldDeclaration byteField;
  byteField.type = FieldType::kByte;
  byteField.offset = 301;
  byteField.length = 1;
  std::vector<FieldDeclaration> fields = {field, byteField};
  std::vector<uint8_t> record(302);
  for (size_t i = 0; i < 301; ++i) record[i] = static_cast<uint8_t>('A' + i % 26);
  record[301] = 7;

  KeyLayout layout = keyLayout(key, fields);
  EXPECT_EQ(layout.length, 301u);  // 300 of text and the byte
  KeyValue v = makeKeyValue(key, 0, record, fields);
  ASSERT_EQ(v.size(), 301u);
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 300, record.begin()));
  EXPECT_EQ(v[300], 7);  // byte 300 of the text is left out
}

TEST(KeyValueTest, ComponentsAreConcatenatedInDeclarationOrder) {
  // The record: a LONG at 0, a text at 4; the key lists the text first.
  KeyDeclaration key =
      keyOf({component(FieldType::kString, 4, 3), component(FieldType::kLong, 0, 4)});
  std::vector<uint8_t> record = bytes({0x02, 0x01, 0x00, 0x00, 'X', 'Y', 'Z'});
  EXPECT_EQ(makeKeyValue(key, 0, record), bytes({'X', 'Y', 'Z', 0x80, 0x00, 0x01, 0x02}));
  // A record buffer too short for the key reads as zero bytes.
  EXPECT_EQ(makeKeyValue(key, 0, bytes({0x02, 0x01})), bytes({0, 0, 0, 0x80, 0x00, 0x01, 0x02}));
}

struct BlankCase {
  const char* name;
  std::vector<uint8_t> record;  // text(4) LONG(4) REAL(8) DECIMAL(3) BYTE(1)
  bool blank;
};

TEST(KeyValueTest, BlankWhenEveryComponentIsBlankOrZero) {
  KeyDeclaration key =
      keyOf({component(FieldType::kString, 0, 4), component(FieldType::kLong, 4, 4),
             component(FieldType::kReal, 8, 8), component(FieldType::kDecimal, 16, 3),
             component(FieldType::kByte, 19, 1)});
  auto rec = [](std::vector<uint8_t> t, std::vector<uint8_t> l, std::vector<uint8_t> r,
                std::vector<uint8_t> d, uint8_t b) {
    std::vector<uint8_t> v = t;
    v.insert(v.end(), l.begin(), l.end());
    v.insert(v.end(), r.begin(), r.end());
    v.insert(v.end(), d.begin(), d.end());
    v.push_back(b);
    return v;
  };
  const auto zero4 = bytes({0, 0, 0, 0});
  const auto zero8 = bytes({0, 0, 0, 0, 0, 0, 0, 0});
  const auto negZero8 = bytes({0, 0, 0, 0, 0, 0, 0, 0x80});
  const auto zero3 = bytes({0, 0, 0});
  const BlankCase cases[] = {
      {"all blank and zero", rec(text("    "), zero4, zero8, zero3, 0), true},
      {"REAL -0.0", rec(text("    "), zero4, negZero8, zero3, 0), true},
      {"LONG 1", rec(text("    "), bytes({1, 0, 0, 0}), zero8, zero3, 0), false},
      {"LONG -1", rec(text("    "), bytes({0xFF, 0xFF, 0xFF, 0xFF}), zero8, zero3, 0), false},
      {"text ends at a zero byte", rec(bytes({' ', 0, 'A', 'B'}), zero4, zero8, zero3, 0), true},
      {"text all zero", rec(bytes({0, 0, 0, 0}), zero4, zero8, zero3, 0), true},
      {"text with a letter", rec(text("  A "), zero4, zero8, zero3, 0), false},
      {"REAL 1.0", rec(text("    "), zero4, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), zero3, 0),
       false},
      {"DECIMAL 0.01", rec(text("    "), zero4, zero8, bytes({0, 0, 1}), 0), false},
      // A negative zero decimal encodes as 7F FF FF, which is not blank.
      {"DECIMAL -0", rec(text("    "), zero4, zero8, bytes({0x80, 0, 0}), 0), false},
      {"BYTE 1", rec(text("    "), zero4, zero8, zero3, 1), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isBlankKey(key, makeKeyValue(key, 0, c.record)), c.blank) << c.name;

  // The text test is on the key value's bytes: a key value made of a blank
  // text and LONG 0 is blank, with LONG 1 it is not.
  KeyDeclaration nameAndNumber =
      keyOf({component(FieldType::kString, 0, 3), component(FieldType::kLong, 3, 4)});
  EXPECT_TRUE(isBlankKey(nameAndNumber, bytes({' ', ' ', ' ', 0x80, 0, 0, 0})));
  EXPECT_FALSE(isBlankKey(nameAndNumber, bytes({' ', ' ', ' ', 0x80, 0, 0, 1})));
}

TEST(KeyValueTest, EntriesCompareByValueThenRecordNumberUnsigned) {
  auto entry = [](uint32_t record, std::vector<uint8_t> value) {
    std::vector<uint8_t> e(4);
    for (int i = 0; i < 4; ++i) e[i] = static_cast<uint8_t>(record >> (8 * i));
    e.insert(e.end(), value.begin(), value.end());
    return e;
  };
  struct Case {
    std::vector<uint8_t> a, b;
    int sign;
  };
  const Case cases[] = {
      {entry(9, bytes({0x01, 0x02})), entry(1, bytes({0x01, 0x03})), -1},
      {entry(1, bytes({0x81, 0x00})), entry(9, bytes({0x7F, 0xFF})), 1},  // unsigned bytes
      {entry(2, bytes({0x01, 0x02})), entry(3, bytes({0x01, 0x02})), -1},
      {entry(0x80000000u, bytes({5, 5})), entry(1, bytes({5, 5})), 1},  // unsigned records
      {entry(256, bytes({5, 5})), entry(1, bytes({5, 5})), 1},          // little-endian records
      {entry(7, bytes({5, 5})), entry(7, bytes({5, 5})), 0},
  };
  for (const auto& c : cases) {
    int r = compareEntries(c.a.data(), c.b.data(), 2);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    int back = compareEntries(c.b.data(), c.a.data(), 2);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

}  // namespace
}  // namespace hv::datafile
