// hvdat repair over demo installations whose cemetery file was damaged: the
// header is rewritten from the descriptors and slots, the backup holds the
// files as they were, and hvconv then converts every live record kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datafile/file_format.h"
#include "datafile/memo_file.h"
#include "datafile/slot_survey.h"
#include "platform/env_wrapper.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "tools/demo_content.h"
#include "tools/file_repair.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

using datafile::FileHeader;
using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::run;
using testing::runApart;
using testing::writeFile;

// The same count and seed stand as literals in kDemoOptions, which the installed hvdat gets, while
// demoSlots() passes these constants to makeDemoContent in this process. Change them together:
// otherwise the expected slots describe other content than the demo files hold. The text "deleted
// count 41 -> 3" in the dry-run test depends on both values too.
constexpr int kRecords = 40;
constexpr uint64_t kSeed = 5;
const char kDemoOptions[] = " --databases 1 --records 40 --seed 5";

std::string u(uint64_t n) { return std::to_string(n); }

// The slots of the demo's cemetery file as the content it was written from
// gives them: slot n is burial n - 1.
struct DemoSlots {
  // Indexed from 0 while slots count from 1, so slot n is deleted[n - 1].
  std::vector<bool> deleted;

  uint32_t count() const { return static_cast<uint32_t>(deleted.size()); }
  // Counts the live slots among slots 1 to k. k must not exceed count(), since the index is not
  // checked. With 40 slots of which 3 are deleted, liveUpTo(40) is 37 and deletedUpTo(40) is 3.
  uint32_t liveUpTo(uint32_t k) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < k; ++i) n += deleted[i] ? 0 : 1;
    return n;
  }
  uint32_t deletedUpTo(uint32_t k) const { return k - liveUpTo(k); }
  // Walks down from slot k and stops at the first slot of the wanted kind. A result of 0 means
  // there is none up to k; it cannot be mistaken for a slot because slots start at 1, and the
  // expected headers take it over as it is.
  uint32_t highestUpTo(uint32_t k, bool wantDeleted) const {
    for (uint32_t n = k; n >= 1; --n)
      if (deleted[n - 1] == wantDeleted) return n;
    return 0;
  }
  uint32_t highestLiveUpTo(uint32_t k) const { return highestUpTo(k, false); }
  uint32_t highestDeletedUpTo(uint32_t k) const { return highestUpTo(k, true); }
  uint32_t lowestLive() const {
    for (uint32_t n = 1; n <= count(); ++n)
      if (!deleted[n - 1]) return n;
    return 0;
  }
};

// Makes the demo content again in memory instead of reading the slots from a file, so the expected
// counters do not come from the same bytes the repair reads. Only content[0] is used because the
// demo has one database.
DemoSlots demoSlots() {
  DemoSlots s;
  const auto content = makeDemoContent(1, kRecords, kSeed);
  for (const DemoBurial& b : content[0].burials) s.deleted.push_back(b.deleted);
  return s;
}

// A header that does not decode marks the test as failed but does not stop it, because EXPECT_TRUE
// goes on; the caller then works with whatever h holds.
FileHeader headerOf(const std::string& bytes) {
  FileHeader h;
  EXPECT_TRUE(
      datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  return h;
}

// Takes the bytes by value, so the caller's copy stays as it was. Only the first kFileHeaderSize
// bytes are replaced, by as many, so descriptors and slots keep their positions even when the new
// header claims other counts or another data offset.
std::string withHeader(std::string bytes, const FileHeader& h) {
  uint8_t head[datafile::kFileHeaderSize];
  datafile::encodeFileHeader(h, head);
  bytes.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
  return bytes;
}

// The cemetery file and its companions: name -> bytes.
std::map<std::string, std::string> cemeteryFiles(const fs::path& dir) {
  // The prefix with its dot takes in the data file, the key files and the memo file, but not CEM2
  // or a backup folder. Comparing two of these maps therefore shows a file that was added or
  // removed as well as a changed byte.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("CEM1.", 0) == 0)
      files[e.path().filename().string()] = readFile(e.path());
  return files;
}

std::vector<fs::path> backupFolders(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory() && e.path().filename().string().rfind("hvdat-backup-", 0) == 0)
      out.push_back(e.path());
  return out;
}

// The entry count is read as four bytes from offset 4. A key file too short to hold it counts as 0
// entries, so a file that was cut off shows up as a wrong count instead of a read past its end.
uint32_t keyEntryCount(const std::string& keyFile) {
  return keyFile.size() < 8 ? 0 : decodeU32(reinterpret_cast<const uint8_t*>(keyFile.data()) + 4);
}

// Every contradiction the survey finds between counters and slots.
std::vector<std::string> contradictions(const fs::path& file) {
  // Runs the survey in this process on the file as it now lies on disk. An empty result means that
  // counters and slots agree, which the tests demand after a repair.
  datafile::SlotSurvey survey;
  EXPECT_EQ(datafile::surveyFile(file.string(), &survey), 0);
  std::vector<std::string> texts;
  for (const auto& c : datafile::contradictionsOf(survey)) texts.push_back(c.text);
  return texts;
}

// Decodes the header, lets the caller change fields and encodes it again, so a case can name a
// field instead of a byte position. The slots are not touched; that is what makes the header
// contradict them.
void damageHeader(const fs::path& file, const std::function<void(FileHeader&)>& damage) {
  std::string bytes = readFile(file);
  FileHeader h = headerOf(bytes);
  damage(h);
  writeFile(file, withHeader(bytes, h));
}

// The repair called in this process (under the Env a test installs), its
// output collected.
struct Captured {
  int code = -1;
  std::string out;
  std::string err;
};
// The programs started with runApart are processes of their own and would not see an Env installed
// here, so tests that inject faults or set the clock call the repair directly. Output goes through
// temporary files because repairDataFile writes to FILE streams.
Captured repairHere(const std::string& name, TrailingSlots trailing = TrailingSlots::kRefuse) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Captured c;
  c.code = repairDataFile(name, RepairChoices{trailing, false}, out, err);
  // The stream was last written to, so it has to be flushed and rewound before it can be read.
  // Closing it also deletes the temporary file, which means the lambda can be used just once for a
  // stream.
  auto text = [](std::FILE* f) {
    std::string s;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  };
  c.out = text(out);
  c.err = text(err);
  return c;
}

// The helpers put installations side by side under the current folder, so the tests rely on that
// folder being the scratch folder while they run. The names passed within one test must differ.
class RepairTest : public runtime::testing::ScratchDirTest {
 protected:
  // A demo installation of the release in a folder of the scratch folder.
  fs::path demo(const std::string& release, const std::string& name) {
    const fs::path dir = fs::current_path() / name;
    EXPECT_EQ(run(fs::current_path(), bin("hvdat") + " mkdemo " + dir.string() + " --release " +
                                          release + kDemoOptions),
              0);
    return dir;
  }
  // A copy of an installation.
  fs::path copyOf(const fs::path& from, const std::string& name) {
    // Each case works on its own copy, so damage and repair in one case cannot reach the next, and
    // the base stays available as the undamaged side of the comparison.
    const fs::path dir = fs::current_path() / name;
    fs::copy(from, dir, fs::copy_options::recursive);
    return dir;
  }
};

// One kind of damage: what it does to the header, the option given, a
// change the repair must print, and the header the repair must leave (the
// undamaged one changed where the repair's rules differ from how the demo
// was written).
struct Damage {
  const char* what;
  // Appended to the command line directly after the file name, so an option that is not empty must
  // begin with a blank.
  const char* option;
  std::function<void(FileHeader&, const DemoSlots&)> damage;
  // Returns the words to look for in the repair's output. It gets the undamaged header because
  // lengths and offsets differ by release and so cannot be written into the table as fixed
  // numbers.
  std::function<std::string(const FileHeader& undamaged, const DemoSlots&)> said;
  // Turns the undamaged header into the expected one. The whole header is then compared, so a
  // field the repair changed without need fails the case as well.
  std::function<void(FileHeader&, const DemoSlots&)> repaired;
  // This counts slots physically present, which can be more than the repaired record count: with
  // --take-trailing a deleted slot above the last live one stays in the file but outside the
  // count.
  uint32_t slotsKept;  // slots left in the file; the others are cut off
  size_t bytesCut;     // taken off the end of the file by the damage
};

// For damage that the repair undoes completely: the repaired header must equal the undamaged one
// field for field.
void nothingElse(FileHeader&, const DemoSlots&) {}

// The header a file cut to `whole` slots is repaired to.
void cutTo(FileHeader& h, const DemoSlots& s, uint32_t whole) {
  // The deleted count and deleted head are worked out again over the slots that remain. The last
  // record is kept as long as it still lies within them and moves down only when it names a slot
  // that was cut off: with 39 slots left, a last record of 40 becomes the highest live slot up to
  // 39, and one of 38 stays.
  h.recordCount = whole;
  h.deletedCount = s.deletedUpTo(whole);
  h.deletedHead = s.highestDeletedUpTo(whole);
  if (h.lastRecord > whole) h.lastRecord = s.highestLiveUpTo(whole);
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"deleted count above the record count", "",
       [](FileHeader& h, const DemoSlots&) { h.deletedCount = kRecords + 1; },
       [](const FileHeader&, const DemoSlots& s) {
         // The counter is counted again from the slots. With the demo's 3 deleted slots this reads
         // "deleted count 41 -> 3".
         return "deleted count " + u(kRecords + 1) + " -> " + u(s.deletedUpTo(s.count()));
       },
       nothingElse, kRecords, 0},
      {"deleted count equal to the record count", "",
       [](FileHeader& h, const DemoSlots&) { h.deletedCount = kRecords; },
       [](const FileHeader&, const DemoSlots& s) {
         // The boundary below the case before: 40 of 40 is not out of range, yet it would mean
         // that no live record is left. Only looking at the slots shows that it is wrong.
         return "deleted count " + u(kRecords) + " -> " + u(s.deletedUpTo(s.count()));
       },
       nothingElse, kRecords, 0},
      {"last record below the highest live slot", "",
       [](FileHeader& h, const DemoSlots&) { h.lastRecord = 5; },
       [](const FileHeader&, const DemoSlots& s) {
         // The number printed is the highest live slot, not the record count; the two differ when
         // the file ends in deleted slots.
         return "last record 5 -> " + u(s.highestLiveUpTo(s.count()));
       },
       [](FileHeader& h, const DemoSlots& s) { h.lastRecord = s.highestLiveUpTo(s.count()); },
       kRecords, 0},
      {"record count 13, the live slots after it taken in", " --take-trailing",
       [](FileHeader& h, const DemoSlots&) { h.recordCount = 13; },
       [](const FileHeader&, const DemoSlots& s) {
         return "record count 13 -> " + u(s.highestLiveUpTo(s.count()));
       },
       [](FileHeader& h, const DemoSlots& s) {
         // The highest live-looking slot ends the file: a deleted slot
         // above it stays outside.
         const uint32_t last = s.highestLiveUpTo(s.count());
         // The record count grows only to the last live slot, and the three other counters are
         // worked out over that range. If slot 40 were deleted and slot 39 live, the count would
         // become 39 while the file kept its 40 slots. No live record is lost by that, so the key
         // files still match the undamaged ones.
         h.recordCount = last;
         h.deletedCount = s.deletedUpTo(last);
         h.deletedHead = s.highestDeletedUpTo(last);
         h.lastRecord = last;
       },
       kRecords, 0},
      {"record count 13, the slots after it dropped", " --drop-trailing",
       [](FileHeader& h, const DemoSlots&) { h.recordCount = 13; },
       [](const FileHeader&, const DemoSlots&) {
         // Here the repair itself shortens the file, from 40 slots to 13, so slotsKept is 13 while
         // bytesCut, which is only what the damage takes away, stays 0.
         return std::string("the file is cut after slot 13");
       },
       [](FileHeader& h, const DemoSlots& s) {
         // Slots 14 to 40 no longer exist after the cut, so no counter may still name or count one
         // of them.
         h.recordCount = 13;
         h.deletedCount = s.deletedUpTo(13);
         h.deletedHead = s.highestDeletedUpTo(13);
         h.lastRecord = s.highestLiveUpTo(13);
       },
       13, 0},
      {"the file cut inside its last slot", "", [](FileHeader&, const DemoSlots&) {},
       [](const FileHeader& undamaged, const DemoSlots& s) {
         // The damage takes 37 bytes off the last slot while the header still claims 40 records.
         // What is left of slot 40 is the record length less 37, and the repair keeps the 39 whole
         // slots before it.
         return "the partial slot " + u(s.count()) + " (" + u(undamaged.recordLength - 37) +
                " of its " + u(undamaged.recordLength) + " bytes)";
       },
       [](FileHeader& h, const DemoSlots& s) { cutTo(h, s, s.count() - 1); }, kRecords - 1, 37},
      {"the file cut 100 bytes short, into the slot before the last", "",
       [](FileHeader&, const DemoSlots&) {},
       [](const FileHeader& undamaged, const DemoSlots& s) {
         // The 100 bytes take all of slot 40 and the rest from slot 39, so two record lengths less
         // 100 remain of slot 39. With records of 80 bytes that would be 60. The case needs a
         // record length above 50 and below 100; otherwise the cut would end in another slot or
         // exactly between two.
         return "the partial slot " + u(s.count() - 1) + " (" +
                u(2 * undamaged.recordLength - 100) + " of its " + u(undamaged.recordLength) +
                " bytes)";
       },
       [](FileHeader& h, const DemoSlots& s) { cutTo(h, s, s.count() - 2); }, kRecords - 2, 100},
      {"a record count of 2^31", "",
       [](FileHeader& h, const DemoSlots&) { h.recordCount = 0x80000000u; },
       [](const FileHeader&, const DemoSlots& s) {
         // Such a count is far more than the file could hold, and multiplied by the record length
         // it overflows 32 bits. The repair must fall back on the number of slots the file's
         // length gives, here 40.
         return "record count 2147483648 -> " + u(s.count()) + ": the file holds " + u(s.count()) +
                " slots";
       },
       nothingElse, kRecords, 0},
      {"data offset one byte past the descriptors", "",
       [](FileHeader& h, const DemoSlots&) { h.dataOffset += 1; },
       [](const FileHeader& undamaged, const DemoSlots&) {
         // Only the field moves, not the slots. A repair that believed it would read each slot one
         // byte late, so the offset has to come from where the descriptors end.
         return "data offset " + u(undamaged.dataOffset + 1) + " -> " + u(undamaged.dataOffset);
       },
       nothingElse, kRecords, 0},
      {"busy word and locked bit set", "",
       [](FileHeader& h, const DemoSlots&) {
         // Only the words about the busy word are looked for. That the locked bit is gone as well
         // follows from the comparison of the whole header with the undamaged one.
         h.busyWord = 4242;
         h.attributes |= datafile::kAttrLocked;
       },
       [](const FileHeader&, const DemoSlots&) { return std::string("busy word 4242 -> 0"); },
       nothingElse, kRecords, 0},
      {"deleted head naming a live slot", "",
       [](FileHeader& h, const DemoSlots& s) { h.deletedHead = s.lowestLive(); },
       [](const FileHeader&, const DemoSlots& s) {
         // The lowest live slot is surely not deleted, so it cannot be the head of the deleted
         // slots. The expected head is the highest deleted slot.
         return "deleted head " + u(s.lowestLive()) + " -> " + u(s.highestDeletedUpTo(s.count()));
       },
       nothingElse, kRecords, 0},
  };
  return table;
}

// Each damage, in the cemetery file of either release: the repaired file is
// the undamaged one with the header the repair's rules give and the slots it
// keeps, its key files hold the records kept, nothing is left for the
// survey to say, the backup holds the damaged files, and hvconv converts
// every live record kept.
TEST_F(RepairTest, RepairsEachDamagedHeader) {
  // One set of slots serves both releases, since the content depends only on the count and the
  // seed and not on the file layout.
  const DemoSlots slots = demoSlots();
  for (const char* release : {"2.X", "3.X"}) {
    const fs::path base = demo(release, std::string("base") + release[0]);
    const std::map<std::string, std::string> undamaged = cemeteryFiles(base);
    const std::string undamagedData = undamaged.at("CEM1.DAT");
    int number = 0;
    for (const Damage& d : damages()) {
      SCOPED_TRACE(std::string(release) + ": " + d.what);
      const fs::path dir = copyOf(base, "case" + u(++number) + release[0]);
      damageHeader(dir / "CEM1.DAT", [&](FileHeader& h) { d.damage(h, slots); });
      // The bytes come off after the header is written, and the header keeps its old counts, so
      // the case shows a file that is shorter than its header says.
      if (d.bytesCut > 0)
        fs::resize_file(dir / "CEM1.DAT", fs::file_size(dir / "CEM1.DAT") - d.bytesCut);
      // Taken after the damage and before the repair: this is exactly what the backup has to hold.
      const std::map<std::string, std::string> damaged = cemeteryFiles(dir);

      const Ran repaired = runApart(dir, bin("hvdat") + " repair CEM1.DAT" + d.option);
      ASSERT_EQ(repaired.code, 0) << repaired.out << repaired.err;
      const FileHeader before = headerOf(undamagedData);
      EXPECT_NE(repaired.out.find(d.said(before, slots)), std::string::npos) << repaired.out;

      // A failed ASSERT ends the test here, because folders[0] below needs a folder to exist.
      const std::vector<fs::path> folders = backupFolders(dir);
      ASSERT_EQ(folders.size(), 1u);
      std::set<std::string> copied;
      for (const auto& e : fs::directory_iterator(folders[0]))
        copied.insert(e.path().filename().string());
      // Equal counts together with the byte comparison by name below show that the backup holds
      // these files and no others.
      EXPECT_EQ(copied.size(), damaged.size());
      for (const auto& [name, bytes] : damaged)
        EXPECT_TRUE(readFile(folders[0] / name) == bytes) << name << " in the backup";

      FileHeader want = before;
      d.repaired(want, slots);
      const std::string data = readFile(dir / "CEM1.DAT");
      EXPECT_TRUE(headerOf(data) == want) << repaired.out;
      // The sum is made in size_t so that it cannot overflow in 32 bits. The data is compared up
      // to its own end, so leftover bytes of a partial slot, or slots that should have been
      // dropped, fail the comparison by their length alone.
      const size_t slotsEnd = want.dataOffset + size_t{d.slotsKept} * want.recordLength;
      EXPECT_TRUE(
          data.substr(datafile::kFileHeaderSize) ==
          undamagedData.substr(datafile::kFileHeaderSize, slotsEnd - datafile::kFileHeaderSize))
          << "the descriptors and slots differ from the undamaged file's";
      for (const std::string& c : contradictions(dir / "CEM1.DAT")) ADD_FAILURE() << c;

      const uint32_t live = slots.liveUpTo(d.slotsKept);
      for (const auto& [name, bytes] : undamaged) {
        // What remains after the data file and the memo file are the key files.
        if (name == "CEM1.DAT" || name == "CEM1.MEM") continue;
        const std::string key = readFile(dir / name);
        // A key file has one entry for each live record kept and none for deleted slots. After
        // --drop-trailing that is liveUpTo(13), not the demo's total.
        EXPECT_EQ(keyEntryCount(key), live) << name;
        // Byte equality can be asked only when no live record was dropped. That holds also when
        // the slots cut off were deleted ones, which is why the live counts are compared and not
        // the slot counts.
        if (live == slots.liveUpTo(slots.count())) {
          EXPECT_TRUE(key == bytes) << name << " differs from the undamaged file's";
        }
      }

      const Ran converted = runApart(dir, bin("hvconv") + " --from=" + release);
      EXPECT_EQ(converted.code, 0) << converted.out << converted.err;
      // The conversion is the last proof: it must accept the repaired file and count the same live
      // records as the key files do.
      EXPECT_NE(converted.out.find("cemetery file CEM1.DAT: " + u(live) + " records"),
                std::string::npos)
          << converted.out << converted.err;
    }
  }
}

// A file the repair leaves as it is, and makes no backup of: one with
// nothing wrong, and one with live slots after its record count when
// neither --take-trailing nor --drop-trailing says what to do with them.
TEST_F(RepairTest, LeavesAFileAloneWhenNothingIsWrongOrNoChoiceIsGiven) {
  struct Case {
    const char* what;
    std::function<void(FileHeader&)> damage;
    int code;
    std::vector<std::string> said;  // on standard output or standard error
  };
  // The exit code tells the two outcomes apart: 0 when there was nothing to do, 1 when the repair
  // stopped because it needs a choice.
  const std::vector<Case> cases = {
      {"nothing wrong", [](FileHeader&) {}, 0, {"nothing to repair"}},
      {"live slots after the record count, no choice",
       [](FileHeader& h) { h.recordCount = 13; },
       1,
       {"after slot 13 (the record count) look like live records", "--take-trailing",
        "--drop-trailing", "nothing was changed"}},
  };
  const fs::path base = demo("2.X", "base");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index worked out from the address gives each case its own folder, c0 and c1. It depends
    // on the loop taking c by reference; a copy would not lie inside the vector.
    const fs::path dir = copyOf(base, std::string("c") + u(&c - cases.data()));
    damageHeader(dir / "CEM1.DAT", c.damage);
    const auto before = cemeteryFiles(dir);
    // The name is given in lower case and without its extension, so this also checks that the
    // repair finds CEM1.DAT from it.
    const Ran r = runApart(dir, bin("hvdat") + " repair cem1");
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const std::string& s : c.said)
      EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << "\n" << r.out << r.err;
    EXPECT_TRUE(cemeteryFiles(dir) == before) << "the files were changed";
    EXPECT_TRUE(backupFolders(dir).empty());
  }
}

// --dry-run says what the repair would change, word for word what the
// repair then says, and writes nothing: no byte of the files, no backup.
TEST_F(RepairTest, ADryRunSaysWhatTheRepairDoesAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(FileHeader&)> damage;
    const char* change;
  };
  // The expected words are fixed text here, not worked out from demoSlots(): 41 is the record
  // count plus one, and 3 is the number of deleted slots that kRecords and kSeed give. The last
  // case sets two attribute bits but looks only for the words about enciphered records.
  const Case cases[] = {
      {"picture count 0 -> 1", [](FileHeader& h) { h.pictureCount = 1; },
       "picture count 1 -> 0: with it the descriptors end at the data offset"},
      {"deleted count above the record count",
       [](FileHeader& h) { h.deletedCount = h.recordCount + 1; }, "deleted count 41 -> 3"},
      {"locked and enciphered", [](FileHeader& h) { h.attributes |= 0x0005; },
       "enciphered-records attribute cleared"},
  };
  const fs::path base = demo("2.X", "base");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOf(base, std::string("d") + u(&c - cases));
    damageHeader(dir / "CEM1.DAT", c.damage);
    const auto before = cemeteryFiles(dir);
    // The dry run and the repair use the same folder one after the other. The comparison of their
    // words is fair only because the dry run left the damage in place.
    const Ran dry = runApart(dir, bin("hvdat") + " repair CEM1 --dry-run");
    EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("nothing is written with --dry-run"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("  " + std::string(c.change)), std::string::npos) << dry.out;
    EXPECT_TRUE(cemeteryFiles(dir) == before) << "the dry run changed the files";
    EXPECT_TRUE(backupFolders(dir).empty());

    const Ran real = runApart(dir, bin("hvdat") + " repair CEM1");
    EXPECT_EQ(real.code, 0) << real.out << real.err;
    // Every change the dry run named, the repair made and said.
    size_t at = dry.out.find('\n') + 1;
    // Starts after the first line of the dry run's output. The newline is part of the text looked
    // for, so a line that the repair continues with other words does not count as the same.
    for (size_t end; (end = dry.out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = dry.out.substr(at, end - at);
      // This line is exempt from the word-for-word comparison.
      if (line.rfind("  key files built again: ", 0) == 0) continue;
      EXPECT_NE(real.out.find(line + "\n"), std::string::npos) << line << "\n" << real.out;
    }
    // Shows that the damage was real: without a change here, the dry run's silence on disk would
    // prove nothing.
    EXPECT_FALSE(cemeteryFiles(dir) == before);
  }
}

// A live record's memo link that points beyond the memo file is cleared; a
// link to the memo file's last block is kept, and nothing else changes.
TEST_F(RepairTest, ClearsMemoLinksBeyondTheMemoFile) {
  const fs::path dir = demo("2.X", "memo");
  const std::string undamaged = readFile(dir / "CEM1.DAT");
  const FileHeader h = headerOf(undamaged);
  // The memo file is a header followed by blocks of one size, and blocks are numbered from 1. The
  // highest link that still lies in the file is therefore the number of blocks, and blocks + 1 is
  // the first one beyond it.
  const uint64_t memoSize = fs::file_size(dir / "CEM1.MEM");
  const uint32_t blocks =
      static_cast<uint32_t>((memoSize - datafile::kMemoHeaderSize) / datafile::kMemoBlockSize);
  // The first two live records with memo text.
  std::vector<uint32_t> withMemo;
  for (uint32_t n = 1; n <= h.recordCount && withMemo.size() < 2; ++n) {
    // A slot begins with a status byte, followed by the memo link in four bytes. The product is
    // made in size_t so that large record numbers do not overflow.
    const auto* prefix = reinterpret_cast<const uint8_t*>(undamaged.data()) + h.dataOffset +
                         size_t{n - 1} * h.recordLength;
    // Deleted slots are passed over, and so are live ones with link 0, which means the record has
    // no memo.
    if ((prefix[0] & datafile::kStatusDeleted) == 0 && decodeU32(prefix + 1) != 0)
      withMemo.push_back(n);
  }
  ASSERT_EQ(withMemo.size(), 2u);
  auto withLink = [&](std::string bytes, uint32_t n, uint32_t link) {
    encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + h.dataOffset +
                  size_t{n - 1} * h.recordLength + 1,
              link);
    return bytes;
  };
  // The two links sit on either side of the limit: the second record gets the last valid block,
  // the first record the block after it. A comparison that is off by one in either direction fails
  // one of the checks below.
  const std::string lastBlock = withLink(undamaged, withMemo[1], blocks);
  writeFile(dir / "CEM1.DAT", withLink(lastBlock, withMemo[0], blocks + 1));

  const Ran r = runApart(dir, bin("hvdat") + " repair CEM1");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("record " + u(withMemo[0]) + ": memo link " + u(blocks + 1)),
            std::string::npos)
      << r.out;
  // The colon after the number keeps record 1 from matching the text for record 12.
  EXPECT_EQ(r.out.find("record " + u(withMemo[1]) + ":"), std::string::npos) << r.out;
  // The whole file must equal the damaged one with just that link set to 0, so neither the header
  // nor another slot may have changed.
  EXPECT_TRUE(readFile(dir / "CEM1.DAT") == withLink(lastBlock, withMemo[0], 0));

  const Ran converted = runApart(dir, bin("hvconv") + " --from=2.X");
  EXPECT_EQ(converted.code, 0) << converted.out << converted.err;
  // Losing its memo link must not cost the record itself, so the count is still the full number of
  // live records.
  EXPECT_NE(converted.out.find("cemetery file CEM1.DAT: " + u(demoSlots().liveUpTo(kRecords)) +
                               " records"),
            std::string::npos)
      << converted.out;
}

// The location and remarks-name files of a database mend the same way, and
// the conversion then takes every record they keep.
TEST_F(RepairTest, RepairsTheLocationAndRemarksNameFilesToo) {
  const fs::path base = demo("2.X", "base");
  // hvconv converts an installation in place, so the undamaged run uses a copy and the base stays
  // in the 2.X layout for the cases.
  const Ran undamaged = runApart(copyOf(base, "undamaged"), bin("hvconv") + " --from=2.X");
  ASSERT_EQ(undamaged.code, 0) << undamaged.err;
  const size_t at = undamaged.out.find("  location file LOC1.DAT: ");
  ASSERT_NE(at, std::string::npos) << undamaged.out;
  // The summary line without its line end. It holds the record count of the undamaged location
  // file and serves as the expected text in both cases.
  const std::string locationLine = undamaged.out.substr(at, undamaged.out.find('\n', at) - at);
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> damage;
    const char* said;
  };
  // In the first case the count goes back to 0 because the demo's location file has no deleted
  // slots. In the second case 10 missing bytes leave a partial last slot, and the repair gives up
  // that whole slot.
  const std::vector<Case> cases = {
      {"the location file's deleted count equal to its record count", "LOC1.DAT",
       [](const fs::path& p) {
         damageHeader(p, [](FileHeader& h) { h.deletedCount = h.recordCount; });
       },
       " -> 0"},
      {"the remarks-name file cut 10 bytes short", "REM1.DAT",
       [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 10); },
       "at the end of the file is cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOf(base, std::string("c") + u(&c - cases.data()));
    c.damage(dir / c.file);
    // Shows first that the damage really keeps hvconv from converting; otherwise success after the
    // repair would say nothing.
    const Ran refused = runApart(dir, bin("hvconv") + " --from=2.X --check");
    EXPECT_EQ(refused.code, 255) << refused.out;
    const Ran repaired = runApart(dir, bin("hvdat") + " repair " + c.file);
    ASSERT_EQ(repaired.code, 0) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find(c.said), std::string::npos) << repaired.out;
    for (const std::string& finding : contradictions(dir / c.file)) ADD_FAILURE() << finding;
    datafile::SlotSurvey survey;
    // Surveyed after the repair and before the conversion, which rewrites the file. The count has
    // to be read from the file because the cut may have cost a live record, so the demo's number
    // cannot be relied on.
    ASSERT_EQ(datafile::surveyFile((dir / "REM1.DAT").string(), &survey), 0);
    const Ran converted = runApart(dir, bin("hvconv") + " --from=2.X");
    EXPECT_EQ(converted.code, 0) << converted.out << converted.err;
    // Expected in the remarks-name case too: repairing one file of the database must leave the
    // records of the other alone.
    EXPECT_NE(converted.out.find(locationLine + "\n"), std::string::npos) << converted.out;
    EXPECT_NE(
        converted.out.find("  remarks-name file REM1.DAT: " + u(survey.liveSlots) + " records\n"),
        std::string::npos)
        << converted.out;
  }
}

// Memo chains that hvconv cannot read through, or that come back on
// themselves: the records lose their memo links and keep everything else,
// nothing is left for verify to find, and hvconv converts every record.
TEST_F(RepairTest, ClearsMemoChainsThatLeaveTheFileOrComeBack) {
  const fs::path base = demo("2.X", "base");
  const std::string data = readFile(base / "CEM1.DAT");
  const std::string memo = readFile(base / "CEM1.MEM");
  const FileHeader h = headerOf(data);
  const uint32_t blocks =
      static_cast<uint32_t>((memo.size() - datafile::kMemoHeaderSize) / datafile::kMemoBlockSize);
  // The pointer leads into the string passed in, so that string must outlive its use; a temporary
  // would leave it dangling.
  auto prefixOf = [&](const std::string& bytes, uint32_t n) {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + h.dataOffset +
           size_t{n - 1} * h.recordLength;
  };
  // A block begins with the number of the next block of its chain, and 0 ends the chain. It reads
  // from the undamaged memo and does not check b, so callers must pass a number from 1 to blocks.
  auto blockLink = [&](uint32_t b) {
    return decodeU32(reinterpret_cast<const uint8_t*>(memo.data()) + datafile::kMemoHeaderSize +
                     size_t{b - 1} * datafile::kMemoBlockSize);
  };
  // The first live record whose memo takes two blocks.
  uint32_t record = 0, first = 0;
  // Stops at the first live record whose first block has a next one. Its chain may be longer than
  // two blocks; the cases below need just a first and a second.
  for (uint32_t n = 1; n <= h.recordCount && record == 0; ++n) {
    const uint8_t* p = prefixOf(data, n);
    if ((p[0] & datafile::kStatusDeleted) == 0 && decodeU32(p + 1) != 0 &&
        blockLink(decodeU32(p + 1)) != 0) {
      record = n;
      first = decodeU32(p + 1);
    }
  }
  ASSERT_NE(record, 0u);
  const uint32_t second = blockLink(first);
  // Changes one link in a copy, so the cases do not build on each other's damage and blockLink
  // goes on reading the undamaged chain.
  auto withBlockLink = [&](uint32_t b, uint32_t link) {
    std::string m = memo;
    encodeU32(reinterpret_cast<uint8_t*>(m.data()) + datafile::kMemoHeaderSize +
                  size_t{b - 1} * datafile::kMemoBlockSize,
              link);
    return m;
  };
  struct Case {
    const char* what;
    std::string data, memo;
    std::vector<std::string> said;  // one change per record that loses its memo
  };
  // 0x7FFFFFFF is 2147483647, the largest value of a signed 32-bit number. Multiplied by the block
  // size it overflows 32 bits, so the limit has to be checked before any position in the file is
  // worked out from the link.
  std::string farLink = data;
  encodeU32(reinterpret_cast<uint8_t*>(farLink.data()) + h.dataOffset +
                size_t{record - 1} * h.recordLength + 1,
            0x7FFFFFFF);
  // Cut in half: every record whose chain reaches past the cut loses it.
  const std::string half = memo.substr(0, memo.size() / 2);
  // Only whole blocks count; one that the cut runs through is lost. A memo file of 10 blocks has
  // 2566 bytes, its half has 1283, and (1283 - 6) / 256 gives 4 blocks. The 6 and 256 must equal
  // kMemoHeaderSize and kMemoBlockSize.
  const uint32_t halfBlocks = static_cast<uint32_t>((half.size() - 6) / 256);
  std::vector<std::string> cutOff;
  // Works out independently of the repair which records must lose their memos. The chain is
  // followed in the undamaged memo for as long as its blocks lie in the half that is left. Ending
  // at 0 means the memo is complete; ending at another number means the chain crosses the cut.
  for (uint32_t n = 1; n <= h.recordCount; ++n) {
    const uint8_t* p = prefixOf(data, n);
    if ((p[0] & datafile::kStatusDeleted) != 0 || decodeU32(p + 1) == 0) continue;
    uint32_t b = decodeU32(p + 1);
    while (b != 0 && b <= halfBlocks) b = blockLink(b);
    if (b != 0) cutOff.push_back("record " + u(n) + ": memo link " + u(decodeU32(p + 1)));
  }
  // Without a record that loses its memo, the case of the cut file would pass with nothing tested.
  ASSERT_FALSE(cutOff.empty());
  // The cases go from the link in the record to links inside the chain. A second block of blocks +
  // 9 is found only by following the chain. In the last case the chain runs first, second, first,
  // so a reader that does not remember where it has been would never end.
  const std::vector<Case> cases = {
      {"a memo link of 0x7FFFFFFF",
       farLink,
       memo,
       {"record " + u(record) + ": memo link 2147483647 lies beyond the memo file (" + u(blocks) +
        " blocks) and is cleared"}},
      {"the memo file cut to half its length", data, half, cutOff},
      {"a second block beyond the file",
       data,
       withBlockLink(first, blocks + 9),
       {"record " + u(record) + ": memo link " + u(first) +
        ": its memo chain leaves the memo file at block " + u(blocks + 9) + " (" + u(blocks) +
        " blocks); the link is cleared"}},
      {"a chain that comes back to its first block",
       data,
       withBlockLink(second, first),
       {"record " + u(record) + ": memo link " + u(first) +
        ": its memo chain comes back to block " + u(first) + "; the link is cleared"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOf(base, std::string("c") + u(&c - cases.data()));
    writeFile(dir / "CEM1.DAT", c.data);
    writeFile(dir / "CEM1.MEM", c.memo);
    const Ran repaired = runApart(dir, bin("hvdat") + " repair CEM1");
    ASSERT_EQ(repaired.code, 0) << repaired.out << repaired.err;
    size_t lost = 0;
    // Counts the changes the repair reports. Together with the search for the expected lines, this
    // shows that no further record lost its memo.
    for (size_t at = 0; (at = repaired.out.find(": memo link ", at)) != std::string::npos; ++at)
      ++lost;
    EXPECT_EQ(lost, c.said.size()) << repaired.out;
    for (const std::string& line : c.said)
      EXPECT_NE(repaired.out.find("  " + line), std::string::npos) << line << "\n" << repaired.out;
    // Only the links named changed.
    const std::string after = readFile(dir / "CEM1.DAT");
    // The slots of both strings are read through pointers below, so a file of another length has
    // to end the test here.
    ASSERT_EQ(after.size(), c.data.size());
    // Goes over deleted slots as well. A link may become 0 only where the output names the record;
    // elsewhere it must be what it was, and the bytes from 5 on, after status and link, must be
    // the same in either case.
    for (uint32_t n = 1; n <= h.recordCount; ++n) {
      const uint8_t* was = prefixOf(c.data, n);
      const uint8_t* now = prefixOf(after, n);
      const bool named =
          repaired.out.find("  record " + u(n) + ": memo link ") != std::string::npos;
      EXPECT_EQ(decodeU32(now + 1), named ? 0u : decodeU32(was + 1)) << "record " << n;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(now) + 5, h.recordLength - 5),
                std::string(reinterpret_cast<const char*>(was) + 5, h.recordLength - 5));
    }
    // Everything before the data offset is the header and the descriptors. Clearing a memo link
    // changes none of the counters, so this part must be identical.
    EXPECT_EQ(after.substr(0, h.dataOffset), c.data.substr(0, h.dataOffset))
        << "the header changed";
    const Ran verified = runApart(dir, bin("hvdat") + " verify CEM1");
    EXPECT_EQ(verified.code, 0) << verified.out;
    const Ran converted = runApart(dir, bin("hvconv") + " --from=2.X");
    EXPECT_EQ(converted.code, 0) << converted.out << converted.err;
    EXPECT_NE(converted.out.find("cemetery file CEM1.DAT: " + u(demoSlots().liveUpTo(kRecords)) +
                                 " records"),
              std::string::npos)
        << converted.out << converted.err;
  }
}

// Passes every call to the real Env, but changes the first byte that is
// written into a file of a backup folder.
class CorruptingBackupCopies final : public platform::EnvWrapper {
 public:
  CorruptingBackupCopies() : EnvWrapper(platform::posixEnv()) {}

  int create(const std::string& path, platform::FileHandle* out) override {
    const int rc = EnvWrapper::create(path, out);
    // Remembers the handle, because write() gets no path. A create that failed has no handle worth
    // keeping.
    if (rc == 0 && path.find("/hvdat-backup-") != std::string::npos) copies_.insert(*out);
    return rc;
  }
  int write(platform::FileHandle h, uint64_t offset, const void* buf, size_t n,
            size_t* written) override {
    // Only the start of the file is changed, and never an empty write, which has no first byte.
    if (copies_.count(h) == 0 || offset != 0 || n == 0)
      return EnvWrapper::write(h, offset, buf, n, written);
    std::string changed(static_cast<const char*>(buf), n);
    // XOR with a value other than 0 changes the byte whatever it was; 0x00 becomes 0x5A. The
    // length and the result of the write stay right, so only comparing the copy with the original
    // can find the difference.
    changed[0] = static_cast<char>(changed[0] ^ 0x5A);
    return EnvWrapper::write(h, offset, changed.data(), n, written);
  }
  int close(platform::FileHandle h) override {
    // A handle value may be given out again after the close. Left in the set, it would have the
    // next file with that value damaged too.
    copies_.erase(h);
    return EnvWrapper::close(h);
  }

 private:
  std::set<platform::FileHandle> copies_;
};

// A backup that cannot be made whole stops the repair before anything is
// changed, and the copies it made are removed again.
TEST_F(RepairTest, ABackupThatFailsChangesNothing) {
  const fs::path base = demo("2.X", "base");
  CorruptingBackupCopies corrupting;
  // The other way for a backup to fail: here the write itself reports the error, while the
  // corrupting Env lets it succeed with wrong content.
  platform::FaultEnv diskFull(platform::posixEnv());
  // Planning only reads: the first write is the first copy's.
  diskFull.failAt(platform::CallKind::Write, 1, platform::kDiskFull);
  struct Case {
    const char* what;
    platform::Env* env;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a copy that differs from its original", &corrupting, "differs from the original"},
      {"a copy cut short by a full disk", &diskFull, "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOf(base, std::string("c") + u(&c - cases.data()));
    // The file needs something to repair, because a file with nothing wrong gets no backup and the
    // failure would never be reached.
    damageHeader(dir / "CEM1.DAT", [](FileHeader& h) { h.deletedCount = kRecords + 1; });
    const auto before = cemeteryFiles(dir);
    Captured r;
    {
      // The failing Env is installed only around the repair. When the scope ends it is taken out
      // again, and the checks below read the files without it.
      platform::ScopedEnv use(*c.env);
      r = repairHere((dir / "CEM1.DAT").string());
    }
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    // The order is what counts: the backup must be complete and compared before the first byte of
    // the header or a key file is written.
    EXPECT_TRUE(cemeteryFiles(dir) == before) << "the files were changed";
    EXPECT_TRUE(backupFolders(dir).empty()) << "the failed backup was left behind";
  }
}

// Passes every call to the real Env, but meets a full disk in one key file
// of the data file's folder (not in a backup folder's copy of it): its
// create is refused, or every write to it is cut short.
class FullDiskInKeyFile final : public platform::EnvWrapper {
 public:
  // The slash put before the name ties the match to a whole file name, so CEM1.K02 does not match
  // XCEM1.K02.
  FullDiskInKeyFile(std::string name, bool atCreate)
      : EnvWrapper(platform::posixEnv()), name_("/" + std::move(name)), atCreate_(atCreate) {}

  int create(const std::string& path, platform::FileHandle* out) override {
    // The length is tested first because the subtraction is unsigned and would wrap for a shorter
    // path. A bare file name without a folder before it does not match.
    const bool hit = path.size() > name_.size() &&
                     path.compare(path.size() - name_.size(), name_.size(), name_) == 0 &&
                     path.find("/hvdat-backup-") == std::string::npos;
    // Behaves like a refused create: no handle is handed out, and the disk-full error is both
    // recorded and returned.
    if (hit && atCreate_) {
      *out = platform::kNoHandle;
      platform::recordSystemError(platform::kDiskFull);
      return platform::kDiskFull;
    }
    const int rc = EnvWrapper::create(path, out);
    // In the other mode the create succeeds and the handle is marked, so the trouble begins only
    // with the first write.
    if (rc == 0 && hit) full_.insert(*out);
    return rc;
  }
  int write(platform::FileHandle h, uint64_t offset, const void* buf, size_t n,
            size_t* written) override {
    if (full_.count(h) == 0) return EnvWrapper::write(h, offset, buf, n, written);
    *written = 0;  // a full disk shows as a short write
    // The call returns no error although nothing was written. The caller can notice this only by
    // comparing *written with n, and finds the cause in the recorded system error.
    platform::recordSystemError(platform::kDiskFull);
    return platform::kNoError;
  }
  int close(platform::FileHandle h) override {
    // Forgets the handle before it is closed, so a later file that gets the same value is written
    // normally.
    full_.erase(h);
    return EnvWrapper::close(h);
  }

 private:
  std::string name_;
  bool atCreate_;
  std::set<platform::FileHandle> full_;
};

// Key building that fails (after the header is written and the backup is
// made) is reported by hvdat in its own words, with what the engine says
// of the failure, and the repair ends with exit code 1 naming the backup.
TEST_F(RepairTest, AKeyBuildThatFailsIsReported) {
  const fs::path base = demo("2.X", "base");
  struct Case {
    const char* what;
    bool atCreate;
  };
  const Case cases[] = {{"the key file's create refused", true},
                        {"the key file's writes cut short", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOf(base, std::string("k") + u(&c - cases));
    damageHeader(dir / "CEM1.DAT", [](FileHeader& h) { h.deletedCount = kRecords + 1; });
    // Kept from before the repair, because the header in the installation is already rewritten
    // when the key build fails.
    const std::string damaged = readFile(dir / "CEM1.DAT");
    FullDiskInKeyFile full("CEM1.K02", c.atCreate);
    // The repair runs inside the test process, so a change of folder that is not undone on the
    // failing path would stay in force for the cases that follow.
    const fs::path started = fs::current_path();
    Captured r;
    {
      platform::ScopedEnv use(full);
      r = repairHere((dir / "CEM1.DAT").string());
    }
    EXPECT_EQ(fs::current_path(), started) << "the build left hvdat in another folder";
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // rfind with position 0 finds the text only at the very start. The expected text stops at
    // "ERROR CODE:", so the number that follows is left open for the two kinds of failure.
    EXPECT_EQ(first.rfind("hvdat repair: " + (dir / "CEM1.DAT").string() +
                              ": building the key files: ERROR IN BUILD: ERROR CODE:",
                          0),
              0u)
        << r.err;
    EXPECT_NE(first.find("the disk is full (or a file reached the size limit) while " +
                         (dir / "CEM1.K02").string() + " was written"),
              std::string::npos)
        << r.err;
    // The header repair stands although the command ends with code 1, and the message must tell
    // the operator so.
    EXPECT_NE(r.err.find("building the key files failed (the header is repaired); "),
              std::string::npos)
        << r.err;
    // The line that reports success must not appear after a build that failed.
    EXPECT_EQ(r.out.find("key files built:"), std::string::npos) << r.out;
    const std::vector<fs::path> backups = backupFolders(dir);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(r.err.find(backups[0].string() + "/ holds the files as they were"),
              std::string::npos)
        << r.err;
    // The backup is now the only place that still has the damaged header, so it must hold those
    // bytes exactly.
    EXPECT_TRUE(readFile(backups[0] / "CEM1.DAT") == damaged);
  }
}

// The backup goes into a new folder: a folder of the same name that holds
// anything is passed over for the next suffix and left as it was.
TEST_F(RepairTest, TheBackupNeverGoesIntoAFolderInUse) {
  const fs::path dir = demo("2.X", "inst");
  damageHeader(dir / "CEM1.DAT", [](FileHeader& h) { h.lastRecord = 5; });
  const auto damaged = cemeteryFiles(dir);
  // Nothing is made to fail here; the FaultEnv only supplies a fixed clock. The folder name is
  // built from the time, so the test must know the time to occupy the name first.
  platform::FaultEnv clock(platform::posixEnv());
  platform::LocalTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 2;
  clock.setClock(t);
  // The name for 2024-03-07 09:05:02, with month, day and hour filled up to two digits.
  const fs::path taken = dir / "hvdat-backup-20240307-090502";
  fs::create_directory(taken);
  // The folder must hold something to count as in use, and the file has the name of one the backup
  // would write, so going into it would overwrite this text.
  writeFile(taken / "CEM1.DAT", "an older backup");

  Captured r;
  {
    platform::ScopedEnv use(clock);
    r = repairHere((dir / "cem1").string());
  }
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The first suffix tried is 2, so the second folder of the same second ends in "-2".
  const fs::path chosen = dir / "hvdat-backup-20240307-090502-2";
  // The slash ends the name, so a folder ending in "-20" would not pass for this one.
  EXPECT_NE(r.out.find(chosen.string() + "/"), std::string::npos) << r.out;
  for (const auto& [name, bytes] : damaged) EXPECT_TRUE(readFile(chosen / name) == bytes) << name;
  EXPECT_TRUE(readFile(taken / "CEM1.DAT") == "an older backup") << "the older backup was changed";
  // One entry means that nothing was added beside the old file, not even a key file.
  EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);
}

// Command lines the repair must not act on, and its help.
TEST_F(RepairTest, CommandLine) {
  const fs::path dir = demo("2.X", "inst");
  // The damage gives the repair something to do, so a command line that was wrongly accepted would
  // show as a changed file or a backup folder.
  damageHeader(dir / "CEM1.DAT", [](FileHeader& h) { h.deletedCount = kRecords + 1; });
  const auto damaged = cemeteryFiles(dir);
  struct Case {
    const char* arguments;
    int code;
    const char* said;
  };
  // The exit codes keep apart a command line that cannot be understood (2), a file that is not
  // there (1) and a request for help (0).
  const std::vector<Case> cases = {
      {"repair", 2,
       "hvdat repair: FILE is missing: the data file to repair\ntry 'hvdat repair --help'\n"},
      {"repair CEM1 --take-trailing --drop-trailing", 2, "not both"},
      {"repair CEM1 --fix", 2, "unknown option --fix"},
      {"repair CEM1 CEM2", 2, "more than one file"},
      {"repair NOSUCH", 1, "no such data file"},
      {"repair --help", 0, "--drop-trailing"},
      {"--help", 0, "repair FILE [--take-trailing|--drop-trailing]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = runApart(dir, bin("hvdat") + " " + c.arguments);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // Both outputs are searched together because the table does not say which one carries the
    // text.
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(cemeteryFiles(dir) == damaged) << "the files were changed";
    EXPECT_TRUE(backupFolders(dir).empty());
  }
}

}  // namespace
}  // namespace hv::tools
