#include "datafile/key_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "key_test_support.h"
#include "tests/support/engine_statements.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testing::expectKeyFile;
using testing::HeaderImage;
using testing::keyFileImage;
using testing::NodeImage;
using testing::OneKeyFile;
using testing::ScratchDir;
using testing::textValue;

// A text key of 120 bytes: entry size 124, 499 / 124 = 4 entries per node,
// small enough to work the trees out by hand.
constexpr size_t kLen = 120;
constexpr uint8_t kFlags = 0x40;

HeaderImage header(uint32_t root, uint32_t entries, uint32_t nodes, uint32_t lastLeaf,
                   uint32_t lastRecord, uint32_t firstRecord, uint16_t levels) {
  return {root, entries, nodes, lastLeaf, lastRecord, firstRecord, kFlags, 4, 1, 124, levels};
}

std::string num(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

class KeyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { k_.createAndOpen(); }
  void expectFile(const HeaderImage& h, const std::vector<NodeImage>& nodes) {
    expectKeyFile(k_.path, keyFileImage(h, nodes, kLen));
    // The in-memory copies agree with the header written.
    EXPECT_EQ(k_.key.header.root, h.root);
    EXPECT_EQ(k_.key.header.nodeCount, h.nodeCount);
    EXPECT_EQ(k_.key.header.levels, h.levels);
  }
  // Seventeen ascending entries "010" to "170", records 1 to 17.
  void addSeventeen() {
    for (int r = 1; r <= 17; ++r) k_.add(static_cast<uint32_t>(r), num(10 * r));
  }
  SearchResult locate(const std::string& text) { return locateKey(k_.key, textValue(text, kLen)); }

  ScratchDir dir_;
  OneKeyFile k_{dir_, kLen, kFlags};
};

TEST_F(KeyTreeTest, FirstEntryOfAnEmptyKeyGoesIntoNodeOne) {
  k_.add(7, "M");
  expectFile(header(1, 1, 1, 1, 7, 7, 1), {{1, 0, 0, 0, {{7, "M"}}}});
}

TEST_F(KeyTreeTest, AscendingEntriesBeyondOneNodeMakeANewLeafAndANewRoot) {
  // M = 4 fill node 1; the fifth makes leaf 2 and root 3.
  for (uint32_t r = 1; r <= 5; ++r) k_.add(r, std::string(1, static_cast<char>('A' + r - 1)));
  expectFile(header(3, 5, 3, 2, 5, 1, 2), {{1, 2, 0, 3, {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}}},
                                           {2, 0, 1, 3, {{5, "E"}}},
                                           {3, 0, 0, 0, {{1, "D"}, {2, "E"}}}});
}

TEST_F(KeyTreeTest, SplitOfAFullRootLeafPutsTheNewLeafToTheLeft) {
  const char* values[] = {"B", "C", "D", "E"};
  for (uint32_t r = 1; r <= 4; ++r) k_.add(r, values[r - 1]);
  k_.add(5, "A");
  // N = 2 takes the first two entries and the new one; the old root keeps
  // the rest and stays the last leaf.
  expectFile(header(3, 5, 3, 1, 4, 5, 2), {{1, 0, 2, 3, {{3, "D"}, {4, "E"}}},
                                           {2, 1, 0, 3, {{5, "A"}, {1, "B"}, {2, "C"}}},
                                           {3, 0, 0, 0, {{2, "C"}, {1, "E"}}}});
}

// Records 1 to 5 with the values B D F H J, then record 6 with A: the full
// leftmost leaf splits.
void leftmostSplit(OneKeyFile& k) {
  const char* values[] = {"B", "D", "F", "H", "J"};
  for (uint32_t r = 1; r <= 5; ++r) k.add(r, values[r - 1]);
  k.add(6, "A");
}

TEST_F(KeyTreeTest, SplitOfTheLeftmostFullLeaf) {
  leftmostSplit(k_);
  expectFile(header(3, 6, 4, 2, 5, 6, 2), {{1, 2, 4, 3, {{3, "F"}, {4, "H"}}},
                                           {2, 0, 1, 3, {{5, "J"}}},
                                           {3, 0, 0, 0, {{4, "D"}, {1, "H"}, {2, "J"}}},
                                           {4, 1, 0, 3, {{6, "A"}, {1, "B"}, {2, "D"}}}});
}

TEST_F(KeyTreeTest, FullLeafMovesOneEntryIntoALeftNeighbourWithRoom) {
  struct Case {
    const char* name;
    const char* value;  // record 9
    std::vector<std::pair<uint32_t, std::string>> left, full;
    const char* leftHigh;
  };
  const Case cases[] = {
      // Index 0: the new entry itself goes to the end of the neighbour.
      {"at index 0",
       "E",
       {{6, "A"}, {1, "B"}, {2, "D"}, {9, "E"}},
       {{3, "F"}, {7, "G"}, {8, "GG"}, {4, "H"}},
       "E"},
      // Index 1: the leaf's first entry moves, the new one takes its room.
      {"at index 1",
       "FF",
       {{6, "A"}, {1, "B"}, {2, "D"}, {3, "F"}},
       {{9, "FF"}, {7, "G"}, {8, "GG"}, {4, "H"}},
       "F"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    OneKeyFile k(dir, kLen, kFlags);
    k.createAndOpen();
    leftmostSplit(k);
    k.add(7, "G");
    k.add(8, "GG");  // leaf 1 is now full, leaf 4 has room
    k.add(9, c.value);
    expectKeyFile(k.path, keyFileImage(header(3, 9, 4, 2, 5, 6, 2),
                                       {{1, 2, 4, 3, c.full},
                                        {2, 0, 1, 3, {{5, "J"}}},
                                        {3, 0, 0, 0, {{4, c.leftHigh}, {1, "H"}, {2, "J"}}},
                                        {4, 1, 0, 3, c.left}},
                                       kLen));
    EXPECT_EQ(k.key.header.nodeCount, 4u) << c.name;
  }
}

TEST_F(KeyTreeTest, AppendingPastAFullRightmostInteriorNodeAddsANodeToItsRight) {
  addSeventeen();
  expectFile(header(8, 17, 8, 6, 17, 1, 3),
             {{1, 2, 0, 3, {{1, "010"}, {2, "020"}, {3, "030"}, {4, "040"}}},
              {2, 4, 1, 3, {{5, "050"}, {6, "060"}, {7, "070"}, {8, "080"}}},
              {3, 7, 0, 8, {{1, "040"}, {2, "080"}, {4, "120"}, {5, "160"}}},
              {4, 5, 2, 3, {{9, "090"}, {10, "100"}, {11, "110"}, {12, "120"}}},
              {5, 6, 4, 3, {{13, "130"}, {14, "140"}, {15, "150"}, {16, "160"}}},
              {6, 0, 5, 7, {{17, "170"}}},
              {7, 0, 3, 8, {{6, "170"}}},
              {8, 0, 0, 0, {{3, "160"}, {7, "170"}}}});
}

TEST_F(KeyTreeTest, InteriorOverflowInTheMiddleSplitsOrGivesOneEntryLeft) {
  addSeventeen();
  // "025" splits leaf 1 (new leaf 9) and then the full interior node 3,
  // whose new left node 10 holds only the new entry.
  k_.add(18, "025");
  const NodeImage unchanged[] = {{2, 4, 1, 3, {{5, "050"}, {6, "060"}, {7, "070"}, {8, "080"}}},
                                 {5, 6, 4, 3, {{13, "130"}, {14, "140"}, {15, "150"}, {16, "160"}}},
                                 {6, 0, 5, 7, {{17, "170"}}},
                                 {7, 0, 3, 8, {{6, "170"}}}};
  expectFile(header(8, 18, 10, 6, 17, 1, 3),
             {{1, 2, 9, 3, {{3, "030"}, {4, "040"}}},
              unchanged[0],
              {3, 7, 10, 8, {{1, "040"}, {2, "080"}, {4, "120"}, {5, "160"}}},
              {4, 5, 2, 3, {{9, "090"}, {10, "100"}, {11, "110"}, {12, "120"}}},
              unchanged[1],
              unchanged[2],
              unchanged[3],
              {8, 0, 0, 0, {{10, "025"}, {3, "160"}, {7, "170"}}},
              {9, 1, 0, 10, {{1, "010"}, {2, "020"}, {18, "025"}}},
              {10, 3, 0, 8, {{9, "025"}}}});

  // "105" splits leaf 4 (new leaf 11 between 2 and 4); node 3 is full and
  // gives its first entry to node 10, which has room; node 10's new highest
  // value goes into the root.
  k_.add(19, "105");
  expectFile(header(8, 19, 11, 6, 17, 1, 3),
             {{1, 2, 9, 10, {{3, "030"}, {4, "040"}}},
              {2, 11, 1, 3, {{5, "050"}, {6, "060"}, {7, "070"}, {8, "080"}}},
              {3, 7, 10, 8, {{2, "080"}, {11, "105"}, {4, "120"}, {5, "160"}}},
              {4, 5, 11, 3, {{11, "110"}, {12, "120"}}},
              unchanged[1],
              unchanged[2],
              unchanged[3],
              {8, 0, 0, 0, {{10, "040"}, {3, "160"}, {7, "170"}}},
              {9, 1, 0, 10, {{1, "010"}, {2, "020"}, {18, "025"}}},
              {10, 3, 0, 8, {{9, "025"}, {1, "040"}}},
              {11, 4, 2, 3, {{9, "090"}, {10, "100"}, {19, "105"}}}});
}

TEST_F(KeyTreeTest, LocateByValueByRecordAndByOrdinal) {
  addSeventeen();
  k_.add(18, "025");
  k_.add(19, "105");
  struct Case {
    const char* value;
    int code;
    uint32_t record, node;
    unsigned index;
  } cases[] = {{"105", kSearchFound, 19, 11, 2}, {"106", kSearchGreater, 11, 4, 0},
               {"000", kSearchGreater, 1, 9, 0}, {"040", kSearchFound, 4, 1, 1},
               {"041", kSearchGreater, 5, 2, 0}, {"170", kSearchFound, 17, 6, 0},
               {"999", kSearchPastEnd, 0, 6, 1}};
  for (const auto& c : cases) {
    SearchResult r = locate(c.value);
    EXPECT_EQ(r.code, c.code) << c.value;
    EXPECT_EQ(r.record, c.record) << c.value;
    EXPECT_EQ(r.node, c.node) << c.value;
    EXPECT_EQ(r.index, c.index) << c.value;
    // The leaf copy is the leaf of the place.
    if (c.code == kSearchPastEnd)
      EXPECT_EQ(nodeCount(r.leaf), r.index) << c.value;
    else
      EXPECT_EQ(decodeU32(nodeEntry(r.leaf, kLen + 4, r.index)), c.record) << c.value;
  }

  // The 5th entry in key order: 010 020 025 030 040.
  struct Ordinal {
    uint32_t n;
    int code;
    uint32_t record, node;
    unsigned index;
  } ordinals[] = {{5, kSearchFound, 4, 1, 1},   {1, kSearchFound, 1, 9, 0},
                  {19, kSearchFound, 17, 6, 0}, {20, kSearchPastEnd, 0, 6, 1},
                  {0, kSearchPastEnd, 0, 6, 1}, {12, kSearchFound, 19, 11, 2}};
  for (const auto& o : ordinals) {
    SearchResult r = locateOrdinal(k_.key, o.n);
    EXPECT_EQ(r.code, o.code) << o.n;
    EXPECT_EQ(r.record, o.record) << o.n;
    EXPECT_EQ(r.node, o.node) << o.n;
    EXPECT_EQ(r.index, o.index) << o.n;
  }

  // An empty key.
  ScratchDir dir;
  OneKeyFile empty(dir, kLen, kFlags);
  empty.createAndOpen();
  for (SearchResult r :
       {locateKey(empty.key, textValue("A", kLen)), locateKey(empty.key, textValue("A", kLen), 3),
        locateOrdinal(empty.key, 1)}) {
    EXPECT_EQ(r.code, kSearchPastEnd);
    EXPECT_EQ(r.record, 0u);
    EXPECT_EQ(r.node, 1u);
    EXPECT_EQ(r.index, 0u);
  }
}

TEST_F(KeyTreeTest, EqualValuesAreOrderedByRecordNumberAcrossLeaves) {
  ScratchDir dir;
  OneKeyFile k(dir, kLen, kFlags | KEY_DUPLICATES);
  k.createAndOpen();
  // Inserted out of order; the X entries end up in two leaves.
  k.add(10, "Z");
  k.add(8, "X");
  k.add(3, "X");
  k.add(1, "A");
  k.add(9, "X");
  k.add(5, "X");
  auto leaves = testing::checkTree(k.path, kLen);
  std::vector<uint32_t> order;
  for (const auto& e : leaves) order.push_back(e.record);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 5, 8, 9, 10}));

  struct Case {
    uint32_t record;  // 0: without a record number
    int code;
    uint32_t found;
  } cases[] = {{0, kSearchFound, 3}, {3, kSearchFound, 3},     {4, kSearchGreater, 5},
               {9, kSearchFound, 9}, {10, kSearchGreater, 10}, {1, kSearchGreater, 3}};
  for (const auto& c : cases) {
    SearchResult r = c.record == 0 ? locateKey(k.key, textValue("X", kLen))
                                   : locateKey(k.key, textValue("X", kLen), c.record);
    EXPECT_EQ(r.code, c.code) << c.record;
    EXPECT_EQ(r.record, c.found) << c.record;
  }
  // The first X lies in the second leaf when the leaf before ends below X.
  ScratchDir dir2;
  OneKeyFile k2(dir2, kLen, kFlags | KEY_DUPLICATES);
  k2.createAndOpen();
  for (uint32_t r = 1; r <= 4; ++r) k2.add(r, "A");
  for (uint32_t r = 5; r <= 9; ++r) k2.add(r, "X");
  SearchResult r = locateKey(k2.key, textValue("X", kLen));
  EXPECT_EQ(r.code, kSearchFound);
  EXPECT_EQ(r.record, 5u);
  EXPECT_EQ(r.node, 2u);
  EXPECT_EQ(r.index, 0u);
}

TEST_F(KeyTreeTest, KeyedWalkVisitsEveryEntryInOrderAndStopsOnTheLast) {
  addSeventeen();
  k_.add(18, "025");
  k_.add(19, "105");
  KeyPosition pos;
  EXPECT_EQ(positionOrdinal(pos, k_.key, 0), 0u);
  EXPECT_EQ(positionOrdinal(pos, k_.key, 20), 0u);
  std::vector<uint32_t> walk = {positionOrdinal(pos, k_.key, 1)};
  const uint32_t recordCount = 19;
  for (uint32_t r; (r = stepNext(pos, recordCount)) <= recordCount;) walk.push_back(r);
  EXPECT_EQ(walk, (std::vector<uint32_t>{1, 2, 18, 3, 4, 5, 6, 7, 8, 9, 10, 19, 11, 12, 13, 14, 15,
                                         16, 17}));
  // At the end it stays on the last entry.
  EXPECT_EQ(pos.node, 6u);
  EXPECT_EQ(pos.index, 0u);
  EXPECT_EQ(stepNext(pos, recordCount), recordCount + 1);
  EXPECT_EQ(pos.record(), 17u);

  EXPECT_EQ(positionLast(pos, k_.key), 17u);
  EXPECT_EQ(positionOrdinal(pos, k_.key, 12), 19u);
  EXPECT_EQ(stepNext(pos, recordCount), 11u);
}

TEST_F(KeyTreeTest, InsertionMarksAPositionOnARewrittenLeafStale) {
  // Single node: the position reads the root in memory.
  KeyPosition pos;
  k_.add(1, "B");
  k_.add(2, "D");
  ASSERT_EQ(positionOrdinal(pos, k_.key, 2), 2u);
  k_.add(3, "C");  // the root leaf is rewritten
  EXPECT_EQ(pos.node, 1u);
  ASSERT_EQ(insertKeyValue(k_.key, 4, textValue("A", kLen), &pos), 0);
  EXPECT_TRUE(pos.stale);

  // Leaves 1 [B C D E] and 2 [F]; a position on leaf 1 is not touched by an
  // append to leaf 2, and is by an insertion into leaf 1.
  ScratchDir dir;
  OneKeyFile k(dir, kLen, kFlags);
  k.createAndOpen();
  for (uint32_t r = 1; r <= 5; ++r) k.add(r, std::string(1, static_cast<char>('A' + r)));
  KeyPosition p;
  ASSERT_EQ(positionOrdinal(p, k.key, 2), 2u);
  ASSERT_EQ(insertKeyValue(k.key, 6, textValue("G", kLen), &p), 0);
  EXPECT_FALSE(p.stale);
  ASSERT_EQ(positionOrdinal(p, k.key, 5), 5u);  // on leaf 2 [F G]
  ASSERT_EQ(insertKeyValue(k.key, 7, textValue("H", kLen), &p), 0);
  EXPECT_TRUE(p.stale);
  // An append to the position's leaf replaces its copy: the walk goes on.
  EXPECT_EQ(stepNext(p, 7), 6u);
  EXPECT_EQ(stepNext(p, 7), 7u);
  EXPECT_EQ(stepNext(p, 7), 8u);
}

TEST_F(KeyTreeTest, AppendThatMakesANewLastLeafMarksAPositionOnTheOldOneStale) {
  for (uint32_t r = 1; r <= 8; ++r) k_.add(r, num(r));  // leaves [1..4] [5..8]
  KeyPosition pos;
  ASSERT_EQ(positionLast(pos, k_.key), 8u);
  ASSERT_EQ(pos.node, 2u);
  ASSERT_EQ(insertKeyValue(k_.key, 9, textValue(num(9), kLen), &pos), 0);
  EXPECT_EQ(k_.key.header.lastLeaf, 4u);
  EXPECT_TRUE(pos.stale);
  // The walk from the old last leaf reaches the new entry.
  EXPECT_EQ(stepNext(pos, 9), 9u);
}

TEST_F(KeyTreeTest, DuplicateCheckLeavesAHintThatTheInsertionMayUse) {
  addSeventeen();
  k_.add(18, "025");
  k_.add(19, "105");
  EXPECT_TRUE(checkDuplicate(k_.key, textValue("105", kLen)));
  EXPECT_FALSE(checkDuplicate(k_.key, textValue("106", kLen)));
  EXPECT_EQ(k_.key.insertionHint, 4u);
  EXPECT_FALSE(checkDuplicate(k_.key, textValue("999", kLen)));
  EXPECT_EQ(k_.key.insertionHint, 6u);
  EXPECT_FALSE(checkDuplicate(k_.key, textValue("001", kLen)));
  EXPECT_EQ(k_.key.insertionHint, 9u);

  // A hint that does not fit the new entry (left over from another value)
  // must not misplace it.
  EXPECT_FALSE(checkDuplicate(k_.key, textValue("999", kLen)));
  k_.add(20, "005");
  auto leaves = testing::checkTree(k_.path, kLen);
  ASSERT_FALSE(leaves.empty());
  EXPECT_EQ(leaves.front().record, 20u);
  EXPECT_EQ(k_.key.header.firstRecord, 20u);
}

TEST_F(KeyTreeTest, BlankValueGetsNoEntryWithoutTheBlanksFlag) {
  ScratchDir dir;
  OneKeyFile noBlanks(dir, kLen, 0x00);
  noBlanks.createAndOpen();
  noBlanks.add(1, "");
  EXPECT_EQ(noBlanks.key.header.entryCount, 0u);
  EXPECT_EQ(noBlanks.key.header.firstRecord, 0u);
  noBlanks.add(2, "A");
  EXPECT_EQ(noBlanks.key.header.entryCount, 1u);

  k_.add(1, "");  // this key takes blanks
  EXPECT_EQ(k_.key.header.entryCount, 1u);

  KeyFile closed;
  EXPECT_EQ(ADDKEY(closed, 1, std::vector<uint8_t>(kLen, 'A'), nullptr), 37);
}

TEST_F(KeyTreeTest, RecordBufferFormsTheInsertedValue) {
  ScratchDir dir;
  OneKeyFile k(dir, 8, KEY_UPPERCASE | KEY_BLANKS);
  k.createAndOpen();
  std::vector<uint8_t> record = {'s', 'm', 'i', 't', 'h', ' ', ' ', ' '};
  ASSERT_EQ(ADDKEY(k.key, 3, record, nullptr), 0);
  EXPECT_TRUE(checkDuplicate(k.key, textValue("SMITH", 8)));
}

TEST_F(KeyTreeTest, ParentWithoutAnEntryForASplitNodeIsADamagedKeyFile) {
  addSeventeen();
  // Leaf 1 claims node 7 as its parent, which holds no entry for it.
  putNodeLink(k_.key, 1, NodeLink::kParent, 7);
  EXPECT_TRUE(
      testing_support::failedWith(k_.tryAdd(18, "025"), runtime::kInvalidKeyFile, "T.K01"));
}

// ---------------------------------------------------------------------------

struct RandomCase {
  size_t keyLength;
  bool duplicates;
};

class KeyTreeRandomTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(KeyTreeRandomTest, RandomInsertionsKeepEveryInvariant) {
  const RandomCase param = GetParam();
  ScratchDir dir;
  OneKeyFile k(dir, param.keyLength,
               static_cast<uint8_t>(KEY_BLANKS | (param.duplicates ? KEY_DUPLICATES : 0)));
  k.createAndOpen();
  std::mt19937 rng(static_cast<uint32_t>(param.keyLength * 2 + param.duplicates));
  const uint32_t total = 2400;
  std::vector<uint32_t> records(total);
  for (uint32_t i = 0; i < total; ++i) records[i] = i + 1;
  std::shuffle(records.begin(), records.end(), rng);

  // With duplicates, values come from a few dozen, so that runs of equal
  // values span leaves; without, from a wide range of bytes (0x00 and 0xFF
  // included), refused when they repeat.
  auto randomValue = [&]() {
    KeyValue v(param.keyLength, ' ');
    size_t varying = std::min<size_t>(param.keyLength, 3);
    if (param.duplicates) {
      v[0] = static_cast<uint8_t>(rng() % 40);
      v[varying - 1] = static_cast<uint8_t>(0xF0 + rng() % 2);
    } else {
      for (size_t i = 0; i < varying; ++i) v[i] = static_cast<uint8_t>(rng());
    }
    return v;
  };

  std::vector<testing::LeafEntry> reference;
  std::map<KeyValue, uint32_t> firstRecordOf;
  auto check = [&]() {
    std::sort(reference.begin(), reference.end());
    auto leaves = testing::checkTree(k.path, param.keyLength);
    ASSERT_TRUE(leaves == reference) << "after " << reference.size() << " entries";
    EXPECT_EQ(k.key.header.entryCount, reference.size());
    EXPECT_EQ(k.key.header.firstRecord, reference.front().record);
    EXPECT_EQ(k.key.header.lastRecord, reference.back().record);
    // A keyed walk gives every record once, in order.
    KeyPosition pos;
    std::vector<uint32_t> walk = {positionOrdinal(pos, k.key, 1)};
    for (uint32_t r; (r = stepNext(pos, total)) <= total;) walk.push_back(r);
    ASSERT_EQ(walk.size(), reference.size());
    for (size_t i = 0; i < walk.size(); ++i) ASSERT_EQ(walk[i], reference[i].record);
    // Searches by value find the first entry of the value.
    for (size_t i = 0; i < reference.size(); i += 37) {
      SearchResult r = locateKey(k.key, reference[i].value);
      ASSERT_EQ(r.code, kSearchFound);
      ASSERT_EQ(r.record, firstRecordOf[reference[i].value]);
      SearchResult exact = locateKey(k.key, reference[i].value, reference[i].record);
      ASSERT_EQ(exact.code, kSearchFound);
      ASSERT_EQ(exact.record, reference[i].record);
      SearchResult nth = locateOrdinal(k.key, static_cast<uint32_t>(i + 1));
      ASSERT_EQ(nth.record, reference[i].record);
    }
  };
  size_t batch = 0;
  for (uint32_t record : records) {
    KeyValue v = randomValue();
    bool exists = firstRecordOf.count(v) != 0;
    if (!param.duplicates) {
      ASSERT_EQ(checkDuplicate(k.key, v), exists);
      if (exists) continue;  // ADD would refuse it
    } else if (rng() % 2 == 0) {
      checkDuplicate(k.key, v);  // leaves a hint that may or may not fit
    }
    ASSERT_EQ(insertKeyValue(k.key, record, v, nullptr), 0);
    reference.push_back({v, record});
    auto it = firstRecordOf.find(v);
    if (it == firstRecordOf.end() || record < it->second) firstRecordOf[v] = record;

    if (++batch % 300 == 0) {
      check();
      if (HasFatalFailure()) return;
    }
  }
  check();
}

INSTANTIATE_TEST_SUITE_P(EntrySizes, KeyTreeRandomTest,
                         ::testing::Values(RandomCase{4, false}, RandomCase{4, true},
                                           RandomCase{20, false}, RandomCase{20, true},
                                           RandomCase{120, false}, RandomCase{120, true},
                                           RandomCase{160, true}, RandomCase{200, false},
                                           RandomCase{200, true}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           return "Length" + std::to_string(info.param.keyLength) +
                                  (info.param.duplicates ? "Duplicates" : "Unique");
                         });

}  // namespace
}  // namespace hv::datafile
