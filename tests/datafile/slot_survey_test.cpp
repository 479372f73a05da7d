// The survey of a data file's slots beside its header: a small file of ten
// slots (slots 3 and 7 deleted, chained 7 -> 3) written byte by byte, its
// header then damaged one counter at a time.  Each case says what the
// slots show and which contradictions refuse, make a reader wait, or only
// warn.
#include "datafile/slot_survey.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/datafile/old_file_writer.h"

namespace hv::datafile {
namespace {

using testfiles::Bytes;
using testfiles::OldHeader;

// Every slot is 9 bytes: one status byte, four link bytes and the four-byte LONG. The sizes in the
// expected texts rest on this, so 10 slots take 90 bytes.
constexpr uint16_t kRecordLength = 9;  // prefix and one LONG
constexpr uint32_t kSlots = 10;

// The parts stay separate so that a case can damage one without the others being adjusted to
// match. Slot n is slots[n - 1], so slots[6] is slot 7.
struct Fixture {
  OldHeader header;
  std::vector<uint8_t> descriptors;
  std::vector<std::vector<uint8_t>> slots;
  std::vector<uint8_t> after;  // bytes after the last slot
};

Fixture soundFile() {
  Fixture f;
  f.header.attributes = 0x00A0;
  f.header.fieldCount = 1;
  f.header.keyCount = 1;
  f.header.recordLength = kRecordLength;
  f.descriptors = testfiles::fieldDescriptor(1, "TST:NUM", 0, 4);
  const std::vector<uint8_t> key = testfiles::keyDescriptor("TST:NUM_KEY", 0x60, 4, {{1, 1, 0, 4}});
  f.descriptors.insert(f.descriptors.end(), key.begin(), key.end());
  // The offset is taken once the key descriptor has been appended. The descriptors come to 52
  // bytes, so it is 85 + 52 = 137, and the whole file is 137 + 90 = 227 bytes.
  f.header.dataOffset = static_cast<uint32_t>(85 + f.descriptors.size());
  for (uint32_t n = 1; n <= kSlots; ++n) {
    const bool deleted = n == 3 || n == 7;
    // Slot 7 links to slot 3, whose link of 0 ends the chain; live slots carry 0 as well.
    const uint32_t link = n == 7 ? 3 : 0;
    f.slots.push_back(testfiles::slotBytes(deleted ? 0x10 : 0x01, link, Bytes().u32(n).bytes()));
  }
  f.header.recordCount = kSlots;
  f.header.deletedCount = 2;
  // The chain is entered at slot 7. Starting at 3 would reach only one of the two deleted slots.
  f.header.deletedHead = 7;
  f.header.lastRecord = kSlots;
  f.header.firstRecord = 1;
  return f;
}

// Lays the parts end to end exactly as they stand. No counter or offset is recomputed, so damage
// done to the fixture reaches the file.
std::vector<uint8_t> bytesOf(const Fixture& f) {
  Bytes b;
  b.raw(testfiles::headerBytes(f.header)).raw(f.descriptors);
  for (const std::vector<uint8_t>& s : f.slots) b.raw(s);
  return b.raw(f.after).bytes();
}

struct Found {
  std::vector<std::string> refusing, waiting, warnings;
};

// Splits the findings by severity and keeps their order within each list, which the joined texts
// depend on. Any severity other than refusing or waiting lands in the warnings.
Found sort(const std::vector<Contradiction>& all) {
  Found f;
  for (const Contradiction& c : all)
    (c.severity == Severity::kRefuses ? f.refusing
     : c.severity == Severity::kWaits ? f.waiting
                                      : f.warnings)
        .push_back(c.text);
  return f;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

TEST(SlotSurvey, CountsWhatTheSlotsHoldWhateverTheCountersSay) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> damage;
    // Slots counted within the record count; trailing is the number of live slots found after it.
    uint32_t live, deleted, trailing;
    // These three are compared whole, so an extra finding, a missing one or a changed order fails
    // the case. An empty string means no finding of that severity.
    const char* refusing;  // the refusing findings, joined
    const char* waiting;
    const char* warnings;
  };
  const Case cases[] = {
      {"a sound file", [](Fixture&) {}, 8, 2, 0, "", "", ""},
      {"deleted count above the record count", [](Fixture& f) { f.header.deletedCount = 11; }, 8, 2,
       0,
       "deleted count 11 with record count 10 makes the file look empty, but 8 of its slots are "
       "live",
       "", ""},
      {"deleted count equal to the record count", [](Fixture& f) { f.header.deletedCount = 10; }, 8,
       2, 0,
       "deleted count 10 with record count 10 makes the file look empty, but 8 of its slots are "
       "live",
       "", ""},
      {"last record on a live slot below the highest live one",
       [](Fixture& f) { f.header.lastRecord = 5; }, 8, 2, 0,
       "last record 5 is below the highest live slot, 10: the records after it would not be read",
       "", ""},
      {"last record on a deleted slot: the sequence reads on",
       [](Fixture& f) { f.header.lastRecord = 7; }, 8, 2, 0, "", "",
       "last record 7 is below the highest live slot, 10"},
      {"record count a third of the slots",
       [](Fixture& f) {
         // Slots 1 and 2 are live and 3 is deleted, so the counters agree with the first three
         // slots. Of the seven slots beyond, 4 to 10, slot 7 is deleted, which leaves six live
         // ones.
         f.header.recordCount = 3;
         f.header.deletedCount = 1;
         f.header.deletedHead = 3;
         f.header.lastRecord = 3;
       },
       2, 1, 6, "6 whole slots after the last one (record count 3) hold live records", "", ""},
      {"data offset one byte too far",
       // Read one byte off, every status is a link's low byte and the last
       // slot runs past the end; the offset is what tells.
       [](Fixture& f) { f.header.dataOffset += 1; }, 9, 0, 0,
       "data offset 138 is not where the descriptors end by the header's counts, 137 | "
       "the file (227 bytes) is too short for its 10 slots: 1 lie beyond its end",
       "",
       "deleted count 2, but 0 slots marked deleted | "
       "the deleted chain from slot 7 leaves the slots marked deleted after 0 slots"},
      {"the file cut inside its last slot", [](Fixture& f) { f.slots.back().resize(4); }, 7, 2, 0,
       "the file (222 bytes) is too short for its 10 slots: 1 lie beyond its end", "", ""},
      {"deleted count below the slots marked deleted",
       [](Fixture& f) { f.header.deletedCount = 1; }, 8, 2, 0, "", "",
       "deleted count 1, but 2 slots marked deleted"},
      {"deleted chain broken by a live slot", [](Fixture& f) { f.header.deletedHead = 4; }, 8, 2, 0,
       "", "", "the deleted chain from slot 4 leaves the slots marked deleted after 0 slots"},
      {"deleted chain that misses a slot marked deleted", [](Fixture& f) { f.slots[6][1] = 0; }, 8,
       2, 0, "", "", "the deleted chain links 1 slot of the 2 marked deleted"},
      {"last record above the record count", [](Fixture& f) { f.header.lastRecord = 12; }, 8, 2, 0,
       "", "", "last record 12 is above the record count 10"},
      {"bytes after the last slot that are no slot, or no live one",
       [](Fixture& f) {
         // A whole deleted slot comes first, then three bytes that begin with a live status but
         // are too few for a 9-byte slot. Neither may count as trailing live.
         f.after = testfiles::slotBytes(0x10, 0, Bytes().u32(99).bytes());
         f.after.insert(f.after.end(), {0x01, 0, 0});
       },
       8, 2, 0, "", "", ""},
      {"a set busy word and locked bit",
       [](Fixture& f) {
         f.header.busyWord = 3;
         f.header.attributes |= 0x0001;
       },
       8, 2, 0, "",
       "busy word 3 is set: the file is marked as being written by another program | "
       "the locked bit is set: the file is marked as held by another program",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh fixture, so no damage carries over to the next.
    Fixture f = soundFile();
    c.damage(f);
    testfiles::ScratchDirectory dir;
    const std::string path = dir.file("TEST.DAT");
    testfiles::writeFileBytes(path, bytesOf(f));
    SlotSurvey s;
    // The survey succeeds even on damaged files; the damage shows only in the findings. A failure
    // here ends the whole test, not just this case.
    ASSERT_EQ(surveyFile(path, &s), 0);
    EXPECT_EQ(s.liveSlots, c.live);
    EXPECT_EQ(s.deletedSlots, c.deleted);
    EXPECT_EQ(s.trailingLive, c.trailing);
    const Found found = sort(contradictionsOf(s));
    EXPECT_EQ(joined(found.refusing), c.refusing);
    EXPECT_EQ(joined(found.waiting), c.waiting);
    EXPECT_EQ(joined(found.warnings), c.warnings);
  }
}

TEST(SlotSurvey, AFileWithoutAHeaderOrAShortRecordLengthIsLeftToOpen) {
  testfiles::ScratchDirectory dir;
  const std::string path = dir.file("TEST.DAT");
  SlotSurvey s;
  // Three bytes are too few for a header, so the survey itself returns an error.
  testfiles::writeFileBytes(path, {0x43, 0x33, 0});
  EXPECT_EQ(surveyFile(path, &s), 36);
  Fixture f = soundFile();
  // A length of 2 cannot hold even the five-byte prefix, so slots cannot be told apart. The survey
  // still returns 0 but leaves slotsRead false, and nothing is refused on slot grounds.
  f.header.recordLength = 2;
  testfiles::writeFileBytes(path, bytesOf(f));
  ASSERT_EQ(surveyFile(path, &s), 0);
  EXPECT_FALSE(s.slotsRead);
  EXPECT_TRUE(sort(contradictionsOf(s)).refusing.empty());
}

// A file larger than one piece of the survey's reading: every slot is
// counted across the pieces.
TEST(SlotSurvey, ReadsEverySlotOfALargeFile) {
  Fixture f = soundFile();
  // Only the slots are replaced; the descriptors stay, so the data offset of 137 still holds.
  f.slots.clear();
  // At 9 bytes a slot this makes 2,700,000 bytes of slots.
  const uint32_t n = 300000;
  for (uint32_t i = 1; i <= n; ++i)
    f.slots.push_back(testfiles::slotBytes(i % 1000 == 0 ? 0x10 : 0x01, 0, Bytes().u32(i).bytes()));
  f.header.recordCount = n;
  // Every thousandth slot is marked deleted, 300 in all.
  f.header.deletedCount = n / 1000;
  f.header.deletedHead = 0;
  // Slot 300000 is itself a multiple of 1000 and so deleted, which makes 299999 the highest live
  // slot.
  f.header.lastRecord = n - 1;
  testfiles::ScratchDirectory dir;
  const std::string path = dir.file("TEST.DAT");
  testfiles::writeFileBytes(path, bytesOf(f));
  SlotSurvey s;
  ASSERT_EQ(surveyFile(path, &s), 0);
  EXPECT_EQ(s.liveSlots, n - n / 1000);
  EXPECT_EQ(s.highestLive, n - 1);
  EXPECT_TRUE(s.lastRecordLive);
  EXPECT_EQ(s.missingSlots, 0u);
  // Only refusing findings are checked, because the 300 deleted slots are not chained: the head
  // and every link are 0.
  EXPECT_EQ(joined(sort(contradictionsOf(s)).refusing), "");
}

}  // namespace
}  // namespace hv::datafile
