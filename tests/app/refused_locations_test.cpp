// The location records the conversion refuses as duplicates are kept whole
// in a file beside the new location file (LOC1.DUP beside LOC1.DAT): what it
// holds, that hvdat reads it, that a run finishing an interrupted one still
// reports it, and that a file already under its name is replaced only when
// nothing of it can be lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/journal.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/platform/lock_holder.h"
#include "tests/tools/tool_runs.h"

namespace hv::fixtures {
namespace {

// The layout of the file of refused records, spelled out here on its own.
const Layout& refusedLayout() {
  // clang-format off
  static const Layout l{"DUP", 0x00A0, "", 0, 767,
                        {{"CEMT_NAME", STRING, 0, 30},     {"CEMT_ID_NUM", LONG, 30, 4},
                         {"LAST_ADD", LONG, 34, 4},        {"OLD_RECORD", LONG, 38, 4},
                         {"COLLIDED_ON", STRING, 42, 17},  {"ID_KEY_REC", LONG, 59, 4},
                         {"NAME_KEY_REC", LONG, 63, 4},    {"MEMO", STRING, 67, 700}},
                        {}};
  // clang-format on
  return l;
}

struct Refused {
  std::string name;
  int32_t id, lastAdd, oldRecord;
  std::string collidedOn;
  int32_t sameId, sameName;
  std::string memo;
};

void expectRefused(const std::string& path, const std::vector<Refused>& expected) {
  SCOPED_TRACE(path);
  const Layout& l = refusedLayout();
  const DataFile f = readDataFile(path);
  EXPECT_EQ(f.signature, 0x3343);
  EXPECT_EQ(f.keyCount, 0);
  EXPECT_EQ(f.recordLength, 772);
  EXPECT_EQ(f.prefix, "DUP");
  EXPECT_EQ(f.deletedCount, 0u);
  ASSERT_EQ(f.slots.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("kept record " + std::to_string(i + 1));
    const std::vector<uint8_t>& d = f.slots[i].data;
    const Refused& e = expected[i];
    EXPECT_EQ(text(l, d, "CEMT_NAME"), padded(e.name, 30));
    EXPECT_EQ(number(l, d, "CEMT_ID_NUM"), e.id);
    EXPECT_EQ(number(l, d, "LAST_ADD"), e.lastAdd);
    EXPECT_EQ(number(l, d, "OLD_RECORD"), e.oldRecord);
    EXPECT_EQ(text(l, d, "COLLIDED_ON"), padded(e.collidedOn, 17));
    EXPECT_EQ(number(l, d, "ID_KEY_REC"), e.sameId);
    EXPECT_EQ(number(l, d, "NAME_KEY_REC"), e.sameName);
    EXPECT_EQ(text(l, d, "MEMO"), padded(e.memo, 700));
  }
}

// The three records of the fixtures' LOC1 that collide: with Oak Hill (the
// new file's record 1) on the upper-cased name and on the id, and with the
// blank name of record 4.
std::vector<Refused> refusedOfLoc1() {
  return {{"OAK HILL", 13, 1, 3, "NAME_KEY", 0, 1, "refused for its name"},
          {"Pine Rest", 12, 2, 4, "ID_KEY", 1, 0, "refused for its id"},
          {"", 31, 0, 8, "NAME_KEY", 0, 4, "refused for its blank name"}};
}

// The 2.X fixture whose LOC3 also holds a record colliding on both keys.
void write2xWithBothKeys(const std::string& dir) {
  write2xInstallation(dir);
  writeDataFile(dir, "LOC3", locationOld(),
                {place("Elm Grove", 12, 1), place("Potter's Field", 0, 0),
                 place("elm grove", 12, 5, memoOf(300, 'q'))});
}

TEST(RefusedLocations, AreKeptWholeBesideTheNewLocationFileWhichStaysAsItWas) {
  testfiles::ScratchDirectory dir;
  write2xWithBothKeys(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  location file LOC1.DAT: 4 records, 3 refused as duplicates, kept in "
                       "LOC1.DUP\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  location file LOC3.DAT: 2 records, 1 refused as duplicate, kept in "
                       "LOC3.DUP\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(readText(dir.file("HVCONV.LOG")).find("refused as duplicates, kept in LOC1.DUP"),
            std::string::npos);

  expectRefused(dir.file("LOC1.DUP"), refusedOfLoc1());
  expectRefused(dir.file("LOC3.DUP"),
                {{"elm grove", 12, 5, 3, "ID_KEY NAME_KEY", 1, 1, memoOf(300, 'q')}});
  // The new location files hold what they always held.
  expectPlaces(dir.path(), "LOC1",
               {{"Oak Hill", 12, 7, memoOf(700, 'a')},
                {"Unplaced", 0, 0, memoOf(253, 'k')},
                {"Cedar", 20, 3, memoOf(252, 'p')},
                {"", 30, 0, ""}});
  expectPlaces(dir.path(), "LOC3", {{"Elm Grove", 12, 1, ""}, {"Potter's Field", 0, 0, ""}});
  // No memo or key file of its own: LOC1.MEM is the new location file's.
  for (const char* name : {"LOC1.K01", "LOC3.K01"}) EXPECT_TRUE(dir.exists(name)) << name;

  // hvdat reads it as any data file, memo text and all.
  using tools::testing::bin;
  using tools::testing::runApart;
  const tools::testing::Ran dumped =
      runApart(dir.path(), bin("hvdat") + " dump LOC1.DUP --format csv");
  EXPECT_EQ(dumped.code, 0) << dumped.err;
  EXPECT_EQ(dumped.out,
            "CEMT_NAME,CEMT_ID_NUM,LAST_ADD,OLD_RECORD,COLLIDED_ON,ID_KEY_REC,NAME_KEY_REC,MEMO\r\n"
            "OAK HILL,13,1,3,NAME_KEY,0,1,refused for its name\r\n"
            "Pine Rest,12,2,4,ID_KEY,1,0,refused for its id\r\n"
            ",31,0,8,NAME_KEY,0,4,refused for its blank name\r\n");
  const tools::testing::Ran verified = runApart(dir.path(), bin("hvdat") + " verify LOC1.DUP");
  EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("no findings"), std::string::npos) << verified.out;
}

TEST(RefusedLocations, ALocationFileWithoutDuplicatesGetsNoSuchFile) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(dir.exists("LOC3.DUP"));
  EXPECT_NE(r.out.find("  location file LOC3.DAT: 2 records\n"), std::string::npos) << r.out;
}

// A run stopped while the location file of the first database is filled,
// and at later steps of that database, then run again: the summary of the run that finishes
// it names the refused records and their file, and the files equal those of
// a run never stopped.
TEST(RefusedLocations, ARunFinishingAnInterruptedOneReportsThemFromTheJournal) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  for (app::JournalStep step :
       {app::JournalStep::kLocationFill, app::JournalStep::kCemeteryFill, app::JournalStep::kBuild}) {
    SCOPED_TRACE("stopped at step " + std::to_string(static_cast<int>(step)));
    const auto stopped = interruptedAt(write2xInstallation, "--from=2.X", step, "  cem1      ");
    ASSERT_TRUE(stopped) << "no create call stopped the run there";
    const RunResult r = runHvconv(stopped->path(), {"--from=2.X"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("database 1: First Board (interrupted run finished)\n"
                         "  location file LOC1.DAT: 4 records, 3 refused as duplicates, kept in "
                         "LOC1.DUP\n"),
              std::string::npos)
        << r.out;
    expectSameFiles(result(stopped->path()), ref.files);
  }
}

// A fill cut off while it made the file of refused records leaves it
// without a whole header: the fill begun again makes it anew.
TEST(RefusedLocations, AFileCutOffAtItsMakingIsMadeAgainByTheFillBegunAgain) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  const auto stopped =
      interruptedAt(write2xInstallation, "--from=2.X", app::JournalStep::kLocationFill, "  cem1      ");
  ASSERT_TRUE(stopped);
  std::vector<uint8_t> cut = ref.files.at("LOC1.DUP");
  cut.resize(40);
  testfiles::writeFileBytes(stopped->file("LOC1.DUP"), cut);
  const RunResult r = runHvconv(stopped->path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectSameFiles(result(stopped->path()), ref.files);
}

// Once LOC_TMP is being erased, the file of refused records holds their
// only other copy: a run finishing that step without it stops, and LOC_TMP
// stays.
TEST(RefusedLocations, TheEraseOfLocTmpWaitsForTheFileThatKeepsThem) {
  std::unique_ptr<testfiles::ScratchDirectory> dir;
  for (uint64_t n = 1; n < 40 && !dir; ++n) {
    auto candidate = std::make_unique<testfiles::ScratchDirectory>();
    write2xInstallation(candidate->path());
    const RunResult stopped = runHvconv(candidate->path(), {"--from=2.X"}, [n](platform::FaultEnv& e) {
      e.stopAt(platform::CallKind::Remove, n);
    });
    if (stopped.exitCode != platform::FaultEnv::kStopExitCode) break;
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(candidate->path());
    app::JournalEntry entry;
    const bool erasing = app::readJournal(&entry) && entry.step == app::JournalStep::kLocationErase;
    std::filesystem::current_path(previous);
    if (erasing && candidate->exists("LOC_TMP.DAT")) dir = std::move(candidate);
  }
  ASSERT_TRUE(dir) << "no remove call stopped the run while LOC_TMP was erased";
  ASSERT_TRUE(dir->exists("LOC1.DUP"));
  std::filesystem::remove(dir->file("LOC1.DUP"));
  const RunResult r = runHvconv(dir->path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("LOC1.DUP is missing"), std::string::npos) << r.err;
  EXPECT_TRUE(dir->exists("LOC_TMP.DAT"));
}

// What stands under the name before the run: replaced only when it is a
// file of refused records holding nothing but records of the old location
// file (an earlier conversion of the same records left it); anything else
// refuses the run, the check as well, before anything moves.
TEST(RefusedLocations, AFileUnderTheNameIsReplacedOnlyWhenNothingOfItCanBeLost) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  ASSERT_TRUE(ref.files.count("LOC1.DUP"));
  std::vector<uint8_t> stranger = ref.files.at("LOC1.DUP");
  // The first kept record's name, changed: a record LOC1 does not hold.
  const uint32_t dataOffset = testfiles::u32At(stranger, 21);
  stranger[dataOffset + 5] = 'X';

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* words;  // "" when the run converts
  };
  const std::vector<Case> cases = {
      {"the file an earlier conversion left", ref.files.at("LOC1.DUP"), ""},
      {"a text file", {'n', 'o', 't', 'e', 's', '\n'},
       "hvconv: LOC1.DUP is not a file of refused location records, and the conversion keeps "
       "the location records of LOC1.DAT that it refuses as duplicates under that name; nothing "
       "of its database was changed\n"
       "hvconv: move LOC1.DUP out of the directory, then run hvconv again\n"},
      {"a file of refused records with another record", stranger,
       "hvconv: LOC1.DUP holds 1 location record that LOC1.DAT does not, and the conversion "
       "keeps the location records of LOC1.DAT that it refuses as duplicates under that name; "
       "nothing of its database was changed\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    testfiles::writeFileBytes(dir.file("LOC1.DUP"), c.bytes);
    const Files before = snapshot(dir.path());
    const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"});
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
    if (*c.words == '\0') {
      EXPECT_EQ(check.exitCode, 0) << check.out;
      ASSERT_EQ(r.exitCode, 0) << r.err;
      expectSameFiles(result(dir.path()), ref.files);
      continue;
    }
    EXPECT_EQ(check.exitCode, 255) << check.out;
    EXPECT_NE(check.out.find("not convertible"), std::string::npos) << check.out;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    Files after = result(dir.path());
    after.erase("HVCONV.LOG");
    expectSameFiles(after, before);
    // hvdat verify of the folder names a file that is no file of refused
    // records with the same way out.
    if (std::string(c.what) == "a text file") {
      const tools::testing::Ran verified =
          tools::testing::runApart(dir.path(), tools::testing::bin("hvdat") + " verify .");
      EXPECT_EQ(verified.code, 1) << verified.out << verified.err;
      EXPECT_NE(verified.out.find("LOC1.DUP: is not a file of refused location records, and "
                                  "hvconv keeps under this name the location records of LOC1.DAT "
                                  "that it refuses as duplicates; move it out of the directory"),
                std::string::npos)
          << verified.out;
    }
  }
}

// The file an earlier conversion left is replaced only when no other
// program holds it: a reader's read lock refuses the run before anything
// moves, as any file the run makes anew.
TEST(RefusedLocations, AFileToBeReplacedThatAnotherProgramReadsRefusesTheRun) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  testfiles::writeFileBytes(dir.file("LOC1.DUP"), ref.files.at("LOC1.DUP"));
  const Files before = snapshot(dir.path());
  {
    testing_support::LockHolder reader(dir.file("LOC1.DUP"), testing_support::LockKind::kRecordRead);
    ASSERT_TRUE(reader.holding());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find("LOC1.DUP is in use by another program"), std::string::npos) << r.err;
    Files after = result(dir.path());
    after.erase("HVCONV.LOG");
    expectSameFiles(after, before);
  }
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectSameFiles(result(dir.path()), ref.files);
}

}  // namespace
}  // namespace hv::fixtures
