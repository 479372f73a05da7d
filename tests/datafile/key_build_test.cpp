/*
 * Tests the building of key files from a data file by comparing what lands on disk with images the
 * tests work out themselves. Except in the run over sample files, a test declares fields and keys,
 * writes a .DAT file from slots, calls a build function and reads the key files back. Small trees
 * are spelled out by bytes or nodes; large ones are compared with referenceKeyFile, which sorts in
 * memory and lays out the same tree. Open files, the list budget and the separator room outlive a
 * call, so tests close a data file before rewriting it and set the limits back.
 */
#include "datafile/key_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "key_test_support.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testfiles::Bytes;
using testfiles::readFileBytes;
using testfiles::writeFileBytes;
using testing::HeaderImage;
using testing::NodeImage;

FieldDeclaration field(const std::string& name, FieldType type, uint16_t offset, uint16_t length) {
  FieldDeclaration f;
  f.name = name;
  f.type = type;
  f.offset = offset;
  f.length = length;
  return f;
}

// Field numbers count from 1, as the component stores them, so field n is fields[n - 1] and 0 is
// not allowed. The key length is the sum of its parts: a name of 6 and a LONG of 4 give 10. It is
// held in one byte, so the parts together must stay within 255.
KeyDeclaration keyOver(const std::string& name, uint8_t flags,
                       const std::vector<FieldDeclaration>& fields,
                       const std::vector<uint16_t>& fieldNumbers) {
  KeyDeclaration k;
  k.name = name;
  k.flags = flags;
  for (uint16_t n : fieldNumbers) {
    const FieldDeclaration& f = fields[n - 1];
    k.components.push_back({f.type, n, f.offset, static_cast<uint8_t>(f.length)});
    k.length = static_cast<uint8_t>(k.length + f.length);
  }
  return k;
}

FileDeclaration declaration(const std::string& diskName, std::vector<FieldDeclaration> fields,
                            std::vector<KeyDeclaration> keys) {
  FileDeclaration d;
  d.diskNameConstant = diskName;
  d.attributes = 0x00A0;
  d.recordName = "RECORD";
  d.prefix = "TST";
  uint16_t length = 0;
  // The record ends where its furthest field ends, whatever the order of the fields: NAME at 0
  // with 6 bytes and NUM at 6 with 4 give 10. This has to run before fields is moved into the
  // result.
  for (const auto& f : fields) length = std::max<uint16_t>(length, f.offset + f.length);
  d.recordDataLength = length;
  d.fields = std::move(fields);
  d.keys = std::move(keys);
  d.buffer.assign(length, ' ');
  return d;
}

// One record slot as it is to stand in the file.
struct Slot {
  // Bit 0x10 marks a deleted slot: the tests expect no key entry from 0x10 or 0x11, while 0x01 and
  // 0x05 are live.
  uint8_t status;
  std::vector<uint8_t> data;
};

// Writes the data file of a declaration straight from the format's tables:
// header, descriptors and slots.
void writeDataFile(const std::string& path, const FileDeclaration& d,
                   const std::vector<Slot>& slots) {
  // The descriptors are gathered first because the header, which stands before them, must give the
  // offset at which they end.
  Bytes descriptors;
  for (const auto& f : d.fields)
    descriptors.raw(testfiles::fieldDescriptor(static_cast<uint8_t>(f.type), "TST:" + f.name,
                                               f.offset, f.length));
  for (const auto& k : d.keys) {
    std::vector<testfiles::OldComponent> components;
    for (const auto& c : k.components)
      components.push_back({static_cast<uint8_t>(c.type), c.fieldNumber, c.offset, c.length});
    descriptors.raw(testfiles::keyDescriptor("TST:" + k.name, k.flags, k.length, components));
  }
  testfiles::OldHeader h;
  h.attributes = d.attributes;
  h.keyCount = static_cast<uint8_t>(d.keys.size());
  // Deleted slots count here too, since a record number is simply the position of its slot,
  // starting at 1.
  h.recordCount = static_cast<uint32_t>(slots.size());
  h.fieldCount = static_cast<uint16_t>(d.fields.size());
  h.recordLength = d.recordLength();
  // The header takes 85 bytes, a field descriptor 27 and a key descriptor 19 plus 6 for each
  // component. One field and one key of one component therefore put the first slot at 85 + 27 + 25
  // = 137.
  h.dataOffset = static_cast<uint32_t>(85 + descriptors.size());
  h.lastRecord = static_cast<uint32_t>(slots.size());
  h.firstRecord = slots.empty() ? 0 : 1;
  h.recordName = d.recordName;
  h.prefix = d.prefix;
  h.secondPrefix = d.secondPrefix;
  Bytes file;
  file.raw(testfiles::headerBytes(h)).raw(descriptors.bytes());
  for (const Slot& s : slots) file.raw(testfiles::slotBytes(s.status, 0, s.data));
  writeFileBytes(path, file.bytes());
}

// A LONG stands in the record low byte first. The cast keeps the two's complement bits, so -20
// becomes EC FF FF FF; the key holds the same number in another form.
std::vector<uint8_t> longData(int32_t v) { return Bytes().u32(static_cast<uint32_t>(v)).bytes(); }

// Pads with blanks to the field's width, so a key value made from it carries the blanks as well:
// SMITH in 6 bytes is "SMITH ".
std::vector<uint8_t> textData(const std::string& s, size_t width) {
  return Bytes().text(s, width).bytes();
}

// Keeps the padding of a fixed-width name. There is no range check, so at + n must not pass the
// end of b.
std::string textOf(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

class KeyBuildTest : public ::testing::Test {
 protected:
  // The table of open files is shared by the whole process. Closing here also covers a test that
  // an ASSERT ended early, and it happens before dir_ is destroyed.
  void TearDown() override { closeAllOpenFiles(); }
  testfiles::ScratchDirectory dir_;
};

TEST_F(KeyBuildTest, KeyWithoutEntriesIsTheHeaderAndOneEmptyRoot) {
  // A LONG key without KEY_BLANKS: entry size 8, 62 entries per node.
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4)};
  struct Case {
    const char* name;
    std::vector<Slot> slots;
  } cases[] = {
      {"no records", {}},
      {"deleted and blank records",
       {{0x10, longData(5)}, {0x01, longData(0)}, {0x11, longData(6)}}},
  };
  // In the second case only record 2 is live, and its value 0 counts as blank, which a key with
  // flags 0x20 leaves out. Both cases must give the same bytes, the second one over the key file
  // left by the first.
  for (const auto& c : cases) {
    FileDeclaration d = declaration("EMPTY", fields, {keyOver("NUM_KEY", 0x20, fields, {1})});
    writeDataFile(dir_.file("EMPTY.DAT"), d, c.slots);
    ASSERT_EQ(buildKeys(d), 0) << c.name;
    std::vector<uint8_t> expected(1024, 0);
    // Numbers are low byte first: root node 1 at offset 0, entry count at 4, last node at 8 and
    // 12, records of the highest and lowest entry at 16 and 20. Then come the flags at 28, entries
    // per node at 29, entry size at 31 and the number of levels at 33. The 62 is (512 - 13) / 8
    // rounded down, 13 bytes being the head of a node.
    const uint8_t header[35] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,    0,  1, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 62, 1, 8, 0, 1, 0};
    std::copy(header, header + 35, expected.begin());
    EXPECT_EQ(readFileBytes(dir_.file("EMPTY.K01")), expected) << c.name;
    // The data file stays open and the key file is open again.
    EXPECT_TRUE(openFileOf(d).isOpen());
    EXPECT_TRUE(openFileOf(d).keys[0].file.open);
    // The next case writes EMPTY.DAT again, so the file must not stay open from this one.
    closeDataFile(d);
  }
}

// A damaged descriptor can declare a key whose parts take no bytes: its
// entries are record numbers alone, and nothing is copied from or into a
// key value of no bytes.
TEST_F(KeyBuildTest, AKeyOfNoBytesBuildsEntriesOfRecordNumbersAlone) {
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4),
                                          field("NAME", FieldType::kString, 4, 8),
                                          field("NONE", FieldType::kString, 12, 0)};
  KeyDeclaration empty;
  empty.name = "EMPTY_KEY";
  // Both records get the same empty value, so the key has to allow duplicates (0x10) for the build
  // to return 0.
  empty.flags = 0x50;
  // Field 3 starts at offset 12, which is just past the 12 bytes of record data, so there is not
  // one byte to read there.
  empty.components.push_back({FieldType::kString, 3, 12, 0});
  FileDeclaration d = declaration("NOBYTES", fields, {empty});
  Bytes first, second;
  first.u32(1).text("ALDER", 8);
  second.u32(2).text("BIRCH", 8);
  writeDataFile(dir_.file("NOBYTES.DAT"), d, {{0x01, first.bytes()}, {0x01, second.bytes()}});
  ASSERT_EQ(buildKeys(d), 0);
  const std::vector<uint8_t> key = readFileBytes(dir_.file("NOBYTES.K01"));
  ASSERT_GE(key.size(), 1024u);
  EXPECT_EQ(key[4], 2);    // the entry count
  EXPECT_EQ(key[31], 4);   // entries of the record number alone
  EXPECT_EQ(key[512], 2);  // both in the root
  closeDataFile(d);
}

TEST_F(KeyBuildTest, FewEntriesMakeOneNodeThatIsRootAndLeaf) {
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4)};
  FileDeclaration d = declaration("ONE", fields, {keyOver("NUM_KEY", 0x40, fields, {1})});
  // Record 2 is deleted; record numbers keep the gap.
  writeDataFile(
      dir_.file("ONE.DAT"), d,
      {{0x01, longData(30)}, {0x10, longData(5)}, {0x05, longData(10)}, {0x01, longData(-20)}});
  ASSERT_EQ(buildKeys(d), 0);
  std::vector<uint8_t> expected(1024, 0);
  // Offset 16 holds record 1, whose 30 is the highest value, and offset 20 holds record 4, whose
  // -20 is the lowest.
  const uint8_t header[35] = {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0,    0,  1, 0, 0, 0, 1, 0,
                              0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x40, 62, 1, 8, 0, 1, 0};
  std::copy(header, header + 35, expected.begin());
  // A node begins with its entry count and the numbers of the next, previous and parent node, zero
  // here as the root stands alone. An entry is the record number, low byte first, then the key
  // value. A LONG is stored high byte first with the sign bit flipped so that comparing bytes
  // gives numeric order: -20 is FFFFFFEC and becomes 7FFFFFEC, which sorts below 8000000A for 10.
  const uint8_t node[13 + 24] = {3, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,
                                 0, 0, 4, 0, 0,    0,    0x7F, 0xFF, 0xFF, 0xEC,  // -20
                                 3, 0, 0, 0, 0x80, 0x00, 0x00, 0x0A,              // 10
                                 1, 0, 0, 0, 0x80, 0x00, 0x00, 0x1E};             // 30
  std::copy(node, node + sizeof node, expected.begin() + 512);
  EXPECT_EQ(readFileBytes(dir_.file("ONE.K01")), expected);
}

TEST_F(KeyBuildTest, HundredAndOneEntriesWithTenPerNodeMakeThreeLevels) {
  // Key length 44: entry size 48, 499 / 48 = 10 entries per node.
  std::vector<FieldDeclaration> fields = {field("NAME", FieldType::kString, 0, 44)};
  FileDeclaration d = declaration("LEVELS", fields, {keyOver("NAME_KEY", 0x40, fields, {1})});
  // Record r holds the value V(r); the values are not in record order.
  auto value = [](uint32_t r) { return "V" + std::to_string(1000 + (r * 37) % 101); };
  std::vector<Slot> slots;
  // 37 and 101 have no common factor, so the 101 values all differ and this key, which does not
  // allow duplicates, builds without a report. Record 3 gets V1010, as 111 - 101 = 10. With four
  // digits throughout, text order equals numeric order.
  for (uint32_t r = 1; r <= 101; ++r) slots.push_back({0x01, textData(value(r), 44)});
  writeDataFile(dir_.file("LEVELS.DAT"), d, slots);

  // Value V(1000 + i) belongs to the record r with 37 r = i (mod 101).
  auto recordOf = [](uint32_t i) {
    // Searches for the record by trial: i = 0 belongs to record 101, and i = 100 to record 30,
    // since 30 * 37 = 1110 = 10 * 101 + 100. The 0 after the loop is no record number and is not
    // reached for i below 101.
    for (uint32_t r = 1; r <= 101; ++r)
      if ((r * 37) % 101 == i) return r;
    return 0u;
  };
  // Both ends are included, so entries(10, 19) is one full leaf of ten.
  auto entries = [&](uint32_t from, uint32_t to) {
    std::vector<std::pair<uint32_t, std::string>> e;
    for (uint32_t i = from; i <= to; ++i)
      e.push_back({recordOf(i), "V" + std::to_string(1000 + i)});
    return e;
  };
  auto high = [](uint32_t i) { return "V" + std::to_string(1000 + i); };
  // Leaves 4 to 14 with ten entries each and one in the last; nodes 2 and 3
  // above them; node 1 the root.
  std::vector<NodeImage> nodes;
  // Nodes are numbered from the root down, level by level, which is why the 11 leaves start at 4.
  // Leaf 5 holds V1010 to V1019, and leaf 14 only V1100. The second and third numbers of an image
  // are the neighbours, 0 at either end of the level, and the fourth is the parent.
  for (uint32_t leaf = 4; leaf <= 14; ++leaf) {
    uint32_t from = (leaf - 4) * 10;
    uint32_t to = std::min<uint32_t>(from + 9, 100);
    nodes.push_back({leaf, leaf == 14 ? 0 : leaf + 1, leaf == 4 ? 0 : leaf - 1,
                     leaf <= 13 ? 2u : 3u, entries(from, to)});
  }
  // An entry above the leaves pairs a child's node number with the highest value in that child.
  // Node 2 is filled with leaves 4 to 13 before node 3 is begun, so node 3 is left with a single
  // entry; the build does not even them out.
  NodeImage two{2, 3, 0, 1, {}};
  for (uint32_t leaf = 4; leaf <= 13; ++leaf)
    two.entries.push_back({leaf, high((leaf - 4) * 10 + 9)});
  nodes.push_back(two);
  nodes.push_back({3, 0, 2, 1, {{14, high(100)}}});
  nodes.push_back({1, 0, 0, 0, {{2, high(99)}, {3, high(100)}}});
  HeaderImage h{1, 101, 14, 14, recordOf(100), recordOf(0), 0x40, 10, 1, 48, 3};
  // The levels above the leaves made from the last entries kept in memory,
  // and from the leaves read back.
  for (size_t room : {size_t{8} << 20, size_t{0}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    setSeparatorRoom(room);
    ASSERT_EQ(buildKeys(d), 0);
    testing::expectKeyFile(dir_.file("LEVELS.K01"), testing::keyFileImage(h, nodes, 44));
  }
  setSeparatorRoom(size_t{8} << 20);
}

TEST_F(KeyBuildTest, RepeatedValuesAreReportedAndKeepTheirEntries) {
  std::vector<FieldDeclaration> fields = {field("NAME", FieldType::kString, 0, 6),
                                          field("NUM", FieldType::kLong, 6, 4)};
  FileDeclaration d =
      declaration("REPEAT", fields,
                  {keyOver("NAME_KEY", 0x40, fields, {1}), keyOver("NUM_KEY", 0x40, fields, {2}),
                   keyOver("BOTH_KEY", 0x50, fields, {1, 2})});
  // Records 7, 9 and 12 share the name SMITH; records 2, 3 and 5 share the
  // number 50, records 10 and 11 the number 60.
  std::vector<Slot> slots;
  for (uint32_t r = 1; r <= 12; ++r) {
    std::string name = (r == 7 || r == 9 || r == 12) ? "SMITH" : "N" + std::to_string(r);
    // The remaining records get 100 + r, which differs for each of them and from 50 and 60, so
    // only the two intended groups repeat.
    int32_t num = (r == 2 || r == 3 || r == 5) ? 50 : (r == 10 || r == 11) ? 60 : 100 + r;
    // Name first, then number, matching the field offsets 0 and 6.
    std::vector<uint8_t> data = textData(name, 6);
    auto n = longData(num);
    data.insert(data.end(), n.begin(), n.end());
    slots.push_back({0x01, data});
  }
  writeDataFile(dir_.file("REPEAT.DAT"), d, slots);
  // The duplicate code does not mean the build stopped: the keys are complete, as the checks below
  // show.
  EXPECT_EQ(buildKeys(d), runtime::kDuplicateKey);
  EXPECT_EQ(runtime::currentError(), runtime::kDuplicateKey);

  // The report has one section for each key with forbidden repeats, headed by the key file's path.
  // A blank line precedes each group of equal values, and the groups follow key order, 50 before
  // 60. BOTH_KEY allows duplicates and gets no section.
  const std::string expected = "The Following record numbers are duplicates for:\r\n" +
                               dir_.file("REPEAT.K01") +
                               "\r\n"
                               "\r\nRECORD NUMBER: 7\r\n"
                               "RECORD NUMBER: 9\r\n"
                               "RECORD NUMBER: 12\r\n"
                               "\r\nThe Following record numbers are duplicates for:\r\n" +
                               dir_.file("REPEAT.K02") +
                               "\r\n"
                               "\r\nRECORD NUMBER: 2\r\n"
                               "RECORD NUMBER: 3\r\n"
                               "RECORD NUMBER: 5\r\n"
                               "\r\nRECORD NUMBER: 10\r\n"
                               "RECORD NUMBER: 11\r\n";
  std::vector<uint8_t> report = readFileBytes(dir_.file("REPEAT.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), expected);

  // All three SMITH records are in the key, in record number order.
  auto leaves = testing::checkTree(dir_.file("REPEAT.K01"), 6);
  std::vector<uint32_t> smiths;
  for (const auto& e : leaves)
    if (std::string(e.value.begin(), e.value.end()) == "SMITH ") smiths.push_back(e.record);
  EXPECT_EQ(smiths, (std::vector<uint32_t>{7, 9, 12}));
  EXPECT_EQ(leaves.size(), 12u);

  // A second BUILD replaces the report; a BUILD of the key that allows
  // duplicates alone writes none.
  closeDataFile(d);
  std::filesystem::remove(dir_.file("REPEAT.BLD"));
  // buildKey counts keys from 0, while the file names count from 1: 2 is BOTH_KEY, in REPEAT.K03.
  EXPECT_EQ(buildKey(d, 2), 0);
  EXPECT_FALSE(dir_.exists("REPEAT.BLD"));
  // The old content is longer than the new report, so any of it left behind after the new text
  // would show in the comparison.
  writeFileBytes(dir_.file("REPEAT.BLD"), std::vector<uint8_t>(5000, 'x'));
  EXPECT_EQ(buildKey(d, 0), runtime::kDuplicateKey);
  report = readFileBytes(dir_.file("REPEAT.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()),
            "The Following record numbers are duplicates for:\r\n" + dir_.file("REPEAT.K01") +
                "\r\n\r\nRECORD NUMBER: 7\r\nRECORD NUMBER: 9\r\nRECORD NUMBER: 12\r\n");
}

TEST_F(KeyBuildTest, IndexesArePassedOverButNumberedAndBuiltOneByOne) {
  std::vector<FieldDeclaration> fields = {field("A", FieldType::kLong, 0, 4),
                                          field("B", FieldType::kLong, 4, 4)};
  FileDeclaration d =
      declaration("INDEXED", fields,
                  {keyOver("A_KEY", 0x40, fields, {1}), keyOver("B_INDEX", 0x41, fields, {2}),
                   keyOver("B_KEY", 0x50, fields, {2})});
  std::vector<Slot> slots;
  for (int r = 1; r <= 3; ++r) {
    auto a = longData(r), b = longData(10 - r);
    a.insert(a.end(), b.begin(), b.end());
    slots.push_back({0x01, a});
  }
  writeDataFile(dir_.file("INDEXED.DAT"), d, slots);
  // The number in a key file's name is the key's place in the declaration, indexes included.
  // B_INDEX is number 2 and is not built here, yet B_KEY still becomes K03 and not K02.
  ASSERT_EQ(buildKeys(d), 0);
  EXPECT_TRUE(dir_.exists("INDEXED.K01"));
  EXPECT_FALSE(dir_.exists("INDEXED.I02"));
  EXPECT_FALSE(dir_.exists("INDEXED.K02"));
  EXPECT_TRUE(dir_.exists("INDEXED.K03"));
  // B is 10 - r, so record 3 with the value 7 comes first.
  EXPECT_EQ(testing::checkTree(dir_.file("INDEXED.K03"), 4).front().record, 3u);

  // Asked for by itself, an index is built like any key; its file gets the extension I02 in place
  // of K02.
  ASSERT_EQ(buildKey(d, 1), 0);
  std::vector<uint8_t> index = readFileBytes(dir_.file("INDEXED.I02"));
  // One block of 512 bytes for the header and one for the single node.
  ASSERT_EQ(index.size(), 1024u);
  EXPECT_EQ(index[28], 0x41);  // the index bit in the header
  EXPECT_EQ(testing::getU32(index, 4), 3u);
  EXPECT_TRUE(openFileOf(d).keys[1].file.open);
}

TEST_F(KeyBuildTest, BuiltKeysServeSearchesAndInsertionsAfterwards) {
  std::vector<FieldDeclaration> fields = {field("NAME", FieldType::kString, 0, 20)};
  FileDeclaration d = declaration("AFTER", fields, {keyOver("NAME_KEY", 0x60, fields, {1})});
  std::vector<Slot> slots;
  for (int r = 1; r <= 300; ++r) slots.push_back({0x01, textData("name" + std::to_string(r), 20)});
  writeDataFile(dir_.file("AFTER.DAT"), d, slots);
  // An entry takes 24 bytes and a node holds 499 / 24 = 20, so 300 entries fill 15 leaves exactly
  // and leave no free place in any of them.
  ASSERT_EQ(buildKeys(d), 0);
  KeyFile& key = openFileOf(d).keys[0].file;
  // The records hold lower case while the search value is upper case, so it is found only if the
  // build folded the text of this key, flags 0x60, to upper case.
  SearchResult r = locateKey(key, testing::textValue("NAME123", 20));
  EXPECT_EQ(r.code, kSearchFound);
  EXPECT_EQ(r.record, 123u);
  // A full tree built bottom-up takes further insertions anywhere.
  for (uint32_t n = 301; n <= 500; ++n)
    ASSERT_EQ(insertKeyValue(key, n, testing::textValue("NAME" + std::to_string(n * 7 % 1000), 20),
                             nullptr),
              0);
  // Some inserted values were there already: 301 * 7 % 1000 is 107, the value of record 107. Such
  // an insertion still returns 0 and adds its entry, hence 300 + 200.
  EXPECT_EQ(testing::checkTree(dir_.file("AFTER.K01"), 20).size(), 500u);
}

// A reference key file made by the test from entries sorted in memory, laid
// out by the level plan.
std::vector<uint8_t> referenceKeyFile(std::vector<std::vector<uint8_t>> entries, size_t keyLength,
                                      uint8_t flags) {
  const size_t es = keyLength + 4;
  const uint32_t m = static_cast<uint32_t>(499 / es);
  // Equal values are ordered by record number. That number is stored low byte first, so it is
  // compared as a number; comparing its bytes would put 256 before 1.
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    int c = std::memcmp(a.data() + 4, b.data() + 4, keyLength);
    if (c != 0) return c < 0;
    return testing::getU32(a, 0) < testing::getU32(b, 0);
  });
  // Nodes per level, leaves first, rounded up: 101 entries at 10 per node give 11, then 2, then 1.
  // At least one entry is required, because the header below takes its record numbers from the
  // first and last.
  std::vector<uint32_t> sizes = {static_cast<uint32_t>((entries.size() + m - 1) / m)};
  while (sizes.back() > 1) sizes.push_back((sizes.back() + m - 1) / m);
  std::vector<uint32_t> first(sizes.size());
  uint32_t next = 1;
  // Numbers go out from the root down although sizes starts with the leaves, so 11, 2, 1 gives
  // first = 4, 2, 1. The index is unsigned and is tested before it is lowered, which lets the loop
  // end after level 0.
  for (size_t l = sizes.size(); l-- > 0;) {
    first[l] = next;
    next += sizes[l];
  }
  const uint32_t total = next - 1;
  // Block 0 is the header, so node n stands at 512 * n with no further offset.
  std::vector<uint8_t> f(512 * (total + 1), 0);
  auto writeNode = [&](size_t level, uint32_t j, const std::vector<std::vector<uint8_t>>& group) {
    uint32_t n = first[level] + j;
    size_t at = 512 * n;
    f[at] = static_cast<uint8_t>(group.size());
    // Neighbours in a level have consecutive numbers, and 0 marks the end on either side.
    testing::putU32(f, at + 1, j + 1 < sizes[level] ? n + 1 : 0);
    testing::putU32(f, at + 5, j > 0 ? n - 1 : 0);
    // Nodes are handed to their parents in groups of m, so node j hangs under the j / m-th node of
    // the level above; with m = 10, the eleventh leaf (j = 10) goes under the second. The root has
    // parent 0.
    testing::putU32(f, at + 9, level + 1 < sizes.size() ? first[level + 1] + j / m : 0);
    for (size_t i = 0; i < group.size(); ++i)
      std::memcpy(&f[at + 13 + i * es], group[i].data(), es);
  };
  std::vector<std::vector<uint8_t>> below;
  for (uint32_t j = 0; j < sizes[0]; ++j) {
    std::vector<std::vector<uint8_t>> group(
        entries.begin() + j * m, entries.begin() + std::min<size_t>((j + 1) * m, entries.size()));
    writeNode(0, j, group);
    // The parent's entry is a copy of the node's last entry with the record number replaced by the
    // node number, so the highest value moves up unchanged.
    std::vector<uint8_t> up = group.back();
    testing::putU32(up, 0, first[0] + j);
    below.push_back(up);
  }
  // Works as for the leaves, but on the entries handed up from the level below. After the root,
  // above holds one entry that nothing reads.
  for (size_t level = 1; level < sizes.size(); ++level) {
    std::vector<std::vector<uint8_t>> above;
    for (uint32_t j = 0; j < sizes[level]; ++j) {
      std::vector<std::vector<uint8_t>> group(
          below.begin() + j * m, below.begin() + std::min<size_t>((j + 1) * m, below.size()));
      writeNode(level, j, group);
      std::vector<uint8_t> up = group.back();
      testing::putU32(up, 0, first[level] + j);
      above.push_back(up);
    }
    below = above;
  }
  testing::putU32(f, 0, 1);
  testing::putU32(f, 4, static_cast<uint32_t>(entries.size()));
  testing::putU32(f, 8, total);
  testing::putU32(f, 12, total);
  // The entries are sorted by now, so the last and the first belong to the highest and the lowest
  // value.
  testing::putU32(f, 16, testing::getU32(entries.back(), 0));
  testing::putU32(f, 20, testing::getU32(entries.front(), 0));
  f[28] = flags;
  f[29] = static_cast<uint8_t>(m);
  f[30] = 1;
  testing::putU16(f, 31, static_cast<uint16_t>(es));
  testing::putU16(f, 33, static_cast<uint16_t>(sizes.size()));
  return f;
}

TEST_F(KeyBuildTest, KeysBeyondOneSortRunSpillToTheWorkFileAndMergeInOrder) {
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4)};
  FileDeclaration d = declaration("SPILL", fields, {keyOver("NUM_KEY", 0x50, fields, {1})});
  // More than two runs' worth, values repeating so that equal values from
  // different runs are ordered by record number; some slots deleted.
  const uint32_t slotsWanted = 2 * 65535 + 1234;
  std::mt19937 rng(7);
  std::vector<Slot> slots;
  std::vector<std::vector<uint8_t>> entries;
  for (uint32_t r = 1; r <= slotsWanted; ++r) {
    // Values run from -10000 to 9999, so each appears six or seven times on average, often in
    // different runs.
    int32_t v = static_cast<int32_t>(rng() % 20000) - 10000;
    bool deleted = rng() % 50 == 0;
    slots.push_back({static_cast<uint8_t>(deleted ? 0x10 : 0x01), longData(v)});
    if (deleted) continue;
    // The key value of a LONG by hand: big-endian with the top bit flipped.
    uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    entries.push_back(Bytes().u32(r).u8(u >> 24).u8(u >> 16).u8(u >> 8).u8(u).bytes());
  }
  writeDataFile(dir_.file("SPILL.DAT"), d, slots);
  std::vector<uint8_t> expected = referenceKeyFile(entries, 4, 0x50);

  // Passes calls on to the real environment and counts them, which is how the test tells whether a
  // work file was made.
  platform::FaultEnv faults(platform::posixEnv());
  // Two runs (a full list of 65 535 entries and the rest); then, with the
  // lists' memory cut to 3000 entries of this key (32 bytes each in the
  // budget), 44 runs, a number of runs that is no power of two.
  for (size_t budget : {size_t{24} << 20, size_t{3000} * 32}) {
    SCOPED_TRACE(budget);
    setListBudget(budget);
    faults.resetCounts();
    int rc = -1;
    {
      platform::ScopedEnv use(faults);
      rc = buildKeys(d);
    }
    // The budget is shared state, and a failed ASSERT leaves the test at once, so it is set back
    // before the result is checked.
    setListBudget(size_t{24} << 20);
    ASSERT_EQ(rc, 0);
    // The key file and the work file were made; the work file is gone.
    EXPECT_EQ(faults.calls(platform::CallKind::Create), 2u);
    EXPECT_FALSE(dir_.exists("SPILL.KTP"));
    std::vector<uint8_t> actual = readFileBytes(dir_.file("SPILL.K01"));
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
  }

  // Exactly one run's worth is not spilled.
  slots.resize(65535);
  entries.clear();
  for (uint32_t r = 1; r <= slots.size(); ++r) {
    // Slots deleted in the first part are made live again; otherwise there would be fewer than
    // 65535 entries and the limit itself would go untested.
    slots[r - 1].status = 0x01;
    uint32_t u = testfiles::u32At(slots[r - 1].data, 0) ^ 0x80000000u;
    entries.push_back(Bytes().u32(r).u8(u >> 24).u8(u >> 16).u8(u >> 8).u8(u).bytes());
  }
  // The build left the data file open, and it is about to be replaced by a shorter one.
  closeDataFile(d);
  writeDataFile(dir_.file("SPILL.DAT"), d, slots);
  faults.resetCounts();
  {
    platform::ScopedEnv use(faults);
    ASSERT_EQ(buildKeys(d), 0);
  }
  // Only the key file was created, so a list that is exactly full stays in memory.
  EXPECT_EQ(faults.calls(platform::CallKind::Create), 1u);
  EXPECT_TRUE(readFileBytes(dir_.file("SPILL.K01")) == referenceKeyFile(entries, 4, 0x50));
}

TEST_F(KeyBuildTest, KeysVaryingInStretchesOfEveryLengthSortInOrder) {
  // A text key whose bytes vary only in stretches of 1 to 16 consecutive
  // positions, one constant byte between them; the sort reads the varying
  // bytes sixteen at a time, so the stretches also fall across those
  // boundaries.  Mostly A's, so that the first sixteen varying bytes of
  // two entries are often equal and the later ones decide.
  const std::vector<size_t> stretches = {12, 1, 2, 3, 5, 6, 7, 9, 16, 4, 8};
  // 73 varying bytes and 11 dashes make a key of 84 bytes, five entries to a node.
  size_t width = 0;
  for (size_t n : stretches) width += n + 1;
  std::vector<FieldDeclaration> fields = {
      field("TEXT", FieldType::kString, 0, static_cast<uint16_t>(width))};
  FileDeclaration d = declaration("STRETCH", fields, {keyOver("TEXT_KEY", 0x50, fields, {1})});
  std::mt19937 rng(11);
  std::vector<Slot> slots;
  std::vector<std::vector<uint8_t>> entries;
  for (uint32_t r = 1; r <= 9000; ++r) {
    std::string text;
    for (size_t n : stretches) {
      // With one B in sixteen on average, about 36 of 100 entries have only A's in their first
      // sixteen varying bytes and must be ordered by what follows.
      for (size_t i = 0; i < n; ++i) text += rng() % 16 == 0 ? 'B' : 'A';
      text += '-';
    }
    slots.push_back({0x01, textData(text, width)});
    entries.push_back(Bytes().u32(r).text(text, width).bytes());
  }
  writeDataFile(dir_.file("STRETCH.DAT"), d, slots);
  const std::vector<uint8_t> expected = referenceKeyFile(entries, width, 0x50);

  // In memory, and merged from runs of 2048 entries.
  for (size_t budget : {size_t{24} << 20, size_t{2048} * (width + 28)}) {
    SCOPED_TRACE(budget);
    // The budget counts 28 bytes on top of the key value for an entry. In the second pass 9000
    // entries make five runs, the last of 808.
    setListBudget(budget);
    const int rc = buildKeys(d);
    setListBudget(size_t{24} << 20);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(readFileBytes(dir_.file("STRETCH.K01")) == expected);
  }
}

TEST_F(KeyBuildTest, SampleDataFilesBuildIntoValidKeys) {
  const std::filesystem::path samples =
      std::filesystem::path(HV_SOURCE_DIR) / ".." / "shared" / "samples";
  if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no sample installations";
  bool sameAsSample = false;
  for (const char* release : {"release-2x", "release-3x"}) {
    // The build overwrites key files, so it works on a copy in the scratch directory. Character 8
    // of the release name is its digit.
    std::filesystem::path copy =
        std::filesystem::path(dir_.path()) / (release[8] == '2' ? "R2X" : "R3X");
    std::filesystem::create_directory(copy);
    for (const auto& e : std::filesystem::directory_iterator(samples / release)) {
      std::filesystem::copy(e.path(), copy / e.path().filename());
      // The copy may take over read-only permissions from the samples, and the build needs to
      // write to these files.
      std::filesystem::permissions(copy / e.path().filename(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
    for (const auto& e : std::filesystem::directory_iterator(copy)) {
      if (e.path().extension() != ".DAT") continue;
      // The declaration as the file describes itself.
      std::vector<uint8_t> b = readFileBytes(e.path().string());
      FileDeclaration d;
      d.diskNameConstant = e.path().string();
      d.attributes = static_cast<uint16_t>(testing::getU16(b, 2) | kAttrCreate);
      // The header's record length includes the five bytes in front of the data: the status and a
      // four-byte number.
      d.recordDataLength = static_cast<uint16_t>(testing::getU16(b, 19) - 5);
      d.memoLength = testing::getU16(b, 67);
      d.recordName = textOf(b, 37, 12);
      d.memoName = textOf(b, 49, 12);
      d.prefix = textOf(b, 61, 3);
      size_t fieldCount = testing::getU16(b, 13), at = 85;
      // Field descriptors follow the header directly. Once the loop ends, at stands on the first
      // key descriptor.
      for (size_t i = 0; i < fieldCount; ++i, at += 27)
        d.fields.push_back(field(textOf(b, at + 1, 16), static_cast<FieldType>(b[at]),
                                 testing::getU16(b, at + 17), testing::getU16(b, at + 19)));
      for (size_t k = 0; k < b[4]; ++k) {
        KeyDeclaration key;
        key.flags = b[at + 17];
        key.length = b[at + 18];
        for (size_t c = 0; c < b[at]; ++c) {
          // A key descriptor has its component count at 0, flags at 17 and length at 18. From 19
          // on, each component takes six bytes: type, field number, offset and length.
          size_t p = at + 19 + 6 * c;
          key.components.push_back({static_cast<FieldType>(b[p]), testing::getU16(b, p + 1),
                                    testing::getU16(b, p + 3), b[p + 5]});
        }
        // The step depends on the component count at the old position, so it may come only after
        // the components are read.
        at += 19 + 6 * b[at];
        d.keys.push_back(key);
      }
      d.buffer.assign(d.recordDataLength, ' ');
      d.memo.assign(d.memoLength, ' ');
      std::vector<std::vector<uint8_t>> before;
      // The delivered key files must be read before the build, which replaces them under the same
      // names.
      for (size_t k = 1; k <= d.keys.size(); ++k)
        before.push_back(
            readFileBytes(keyFilePath(e.path().string(), static_cast<unsigned>(k), false)));

      int rc = buildKeys(d);
      // Repeated values in the samples are accepted, since the keys are still built in full and
      // can be checked.
      EXPECT_TRUE(rc == 0 || rc == runtime::kDuplicateKey) << e.path();
      const uint32_t live = liveRecordCount(d);
      for (size_t k = 1; k <= d.keys.size(); ++k) {
        std::string path = keyFilePath(e.path().string(), static_cast<unsigned>(k), false);
        KeyFile& built = openFileOf(d).keys[k - 1].file;
        auto leaves = testing::checkTree(path, built.keyLength);
        // Every key of these files takes blanks: one entry per live record.
        EXPECT_EQ(leaves.size(), live) << path;
        // Where the delivered key file held the same entries, the rebuilt
        // file is the same byte for byte.
        std::vector<uint8_t> after = readFileBytes(path);
        if (before[k - 1] == after) sameAsSample = true;
      }
      closeDataFile(d);
    }
  }
  // One identical key file across both releases is enough, because a delivered key need not hold
  // the same entries as a fresh build.
  EXPECT_TRUE(sameAsSample);
}

TEST_F(KeyBuildTest, SharedFilesLogFilesAndFailedKeysAreFailuresOfTheBuild) {
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4)};
  FileDeclaration d = declaration("STOP", fields, {keyOver("NUM_KEY", 0x40, fields, {1})});
  writeDataFile(dir_.file("STOP.DAT"), d, {{0x01, longData(1)}, {0x01, longData(2)}});
  int rc = 0;

  ASSERT_EQ(openDataFile(d, OpenPurpose::kBuild), 0);
  // Forces the state on the open file, so the build meets a file that is already open but not
  // exclusive. It is set back before the file is closed.
  openFileOf(d).state = OpenState::kShared;
  EXPECT_TRUE(testing_support::failedWith(tryBuildKeys(d, &rc),
                                          runtime::kExclusiveAccessRequired, "STOP.DAT"));
  openFileOf(d).state = OpenState::kExclusive;
  ASSERT_EQ(closeDataFile(d), 0);

  // An empty file is enough: the presence of the log stops the build, not its content.
  writeFileBytes(dir_.file("stop.log"), {});
  EXPECT_TRUE(testing_support::failedWith(tryBuildKeys(d, &rc), runtime::kLogoutAlreadyActive,
                                          "stop.log"));
  std::filesystem::remove(dir_.file("stop.log"));
  closeAllOpenFiles();

  // The key file cannot be created: the failure shows the system error of
  // the create.
  {
    platform::FaultEnv faults(platform::posixEnv());
    // The first create during a build is the key file's; two entries need no work file.
    faults.failAt(platform::CallKind::Create, 1, platform::kAccessDenied);
    platform::ScopedEnv use(faults);
    const runtime::Failure f = tryBuildKeys(d, &rc);
    EXPECT_TRUE(testing_support::failedWith(f, runtime::kAccessDenied, "ERROR IN BUILD"));
    EXPECT_EQ(f.systemError, platform::kAccessDenied);
  }
  closeAllOpenFiles();

  // A record slot cut short.
  std::vector<uint8_t> b = readFileBytes(dir_.file("STOP.DAT"));
  // A slot here is 5 + 4 = 9 bytes, so the second keeps only 7 while the header still promises two
  // records.
  b.resize(b.size() - 2);
  writeFileBytes(dir_.file("STOP.DAT"), b);
  EXPECT_TRUE(testing_support::failedWith(tryBuildKeys(d, &rc), runtime::kInvalidDataFile,
                                          "ERROR IN BUILD"));
}

TEST_F(KeyBuildTest, FailedKeyLeavesNoWorkFileBehind) {
  std::vector<FieldDeclaration> fields = {field("NUM", FieldType::kLong, 0, 4)};
  FileDeclaration d = declaration("WORK", fields, {keyOver("NUM_KEY", 0x50, fields, {1})});
  // 70000 entries exceed one list of 65535, so the build has to use the work file. The values are
  // all 3, which flags 0x50 allow.
  std::vector<Slot> slots(70000, Slot{0x01, longData(3)});
  writeDataFile(dir_.file("WORK.DAT"), d, slots);
  // The disk is full when the first run is written to the work file.
  runtime::Failure f;
  {
    platform::FaultEnv faults(platform::posixEnv());
    // Writes fail from the first one on, and that first write goes to the work file, before
    // anything is written to the key file.
    faults.failFrom(platform::CallKind::Write, 1, platform::kDiskFull);
    platform::ScopedEnv use(faults);
    int rc = 0;
    f = tryBuildKeys(d, &rc);
  }
  EXPECT_TRUE(testing_support::failedWith(f, runtime::kAccessDenied, "ERROR IN BUILD"));
  // The error code is the general one for a failed build; the disk-full cause is kept in
  // systemError, and diskFullFile names the work file although it has been removed by then.
  EXPECT_EQ(f.systemError, platform::kDiskFull);
  EXPECT_EQ(f.diskFullFile, dir_.file("WORK.KTP"));
  EXPECT_FALSE(dir_.exists("WORK.KTP"));
}

}  // namespace
}  // namespace hv::datafile
