#include "datafile/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "runtime/base/error.h"
#include "tests/datafile/data_file_support.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testfiles::patchFile;
using testfiles::patchU32;
using testfiles::readFileBytes;
using testfiles::u32At;
using testing::kPeopleDataOffset;
using testing::kPeopleRecordLength;
using testing::peopleDeclaration;
using testing::personName;
using testing::personNum;
using testing::setPerson;

constexpr int kNumKey = 0;
constexpr int kNameKey = 1;

class RecordsTest : public ::testing::Test {
 protected:
  void TearDown() override { closeAllOpenFiles(); }

  std::string dat() { return dir_.file("PEOPLE.DAT"); }
  // A file of PEOPLE as the system has it once the writes gathered in the
  // open file's buffers have been handed to it (no commit, no close).
  std::vector<uint8_t> handedOver(FileDeclaration& d, const std::string& path) {
    pushWrites(openFileOf(d));
    return readFileBytes(path);
  }
  uint64_t slotAt(uint32_t n) { return kPeopleDataOffset + uint64_t{n - 1} * kPeopleRecordLength; }

  // PEOPLE with records 1..names.size(), number i and the i-th name, closed.
  void makePeople(FileDeclaration& d, const std::vector<std::string>& names) {
    ASSERT_EQ(createDataFile(d), 0);
    for (size_t i = 0; i < names.size(); ++i) {
      setPerson(d, static_cast<int32_t>(i + 1), names[i], "memo of " + names[i]);
      ASSERT_EQ(addRecord(d), 0);
    }
    ASSERT_EQ(closeDataFile(d), 0);
  }

  // Marks slots deleted, chained in the order given, as another program of
  // the system would have left them.
  void deleteSlots(const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) {
      uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
      patchFile(dat(), slotAt(chain[i]), testfiles::Bytes().u8(0x10).u32(next).bytes());
    }
    patchU32(dat(), testing::kDeletedHeadAt, chain.empty() ? 0 : chain[0]);
    patchU32(dat(), testing::kDeletedCountAt, static_cast<uint32_t>(chain.size()));
  }

  // Reads the whole sequence: the numbers of the records NEXT gives, and
  // EOF after each.
  std::vector<std::pair<int, int>> walk(FileDeclaration& d) {
    std::vector<std::pair<int, int>> out;
    while (nextRecord(d) == 0) out.push_back({personNum(d), endOfFile(d)});
    return out;
  }

  testfiles::ScratchDirectory dir_;
};

TEST_F(RecordsTest, NewRecordsReuseTheDeletedChainLastInFirstOut) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
  deleteSlots({7, 3});
  EXPECT_EQ(liveRecordCount(d), 8u);
  std::vector<uint32_t> numbers;
  for (int i = 0; i < 3; ++i) {
    setPerson(d, 100 + i, "NEW");
    ASSERT_EQ(appendRecord(d), 0);
    numbers.push_back(openFileOf(d).currentRecord);
    std::vector<uint8_t> file = handedOver(d, dat());
    SCOPED_TRACE(i);
    EXPECT_EQ(u32At(file, testing::kRecordCountAt), i < 2 ? 10u : 11u);
    EXPECT_EQ(u32At(file, testing::kDeletedCountAt), i == 0 ? 1u : 0u);
    EXPECT_EQ(u32At(file, testing::kDeletedHeadAt), i == 0 ? 3u : 0u);
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{7, 3, 11}));
  EXPECT_EQ(liveRecordCount(d), 11u);
  // The reused slot holds the new record with a fresh prefix.
  std::vector<uint8_t> file = handedOver(d, dat());
  EXPECT_EQ(file[slotAt(7)], 0x01);
  EXPECT_EQ(getByNumber(d, 3), 0);
  EXPECT_EQ(personNum(d), 101);
}

TEST_F(RecordsTest, AChainHeadThatIsNotDeletedIsNotReused) {
  struct Case {
    const char* what;
    uint16_t attributes;
    uint32_t head;
    bool markDeleted;
    uint32_t expected;
  } cases[] = {
      {"head without the deleted bit", 0x00A8, 4, false, 6},
      {"head beyond the record count", 0x00A8, 9, false, 6},
      {"file without the reclaim attribute", 0x0088, 4, true, 6},
      {"deleted head reused", 0x00A8, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    d.attributes = c.attributes;
    makePeople(d, {"A", "B", "C", "D", "E"});
    if (c.markDeleted) patchFile(dat(), slotAt(c.head), {0x10, 0, 0, 0, 0});
    patchU32(dat(), testing::kDeletedHeadAt, c.head);
    patchU32(dat(), testing::kDeletedCountAt, 1);
    setPerson(d, 99, "NEW");
    ASSERT_EQ(appendRecord(d), 0);
    EXPECT_EQ(openFileOf(d).currentRecord, c.expected);
    std::vector<uint8_t> file = handedOver(d, dat());
    bool reused = c.expected == c.head;
    EXPECT_EQ(u32At(file, testing::kDeletedHeadAt), reused ? 0u : c.head);
    EXPECT_EQ(u32At(file, testing::kDeletedCountAt), reused ? 0u : 1u);
    ASSERT_EQ(closeDataFile(d), 0);
  }
}

TEST_F(RecordsTest, PhysicalOrderSkipsDeletedSlotsAndEndsAtTheLastRecord) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A", "B", "C", "D", "E"});
  deleteSlots({1, 2});
  setSequence(d);
  EXPECT_EQ(endOfFile(d), 0);
  // EOF stays 0 until the slot numbered last record has been read.
  EXPECT_EQ(walk(d), (std::vector<std::pair<int, int>>{{3, 0}, {4, 0}, {5, 1}}));
  // The NEXT past the end changes nothing.
  OpenFile& f = openFileOf(d);
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
  EXPECT_EQ(personNum(d), 5);
  EXPECT_EQ(f.currentRecord, 5u);
  EXPECT_EQ(f.sequencePointer, 5u);
  EXPECT_EQ(endOfFile(d), 1);
}

TEST_F(RecordsTest, ADeletedLastSlotEndsTheSequenceOnlyWhenNothingFollows) {
  struct Case {
    const char* what;
    bool lastRecordZero;
  } cases[] = {{"last slot deleted", false}, {"last record 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    makePeople(d, {"A", "B", "C", "D"});
    if (c.lastRecordZero)
      patchU32(dat(), testing::kLastRecordAt, 0);
    else
      deleteSlots({4});
    setSequence(d);
    std::vector<std::pair<int, int>> expected{{1, 0}, {2, 0}, {3, 0}};
    if (c.lastRecordZero) expected.push_back({4, 0});
    // walk() ends with the NEXT that found nothing more.
    EXPECT_EQ(walk(d), expected);
    EXPECT_EQ(endOfFile(d), 1);
    EXPECT_EQ(personNum(d), c.lastRecordZero ? 4 : 3);
    ASSERT_EQ(closeDataFile(d), 0);
  }
}

TEST_F(RecordsTest, ClosedAndEmptyFiles) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A"});
  EXPECT_EQ(endOfFile(d), 1);
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
  EXPECT_FALSE(openFileOf(d).isOpen());
  EXPECT_TRUE(openFileTable().entries().empty());
  // OPEN leaves EOF 1 until the first SET.
  ASSERT_EQ(openDataFile(d), 0);
  EXPECT_EQ(endOfFile(d), 1);
  // NEXT without any SET on the declaration gives nothing.
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
  ASSERT_EQ(closeDataFile(d), 0);

  FileDeclaration empty = peopleDeclaration(false, "EMPTY");
  ASSERT_EQ(createDataFile(empty), 0);
  setSequence(empty);
  EXPECT_EQ(endOfFile(empty), 1);
  EXPECT_EQ(nextRecord(empty), runtime::kRecordNotAvailable);
  EXPECT_EQ(getByNumber(empty, 1), runtime::kRecordNotFound);
  // All slots deleted: no live records either.
  setPerson(empty, 1, "X");
  ASSERT_EQ(appendRecord(empty), 0);
  ASSERT_EQ(closeDataFile(empty), 0);
  patchFile(dir_.file("EMPTY.DAT"), kPeopleDataOffset, {0x10, 0, 0, 0, 0});
  patchU32(dir_.file("EMPTY.DAT"), testing::kDeletedHeadAt, 1);
  patchU32(dir_.file("EMPTY.DAT"), testing::kDeletedCountAt, 1);
  EXPECT_EQ(liveRecordCount(empty), 0u);
  setSequence(empty);
  EXPECT_EQ(endOfFile(empty), 1);
  EXPECT_EQ(nextRecord(empty), runtime::kRecordNotAvailable);
}

TEST_F(RecordsTest, SetWithAStartRecord) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A", "B", "C", "D"});
  struct Case {
    uint32_t start;
    int eofAfterSet;
    std::vector<std::pair<int, int>> walk;
  } cases[] = {
      {0, 0, {{1, 0}, {2, 0}, {3, 0}, {4, 1}}},
      {3, 0, {{3, 0}, {4, 1}}},
      // Beyond the record count: the last slot, EOF until the next NEXT.
      {9, 1, {{4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    setSequenceFrom(d, c.start);
    EXPECT_EQ(endOfFile(d), c.eofAfterSet);
    EXPECT_EQ(walk(d), c.walk);
  }
  // From a key value: the record with that number.
  setPerson(d, 2, "");
  setSequenceAtKey(d, kNumKey);
  EXPECT_EQ(walk(d), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {4, 1}}));
}

TEST_F(RecordsTest, GetByKeyNumberAndPosition) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"DAVIS", "adams", "CLARK", "BAKER"});
  deleteSlots({3});
  // By key value, built from the record buffer.
  setPerson(d, 4, "");
  ASSERT_EQ(getByKey(d, kNumKey), 0);
  EXPECT_EQ(personName(d), "BAKER");
  EXPECT_EQ(d.memo.substr(0, 13), "memo of BAKER");
  EXPECT_EQ(openFileOf(d).currentRecord, 4u);
  // The name key is upper-cased: "ADAMS" finds "adams".
  setPerson(d, 0, "ADAMS");
  ASSERT_EQ(getByKey(d, kNameKey), 0);
  EXPECT_EQ(personNum(d), 2);
  // By position in key order: ADAMS, BAKER, DAVIS (CLARK's slot is deleted
  // but its entry stays, so it is third and gives nothing).
  ASSERT_EQ(getByPosition(d, kNameKey, 2), 0);
  EXPECT_EQ(personName(d), "BAKER");
  ASSERT_EQ(getByPosition(d, kNameKey, 4), 0);
  EXPECT_EQ(personName(d), "DAVIS");
  ASSERT_EQ(getByNumber(d, 1), 0);
  EXPECT_EQ(personName(d), "DAVIS");

  // What is not found changes neither the buffer nor the current record.
  struct Miss {
    const char* what;
    std::function<int()> get;
  } misses[] = {
      {"value not in the key",
       [&] {
         setPerson(d, 77, "DAVIS", "memo of DAVIS");
         return getByKey(d, kNumKey);
       }},
      {"deleted slot", [&] { return getByNumber(d, 3); }},
      {"entry of a deleted slot", [&] { return getByPosition(d, kNameKey, 3); }},
      {"record 0", [&] { return getByNumber(d, 0); }},
      {"beyond the record count", [&] { return getByNumber(d, 5); }},
      {"negative", [&] { return getByNumber(d, -1); }},
      {"position 0", [&] { return getByPosition(d, kNameKey, 0); }},
      {"position beyond the entries", [&] { return getByPosition(d, kNameKey, 5); }},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.what);
    setPerson(d, 77, "DAVIS", "memo of DAVIS");
    std::vector<uint8_t> buffer = d.buffer;
    std::string memo = d.memo;
    EXPECT_EQ(m.get(), runtime::kRecordNotFound);
    EXPECT_EQ(d.buffer, buffer);
    EXPECT_EQ(d.memo, memo);
    EXPECT_EQ(openFileOf(d).currentRecord, 1u);
  }
}

TEST_F(RecordsTest, AddOfADuplicateWritesNothingWhileAppendTouchesNoKeyFile) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"ADAMS", "BAKER"});
  auto files = [&] {
    std::vector<std::vector<uint8_t>> all;
    for (const char* n : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM"})
      all.push_back(handedOver(d, dir_.file(n)));
    return all;
  };
  ASSERT_EQ(openDataFile(d), 0);
  auto before = files();
  setPerson(d, 2, "CLARK", "a memo that must not be stored");
  EXPECT_EQ(addRecord(d), runtime::kDuplicateKey);
  EXPECT_EQ(runtime::currentError(), runtime::kDuplicateKey);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(liveRecordCount(d), 2u);

  EXPECT_EQ(appendRecord(d), 0);
  auto after = files();
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[0].size(), before[0].size() + kPeopleRecordLength);
  EXPECT_GT(after[3].size(), before[3].size());
  EXPECT_EQ(liveRecordCount(d), 3u);
  // The appended record is there, though the keys do not know it.
  ASSERT_EQ(getByNumber(d, 3), 0);
  EXPECT_EQ(personName(d), "CLARK");
  EXPECT_EQ(d.memo.substr(0, 30), "a memo that must not be stored");
}

// The key files of an ADD are written at once; the slot, its memo and the
// header are gathered together and reach the system together.
TEST_F(RecordsTest, AddWritesTheKeysAtOnceAndTheHeaderWithTheSlot) {
  FileDeclaration d = peopleDeclaration();
  ASSERT_EQ(createDataFile(d), 0);
  setPerson(d, 5, "EVANS", "memo");
  ASSERT_EQ(addRecord(d), 0);
  // The key file's header and root leaf, without anything handed over.
  std::vector<uint8_t> key = readFileBytes(dir_.file("PEOPLE.K01"));
  EXPECT_EQ(u32At(key, 4), 1u);         // entry count
  EXPECT_EQ(u32At(key, 512 + 13), 1u);  // the root's first entry: record 1
  EXPECT_EQ(readFileBytes(dat()).size(), kPeopleDataOffset);
  // Handed over, without closing: the header matches the slot written.
  std::vector<uint8_t> file = handedOver(d, dat());
  EXPECT_EQ(file.size(), kPeopleDataOffset + kPeopleRecordLength);
  EXPECT_EQ(u32At(file, testing::kRecordCountAt), 1u);
  EXPECT_EQ(u32At(file, testing::kLastRecordAt), 1u);
  EXPECT_EQ(u32At(file, testing::kFirstRecordAt), 1u);
  // Prefix: new record, memo in block 1; then the record data.
  EXPECT_EQ(
      std::vector<uint8_t>(file.begin() + kPeopleDataOffset, file.begin() + kPeopleDataOffset + 9),
      (std::vector<uint8_t>{0x01, 1, 0, 0, 0, 5, 0, 0, 0}));
  // A record with a blank memo gets link 0 and no block.
  setPerson(d, 6, "FOX");
  ASSERT_EQ(addRecord(d), 0);
  file = handedOver(d, dat());
  EXPECT_EQ(u32At(file, kPeopleDataOffset + kPeopleRecordLength + 1), 0u);
  EXPECT_EQ(dir_.size("PEOPLE.MEM"), 6u + 256u);
  // Reading it after one with a memo leaves the memo buffer blank.
  ASSERT_EQ(getByNumber(d, 1), 0);
  ASSERT_EQ(getByNumber(d, 2), 0);
  EXPECT_EQ(d.memo, std::string(300, ' '));
}

// Each key's current value is that of the record NEXT, GET or ADD left in
// the record buffer, in the key's encoding (the name upper-cased).
TEST_F(RecordsTest, TheKeysCurrentValuesAreThoseOfTheCurrentRecord) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"davis", "adams"});
  setSequence(d);
  ASSERT_EQ(nextRecord(d), 0);
  OpenFile& file = openFileOf(d);
  const std::vector<uint8_t> one{0x80, 0, 0, 1};
  EXPECT_EQ(keyCurrentValue(file, kNumKey), one);
  std::string name(reinterpret_cast<const char*>(keyCurrentValue(file, kNameKey).data()), 20);
  EXPECT_EQ(name, "DAVIS" + std::string(15, ' '));
  ASSERT_EQ(getByNumber(d, 2), 0);
  name.assign(reinterpret_cast<const char*>(keyCurrentValue(file, kNameKey).data()), 20);
  EXPECT_EQ(name, "ADAMS" + std::string(15, ' '));
  setPerson(d, 7, "clark");
  ASSERT_EQ(addRecord(d), 0);
  const std::vector<uint8_t> seven{0x80, 0, 0, 7};
  EXPECT_EQ(keyCurrentValue(file, kNumKey), seven);
}

TEST_F(RecordsTest, KeyedOrder) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"DAVIS", "ADAMS", "CLARK", "BAKER"});
  setKeySequence(d, kNameKey);
  EXPECT_EQ(endOfFile(d), 0);
  EXPECT_EQ(walk(d), (std::vector<std::pair<int, int>>{{2, 0}, {4, 0}, {3, 0}, {1, 1}}));
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
  EXPECT_EQ(personName(d), "DAVIS");
  // From the second entry, and from a key value.
  setKeySequenceFrom(d, kNameKey, 2);
  EXPECT_EQ(walk(d), (std::vector<std::pair<int, int>>{{4, 0}, {3, 0}, {1, 1}}));
  setPerson(d, 0, "C");
  setKeySequenceAtValue(d, kNameKey);
  EXPECT_EQ(walk(d), (std::vector<std::pair<int, int>>{{3, 0}, {1, 1}}));
  setKeySequenceFrom(d, kNameKey, 9);
  EXPECT_EQ(endOfFile(d), 1);
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
  // The sequence mode and key survive CLOSE and OPEN.
  ASSERT_EQ(closeDataFile(d), 0);
  ASSERT_EQ(openDataFile(d), 0);
  EXPECT_EQ(openFileOf(d).mode, SequenceMode::kKeyed);
  EXPECT_EQ(openFileOf(d).sequenceKey, kNameKey);
}

TEST_F(RecordsTest, AKeyedWalkSeesRecordsAddedAheadOfIt) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"BAKER", "DAVIS"});
  setKeySequence(d, kNameKey);
  ASSERT_EQ(nextRecord(d), 0);
  EXPECT_EQ(personName(d), "BAKER");
  // One behind the position and one ahead of it, in the same leaf.
  setPerson(d, 10, "ADAMS");
  ASSERT_EQ(addRecord(d), 0);
  setPerson(d, 11, "CLARK");
  ASSERT_EQ(addRecord(d), 0);
  std::vector<std::string> rest;
  while (nextRecord(d) == 0) rest.push_back(personName(d));
  EXPECT_EQ(rest, (std::vector<std::string>{"CLARK", "DAVIS"}));
}

TEST_F(RecordsTest, AKeyedWalkSeesALeafAddedBehindTheLastOne) {
  // NUM_KEY has 8-byte entries: 62 to a node.  Fill the root leaf, walk to
  // its end, then add past it: the append makes a new last leaf.
  FileDeclaration d = peopleDeclaration(false);
  ASSERT_EQ(createDataFile(d), 0);
  for (int i = 1; i <= 62; ++i) {
    setPerson(d, i, "P" + std::to_string(i));
    ASSERT_EQ(addRecord(d), 0);
  }
  setKeySequence(d, kNumKey);
  int count = 0;
  while (count < 62 && nextRecord(d) == 0) ++count;
  ASSERT_EQ(count, 62);
  EXPECT_EQ(endOfFile(d), 1);
  setPerson(d, 63, "P63");
  ASSERT_EQ(addRecord(d), 0);
  EXPECT_EQ(endOfFile(d), 0);
  ASSERT_EQ(nextRecord(d), 0);
  EXPECT_EQ(personNum(d), 63);
  EXPECT_EQ(endOfFile(d), 1);
  EXPECT_EQ(nextRecord(d), runtime::kRecordNotAvailable);
}

TEST_F(RecordsTest, RecordOperationsOpenAClosedFileThemselves) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A", "B"});
  EXPECT_EQ(liveRecordCount(d), 2u);
  EXPECT_TRUE(openFileOf(d).isOpen());
  ASSERT_EQ(closeDataFile(d), 0);
  ASSERT_EQ(getByNumber(d, 2), 0);
  EXPECT_TRUE(openFileOf(d).isOpen());
  ASSERT_EQ(closeDataFile(d), 0);
  setSequence(d);
  EXPECT_TRUE(openFileOf(d).isOpen());
  ASSERT_EQ(closeDataFile(d), 0);
  setPerson(d, 3, "C");
  ASSERT_EQ(addRecord(d), 0);
  EXPECT_TRUE(openFileOf(d).isOpen());
  ASSERT_EQ(closeDataFile(d), 0);
  // Any failure of such an opening is the operation's failure.
  std::filesystem::remove(dir_.file("PEOPLE.K02"));
  EXPECT_TRUE(testing_support::failedWith(trySetSequence(d), runtime::kKeyFileMustBeRebuilt,
                                          "PEOPLE.K02"));
  FileDeclaration missing = peopleDeclaration(true, "MISSING");
  uint32_t count = 0;
  EXPECT_TRUE(testing_support::failedWith(tryLiveRecordCount(missing, &count),
                                          runtime::kFileNotFound, "MISSING.DAT"));
}

TEST_F(RecordsTest, ASlotOrMemoCutShortIsAFailureOfTheRead) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d, {"A", "B", "C"});
  int code = 0;
  {
    SCOPED_TRACE("slot");
    std::vector<uint8_t> whole = readFileBytes(dat());
    std::filesystem::resize_file(dat(), slotAt(3) + 10);
    setSequenceFrom(d, 3);
    EXPECT_TRUE(testing_support::failedWith(tryNextRecord(d, &code), runtime::kInvalidDataFile,
                                            "ERROR IN NEXT"));
    EXPECT_TRUE(testing_support::failedWith(tryGetByNumber(d, 3, &code),
                                            runtime::kInvalidDataFile, "ERROR FROM GET"));
    ASSERT_EQ(closeDataFile(d), 0);
    testfiles::writeFileBytes(dat(), whole);
  }
  {
    SCOPED_TRACE("memo");
    std::filesystem::resize_file(dir_.file("PEOPLE.MEM"), 6 + 256 + 100);
    setSequenceFrom(d, 2);
    EXPECT_TRUE(testing_support::failedWith(tryNextRecord(d, &code), runtime::kInvalidMemoFile,
                                            "PEOPLE.MEM"));
  }
}

}  // namespace
}  // namespace hv::datafile
