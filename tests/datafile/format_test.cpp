/*
 * Checks the on-disk layout of a data file byte by byte: its header, record prefixes, descriptors,
 * slot positions and change stamps. Encoders are compared with bytes put together independently by
 * the old-file helpers or spelled out by hand, so a mistake shared by an encoder and its decoder
 * still shows. Decoders are then run over encoded or handwritten bytes. The tests share no state;
 * sampleHeader, mixedDeclaration and at build fresh inputs for each use.
 */
#include "datafile/file_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/datafile/old_file_writer.h"

namespace hv::datafile {
namespace {

using testfiles::Bytes;

// Multi-byte counts such as 0x01020304 have four different bytes, so a swapped order cannot pass
// unnoticed. The names are already padded to their full widths, 12 and 3, because the round-trip
// test compares the decoded header with this one for equality.
FileHeader sampleHeader() {
  FileHeader h;
  h.attributes = 0x00A8;
  h.keyCount = 8;
  h.recordCount = 0x01020304;
  h.deletedCount = 3;
  h.fieldCount = 17;
  h.pictureCount = 1;
  h.arrayCount = 2;
  h.recordLength = 173;
  h.dataOffset = 822;
  h.lastRecord = 0x0A0B0C0D;
  h.firstRecord = 2;
  h.deletedHead = 7;
  h.recordName = "RECORD      ";
  h.memoName = "REMARKS     ";
  h.prefix = "CMT";
  h.secondPrefix = "XY ";
  h.memoLength = 350;
  h.memoWidth = 9;
  h.busyWord = 0;
  // The last hundredth of a day and the day number of 31 December 2099, as the stamp table further
  // down works them out.
  h.changeTime = 8640000;
  h.changeDate = 109211;
  h.checksum = 0;
  return h;
}

TEST(FileHeaderTest, EveryFieldStandsAtItsOffset) {
  uint8_t out[kFileHeaderSize];
  encodeFileHeader(sampleHeader(), out);
  testfiles::OldHeader expected;
  expected.attributes = 0x00A8;
  expected.keyCount = 8;
  expected.recordCount = 0x01020304;
  expected.deletedCount = 3;
  expected.fieldCount = 17;
  expected.pictureCount = 1;
  expected.arrayCount = 2;
  expected.recordLength = 173;
  expected.dataOffset = 822;
  expected.lastRecord = 0x0A0B0C0D;
  expected.firstRecord = 2;
  expected.deletedHead = 7;
  // Given without padding, unlike in sampleHeader; the expected bytes must come out blank-filled
  // all the same.
  expected.memoName = "REMARKS";
  expected.prefix = "CMT";
  expected.secondPrefix = "XY";
  expected.memoLength = 350;
  expected.memoWidth = 9;
  expected.changeTime = 8640000;
  expected.changeDate = 109211;
  EXPECT_EQ(std::vector<uint8_t>(out, out + kFileHeaderSize), testfiles::headerBytes(expected));
  // A few bytes spelled out: the signature, the record count, the names.
  EXPECT_EQ(out[0], 0x43);
  EXPECT_EQ(out[1], 0x33);
  // Bytes 5 to 8 hold 0x01020304 low byte first, so 0x04 leads and 0x01 ends.
  EXPECT_EQ(out[5], 0x04);
  EXPECT_EQ(out[8], 0x01);
  // The record name fills 37 to 48, the memo name 49 to 60, the prefix 61 to 63 and the second
  // prefix 64 to 66, whose last byte is the blank after XY.
  EXPECT_EQ(out[37], 'R');
  EXPECT_EQ(out[48], ' ');
  EXPECT_EQ(out[61], 'C');
  EXPECT_EQ(out[66], ' ');
}

TEST(FileHeaderTest, DecodesWhatItEncodesAndRefusesShortOrForeignHeaders) {
  uint8_t out[kFileHeaderSize];
  encodeFileHeader(sampleHeader(), out);
  FileHeader back;
  ASSERT_TRUE(decodeFileHeader(out, sizeof out, &back));
  EXPECT_EQ(back, sampleHeader());

  // One byte short of a full header is refused, and so is a full one whose second signature byte
  // is not 0x33.
  EXPECT_FALSE(decodeFileHeader(out, kFileHeaderSize - 1, &back));
  out[1] = 0x34;
  EXPECT_FALSE(decodeFileHeader(out, sizeof out, &back));
}

TEST(RecordPrefixTest, StatusThenLittleEndianLink) {
  uint8_t out[kRecordPrefixSize];
  encodeRecordPrefix({kStatusNew, 0x01020304}, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 4, 3, 2, 1}));
  uint8_t deleted[5] = {0x14, 7, 0, 0, 0};
  RecordPrefix p = decodeRecordPrefix(deleted);
  EXPECT_TRUE(p.deleted());
  EXPECT_EQ(p.link, 7u);
  // 0x14 and 0x45 both have bit 0x04 set, yet only the first counts as deleted, so that bit alone
  // must not decide it.
  uint8_t held[5] = {0x45, 0, 0, 0, 0};
  EXPECT_FALSE(decodeRecordPrefix(held).deleted());
}

// A declaration with every kind of descriptor, pictures and arrays too.
FileDeclaration mixedDeclaration() {
  FileDeclaration d;
  d.prefix = "TST";
  d.attributes = 0x00A0;
  d.recordDataLength = 14;
  FieldDeclaration num;
  num.name = "NUM";
  num.type = FieldType::kLong;
  num.offset = 0;
  num.length = 4;
  FieldDeclaration txt;
  txt.name = "TXT";
  txt.type = FieldType::kString;
  txt.offset = 4;
  txt.length = 10;
  // Marks at both ends of the six extra bytes show that the whole run is carried over, in order.
  txt.extra[0] = 0x11;
  txt.extra[5] = 0x22;
  d.fields = {num, txt};
  KeyDeclaration key;
  key.name = "NUM_KEY";
  key.flags = 0x60;
  key.length = 4;
  key.components = {{FieldType::kLong, 1, 0, 4}};
  KeyDeclaration index;
  index.name = "A_VERY_LONG_INDEX_NAME";
  index.flags = 0x51;
  index.length = 10;
  index.components = {{FieldType::kString, 2, 4, 10}};
  d.keys = {key, index};
  d.pictures = {"@N3"};
  // Fourteen raw bytes that go out unchanged; the test below spells them as six single bytes and
  // the 32-bit numbers 10 and 3.
  d.arrays = {{0x01, 0x00, 0x02, 0x00, 0x05, 0x00, 0x0A, 0, 0, 0, 0x03, 0, 0, 0}};
  return d;
}

TEST(DescriptorTest, FieldsKeysPicturesAndArraysAsWritten) {
  FileDeclaration d = mixedDeclaration();
  // A field takes 1 + 16 + 2 + 2 + 6 = 27 bytes. A key takes a head of 1 + 16 + 1 + 1 = 19 and 6
  // more for its one component, 25 in all. The name column holds prefix, colon and name together,
  // which leaves 12 characters for the name after TST.
  Bytes expected;
  expected.u8(1).text("TST:NUM", 16).u16(0).u16(4).zeros(6);
  expected.u8(3).text("TST:TXT", 16).u16(4).u16(10).u8(0x11).zeros(4).u8(0x22);
  expected.u8(1).text("TST:NUM_KEY", 16).u8(0x60).u8(4).u8(1).u16(1).u16(0).u8(4);
  // A name longer than 16 characters is cut.
  expected.u8(1).text("TST:A_VERY_LONG_", 16).u8(0x51).u8(10).u8(3).u16(2).u16(4).u8(10);
  // The stored length 4 counts the closing zero byte as well as the three characters. The encoded
  // descriptors are thus 124 bytes, one more than declarationDescriptorBytes reports.
  expected.u16(4).u8('@').u8('N').u8('3').u8(0);
  expected.u8(1).u8(0).u8(2).u8(0).u8(5).u8(0).u32(10).u32(3);
  EXPECT_EQ(encodeDescriptors(d), expected.bytes());
  // 54 field bytes, 50 key bytes, a picture of 2 + 3, an array of 14; the
  // data offset adds the header and the picture's zero byte.
  EXPECT_EQ(declarationDescriptorBytes(d), 123u);
  EXPECT_EQ(dataOffsetFor(d), 85u + 123u + 1u);
  EXPECT_EQ(headerForDeclaration(d).dataOffset, 209u);
}

TEST(DescriptorTest, DecodedDescriptorsGiveBackTheDeclaredValues) {
  FileDeclaration d = mixedDeclaration();
  std::vector<uint8_t> bytes = encodeDescriptors(d);
  // Skips the first field's 27 bytes to reach TXT.
  FieldDescriptor f = decodeFieldDescriptor(bytes.data() + 27);
  EXPECT_EQ(f.type, 3);
  EXPECT_EQ(f.name, "TST:TXT         ");
  EXPECT_EQ(f.offset, 4);
  EXPECT_EQ(f.length, 10);
  EXPECT_EQ(f.extra[5], 0x22);
  // Past two fields (54) and the first key (25). The head gives only the number of components, as
  // the size of the vector; each component is decoded on its own, the first one 19 bytes further
  // on.
  KeyDescriptor k = decodeKeyDescriptorHead(bytes.data() + 54 + 25);
  EXPECT_EQ(k.components.size(), 1u);
  EXPECT_EQ(k.flags, 0x51);
  EXPECT_EQ(k.length, 10);
  KeyComponent c = decodeKeyComponent(bytes.data() + 54 + 25 + 19);
  EXPECT_EQ(c.type, FieldType::kString);
  EXPECT_EQ(c.fieldNumber, 2);
  EXPECT_EQ(c.offset, 4);
  EXPECT_EQ(c.length, 10);
}

// The memo attribute decides whether length and width reach the header, even when the declaration
// sets them. The memo name is written either way, padded to 12.
TEST(DescriptorTest, HeaderOfADeclarationWithoutMemoCarriesNoMemoLength) {
  FileDeclaration d = mixedDeclaration();
  d.memoName = "REMARKS";
  d.memoLength = 350;
  d.memoWidth = 4;
  FileHeader h = headerForDeclaration(d);
  EXPECT_EQ(h.memoLength, 0);
  EXPECT_EQ(h.memoWidth, 0);
  EXPECT_EQ(h.memoName, "REMARKS     ");
  d.attributes |= kAttrMemo;
  h = headerForDeclaration(d);
  EXPECT_EQ(h.memoLength, 350);
  EXPECT_EQ(h.memoWidth, 4);
  // 14 bytes of data plus the 5-byte prefix.
  EXPECT_EQ(h.recordLength, 19);
  EXPECT_EQ(h.keyCount, 2);
  EXPECT_EQ(h.recordCount, 0u);
}

// Slots count from 1, so slot n lies n - 1 record lengths past the data offset: 822 + 173 = 995
// for the second. In the last case 5 x (2^30 - 1) leaves 1073741819 after the wrap, and 85 more
// gives the position.
TEST(SlotPositionTest, SlotsFollowTheDataOffsetIn32Bits) {
  struct Case {
    uint32_t dataOffset;
    uint16_t recordLength;
    uint32_t n;
    uint32_t position;
  } cases[] = {
      {822, 173, 1, 822},
      {822, 173, 2, 995},
      {216, 43, 10, 216 + 9 * 43},
      // (2^30 - 1) x 5 wraps around 2^32.
      {85, 5, 0x40000000u, 1073741904u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(slotPosition(c.dataOffset, c.recordLength, c.n), c.position) << c.n;
}

platform::LocalTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int hs = 0) {
  platform::LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.hundredth = hs;
  return t;
}

// Time is the hundredths since midnight plus one, so noon is 4320001 and 0 never stands for a time
// of day. Dates are running day numbers: 31 December 1801 is 4 + 364 = 368.
TEST(ChangeStampTest, StandardTimesAndDates) {
  struct Case {
    platform::LocalTime t;
    uint32_t time;
    uint32_t date;
  } cases[] = {
      // Midnight is 1; 1 January 1801 is day 4.
      {at(1801, 1, 1), 1, 4},
      {at(1801, 1, 1, 23, 59, 59, 99), 8640000, 4},
      {at(1801, 12, 31, 12, 0, 0, 0), 4320001, 368},
      // 1900 is no leap year: 28 February is followed by 1 March.
      {at(1900, 1, 1), 1, 36163},
      {at(1900, 2, 28), 1, 36221},
      {at(1900, 3, 1), 1, 36222},
      // 2000 is: the leap day lies between.
      {at(2000, 2, 28), 1, 72745},
      {at(2000, 2, 29, 10, 30, 15, 42), 10 * 360000 + 30 * 6000 + 1500 + 43, 72746},
      {at(2000, 3, 1), 1, 72747},
      {at(2099, 12, 31, 23, 59, 59, 99), 8640000, 109211},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standardTime(c.t), c.time) << c.t.year << "-" << c.t.month << "-" << c.t.day;
    EXPECT_EQ(standardDate(c.t), c.date) << c.t.year << "-" << c.t.month << "-" << c.t.day;
  }
}

TEST(ChangeStampTest, TwoWritesWithinOneHundredthDiffer) {
  platform::LocalTime now = at(2026, 3, 14, 9, 26, 53, 58);
  // Zero matches no clock time, so the first renewal takes the clock's time as it is.
  uint32_t time = 0, date = 0;
  renewChangeStamp(now, &time, &date);
  uint32_t first = time;
  EXPECT_EQ(first, standardTime(now));
  renewChangeStamp(now, &time, &date);
  EXPECT_EQ(time, first + 1);
  EXPECT_EQ(date, standardDate(now));
  // A third write in the same hundredth compares with the +1 stamp, which
  // differs from the clock's, so it takes the clock's time again.
  renewChangeStamp(now, &time, &date);
  EXPECT_EQ(time, first);
}

TEST(ChangeStampTest, OnlyTheLowByteOfTheDateTakesPartInTheComparison) {
  platform::LocalTime now = at(2000, 2, 29, 8, 0, 0, 0);
  // A stored stamp 256 days away with the same time looks the same.
  uint32_t time = standardTime(now);
  // 256 more leaves the low byte of the date unchanged, so the stamp is taken for one of the same
  // moment and the time moves on by one. The date is still replaced by today's, 72746.
  uint32_t date = standardDate(now) + 256;
  renewChangeStamp(now, &time, &date);
  EXPECT_EQ(time, standardTime(now) + 1);
  EXPECT_EQ(date, 72746u);
  // One day away it does not.
  time = standardTime(now);
  // Now the low bytes differ, and equal times alone do not cause the extra hundredth.
  date = standardDate(now) + 1;
  renewChangeStamp(now, &time, &date);
  EXPECT_EQ(time, standardTime(now));
}

}  // namespace
}  // namespace hv::datafile
