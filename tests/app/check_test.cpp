// --check: every file of every database is checked as the conversion would
// open it and the report says what would be converted; not a byte of the
// directory changes, whatever the check finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/journal.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// The expected blocks are compared as exact text, spaces included, and shared by several tests. A
// change of wording in the report, or of the records that write2xInstallation writes, has to be
// followed here. LOC1.DUP is named because this file has 3 refused duplicates; kDatabase3, with 0
// refused, ends its location line at the count.
const char kDatabase1[] =
    "database 1: First Board\n"
    "  location file LOC1.DAT: 7 records, 2 deleted slots, 3 refused as duplicates, to be kept in "
    "LOC1.DUP\n"
    "  cemetery file CEM1.DAT: 8 records, 2 deleted slots\n"
    "  remarks-name file REM1.DAT: 6 records, 2 deleted slots\n"
    "  convertible\n";
// The second database shares LOC1.DAT with the first, so its location line refers to database 1
// and gives no counts. The block therefore fits just those reports in which database 1 comes first
// and its LOC1.DAT is found convertible.
const char kDatabase2[] =
    "database 2: Second Board\n"
    "  location file LOC1.DAT: converted with database 1\n"
    "  cemetery file CEM2.DAT: 3 records, 0 deleted slots\n"
    "  remarks-name file REM2.DAT: 0 records, 0 deleted slots\n"
    "  convertible\n";
const char kDatabase3[] =
    "database 3: Third Board\n"
    "  location file LOC3.DAT: 2 records, 0 deleted slots, 0 refused as duplicates\n"
    "  cemetery file CEM3.DAT: 2 records, 0 deleted slots\n"
    "  remarks-name file REM3.DAT: 1 record, 0 deleted slots\n"
    "  convertible\n";

// The undamaged case: the whole output is compared, from the release line to the total, so an
// extra, missing or reordered line fails the test too.
TEST(Check, ReportsWhatTheConversionWouldDoAndChangesNothing) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  // Taken before the check runs, since the comparison at the end needs the directory as the check
  // found it.
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--check"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string("hvconv --check: release 2.X\n") + kDatabase1 + kDatabase2 +
                       kDatabase3 + "hvconv --check: 3 of 3 databases convertible\n");
  expectSameFiles(snapshot(dir.path()), before);
}

TEST(Check, ReportsWhatCannotBeConvertedAndChangesNothing) {
  // The expected report is a function of the directory because the failure lines give the full
  // path of the file, which is known only once the scratch directory exists.
  struct Case {
    const char* what;
    const char* from;
    std::function<void(const std::string& dir)> damage;
    std::function<std::string(const testfiles::ScratchDirectory& dir)> report;
  };
  const std::vector<Case> cases = {
      {"wrong release", "--from=3.X", [](const std::string&) {},
       [](const testfiles::ScratchDirectory& d) {
         // The files are of release 2.X and the check is told 3.X, so no damage is needed. Every
         // database fails, and each gets its own failure with the advice to choose 2.X.
         std::string out = "hvconv --check: release 3.X\n";
         const char* titles[] = {"First Board", "Second Board", "Third Board"};
         // Databases are numbered from 1 and the titles from 0: i = 2 gives "database 2",
         // titles[1], which is "Second Board", and CEM2.DAT.
         for (int i = 1; i <= 3; ++i)
           out += "database " + std::to_string(i) + ": " + titles[i - 1] +
                  "\n  not convertible: " + d.file("CEM" + std::to_string(i) + ".DAT") +
                  ": ERROR CODE:47 INVALID RECORD DECLARATION\n" + "    CEM" + std::to_string(i) +
                  ".DAT holds the records of release 2.X, not of 3.X as chosen; "
                  "nothing was changed\n    run hvconv again and choose 2.X (hvconv --from=2.X)\n";
         return out + "hvconv --check: 0 of 3 databases convertible\n";
       }},
      {"missing file", "--from=2.X",
       [](const std::string& d) { std::filesystem::remove(d + "/CEM2.DAT"); },
       [](const testfiles::ScratchDirectory& d) {
         // Just the second database names CEM2.DAT, so the blocks of the first and third must come
         // out as in an undamaged installation, and the total falls to 2 of 3. The failure takes
         // the place of all file lines of its database, although LOC1.DAT and REM2.DAT are still
         // there.
         return std::string("hvconv --check: release 2.X\n") + kDatabase1 +
                "database 2: Second Board\n  not convertible: " + d.file("CEM2.DAT") +
                ": ERROR CODE:2 FILE NOT FOUND\n"
                "    database 2 (Second Board): CEM2.DAT, which its D_NAME in HVLPRO.DAT names, is "
                "not in "
                "this directory; nothing of the database was changed\n"
                "    put the file (with its key and memo files) here, or correct the name in "
                "HVLPRO.DAT; "
                "then run hvconv again\n" +
                kDatabase3 + "hvconv --check: 2 of 3 databases convertible\n";
       }},
      {"damaged header", "--from=2.X",
       [](const std::string& d) { testfiles::patchU16(d + "/LOC3.DAT", 0, 0); },
       [](const testfiles::ScratchDirectory& d) {
         // LOC3.DAT belongs to the third database alone. The two before it keep their full blocks,
         // and the total line still follows the failure.
         return std::string("hvconv --check: release 2.X\n") + kDatabase1 + kDatabase2 +
                "database 3: Third Board\n  not convertible: " + d.file("LOC3.DAT") +
                ": ERROR CODE:36 INVALID DATA FILE\n"
                "    LOC3.DAT is damaged (INVALID DATA FILE); the file is left as it is\n"
                "    \"hvdat verify LOC3.DAT\" shows what is wrong, \"hvdat repair LOC3.DAT\" "
                "mends it (after "
                "a backup); then run hvconv again\n"
                "hvconv --check: 2 of 3 databases convertible\n";
       }},
      {"damaged profile", "--from=2.X",
       [](const std::string& d) { testfiles::patchU16(d + "/HVLPRO.DAT", 19, 70); },
       [](const testfiles::ScratchDirectory& d) {
         // Without a readable profile there are no databases to list: the report names the profile
         // itself and ends with the advice, with no database headings and no total line.
         return "hvconv --check: release 2.X\nprofile file HVLPRO.DAT: not convertible: " +
                d.file("HVLPRO.DAT") +
                ": ERROR CODE:47 INVALID RECORD DECLARATION\n"
                "    HVLPRO.DAT does not match the layout hvconv reads it with (INVALID RECORD "
                "DECLARATION); the file is left as it is\n"
                "    \"hvdat verify HVLPRO.DAT\" shows where it departs, \"hvdat repair "
                "HVLPRO.DAT\" mends it (after a backup) where the file shows what it should be, "
                "or says that it cannot, and then only a backup of the installation can; then "
                "run hvconv again\n";
       }},
  };
  // Each case gets a directory of its own, so the damage of one cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDamaged2xInstallation(dir.path(), c.damage);
    // The snapshot holds the damaged state: the check must leave the damage as it is, not mend it.
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {c.from, "--check"});
    // One database that cannot be converted is enough for exit code 255, as in the cases that end
    // with 2 of 3 convertible.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, c.report(dir));
    expectSameFiles(snapshot(dir.path()), before);
  }
}

// Two 2.X databases may share a cemetery or a remarks-name file: each part
// is judged on its own, the check says which database converts it, and the
// run converts it once and rebuilds its keys for the other.
TEST(Check, ACemeteryOrRemarksFileTwoDatabasesShareIsConvertedOnce) {
  // Both texts hold the cemetery and the remarks-name line together, so a case also shows that the
  // part which is not shared is reported with its own record count.
  struct Case {
    const char* what;
    std::vector<Rec> profile;
    const char* checkSays;    // the shared part's line in the check report
    const char* summarySays;  // and in the summary
  };
  // The second database takes LOC3 in both cases, which keeps its location line the same and free
  // of sharing. The first case writes the shared name as "cem1.dat" against "CEM1": case and
  // extension must not hide that it is one file, and the report prints CEM1.DAT.
  const Case cases[] = {
      {"a shared cemetery file",
       {database("CEM1", "LOC1", "REM1", "First Board"),
        database("cem1.dat", "LOC3", "REM2", "Second Board")},
       "  cemetery file CEM1.DAT: converted with database 1, keys rebuilt\n"
       "  remarks-name file REM2.DAT: 0 records, 0 deleted slots\n",
       "  cemetery file CEM1.DAT: converted already, keys rebuilt\n"
       "  remarks-name file REM2.DAT: 0 records\n"},
      {"a shared remarks-name file",
       {database("CEM1", "LOC1", "REM1", "First Board"),
        database("CEM2", "LOC3", "REM1", "Second Board")},
       "  cemetery file CEM2.DAT: 3 records, 0 deleted slots\n"
       "  remarks-name file REM1.DAT: converted with database 1, keys rebuilt\n",
       "  cemetery file CEM2.DAT: 3 records\n"
       "  remarks-name file REM1.DAT: converted already, keys rebuilt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    // Replaces the profile alone; the data files stay as write2xInstallation made them, so files
    // that the new profile does not name simply lie unused.
    writeDataFile(dir.path(), "HVLPRO", profile(), c.profile);
    const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // The text runs from the heading to "convertible" without a gap, so no other line may stand
    // between the parts of the second database.
    EXPECT_NE(
        check.out.find(std::string("database 2: Second Board\n  location file LOC3.DAT: 2 records, "
                                   "0 deleted slots, 0 refused as duplicates\n") +
                       c.checkSays + "  convertible\n"),
        std::string::npos)
        << check.out;
    // The run uses the directory that was just checked. By the time it reaches the second database
    // the shared file has been converted, hence "converted already" where the check could say only
    // "converted with database 1".
    const RunResult run = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.summarySays), std::string::npos) << run.out;
  }
}

// A failure deep in a file (a memo chain that leaves the memo file, a key
// root that claims more entries than a node holds) ends only the check of
// its database.  The files that check left open are put away: a later
// database of the profile that reads the same file finds the same damage,
// not a file already open, and the others are checked as always.
TEST(Check, AFailureDeepInAFileEndsOnlyItsDatabase) {
  // In each case the first two databases share the damaged file and the third does not use it, so
  // the expected result is two equal failures and one convertible database.
  struct Case {
    const char* what;
    bool convertFirst;  // the installation is converted before the damage
    std::vector<Rec> profile;
    std::function<void(const std::string& dir)> damage;
    const char* file;     // the file the failure names
    const char* failure;  // its error line after the file, and its words
    const char* lastDatabase;
  };
  // In the first case the third database shares LOC3 with the failed second one. It must show the
  // full counts of LOC3.DAT, not "converted with database 2", because a database that fails
  // converts nothing. In the second case the installation is converted beforehand, so the third
  // database reads "converted already".
  const Case cases[] = {
      {"a memo chain that leaves its file",
       false,
       {database("CEM1", "LOC1", "REM1", "First Board"),
        database("CEM1", "LOC3", "REM3", "Second Board"),
        database("CEM2", "LOC3", "REM2", "Third Board")},
       [](const std::string& d) { std::filesystem::resize_file(d + "/CEM1.MEM", 6); },
       "CEM1.MEM",
       ": ERROR CODE:60 INVALID MEMO FILE\n"
       "    CEM1.DAT could not be read through with its memo texts, as the conversion reads it; "
       "nothing of its database has moved\n",
       "database 3: Third Board\n"
       "  location file LOC3.DAT: 2 records, 0 deleted slots, 0 refused as duplicates\n"
       "  cemetery file CEM2.DAT: 3 records, 0 deleted slots\n"
       "  remarks-name file REM2.DAT: 0 records, 0 deleted slots\n"
       "  convertible\n"},
      {"a key root with too many entries",
       true,
       {database("CEM1", "LOC1", "REM1", "First Board"),
        database("CEM2", "LOC1", "REM2", "Second Board"),
        database("CEM3", "LOC3", "REM3", "Third Board")},
       [](const std::string& d) {
         // Opening for input and output keeps the contents; output alone would empty the file. The
         // stream is closed when the function returns, so the byte is in the file before the check
         // starts.
         std::fstream key(d + "/LOC1.K01", std::ios::in | std::ios::out | std::ios::binary);
         key.seekp(512);  // the entry count of the root, node 1
         // One byte is overwritten in place: 0xff makes the root claim 255 entries.
         key.put('\xff');
       },
       "LOC1.K01",
       ": ERROR CODE:38 INVALID KEY FILE\n"
       "    LOC1.K01 is damaged (INVALID KEY FILE); the file is left as it is\n",
       "database 3: Third Board\n"
       "  location file LOC3.DAT: converted already\n"
       "  cemetery file CEM3.DAT: converted already, keys rebuilt\n"
       "  remarks-name file REM3.DAT: converted already, keys rebuilt\n"
       "  convertible\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    writeDataFile(dir.path(), "HVLPRO", profile(), c.profile);
    if (c.convertFirst) {
      // The conversion has to come before the damage, or it would itself run into the damaged file
      // and not end with exit code 0.
      ASSERT_EQ(runHvconv(dir.path(), {"--from=2.X"}).exitCode, 0);
    }
    c.damage(dir.path());
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--check"});
    EXPECT_EQ(r.exitCode, 255) << r.err;
    // Joined below to each heading, so the failure must follow the heading directly, with no file
    // lines before it.
    const std::string failure = "  not convertible: " + dir.file(c.file) + c.failure;
    for (const char* first : {"database 1: First Board\n", "database 2: Second Board\n"}) {
      EXPECT_NE(r.out.find(first + failure), std::string::npos) << r.out;
    }
    // The last block must run straight into the total line, which shows that the third database
    // comes last and that it is the one counted as convertible.
    EXPECT_NE(
        r.out.find(std::string(c.lastDatabase) + "hvconv --check: 1 of 3 databases convertible\n"),
        std::string::npos)
        << r.out;
    expectSameFiles(snapshot(dir.path()), before);
  }
}

// An interrupted run does not make the check fail: the database it left counts as convertible,
// because the conversion finishes it first.
TEST(Check, NamesTheDatabaseAnInterruptedRunLeft) {
  // The run is stopped while the second database's new files are filled.
  const auto stopped = interruptedAt(write2xInstallation, "--from=2.X",
                                     app::JournalStep::kCemeteryFill, "CEM2        ");
  // Must stand before the dereference below, as there is no directory to look at when no call
  // stopped the run.
  ASSERT_TRUE(stopped) << "no create call stopped the run while the second database was filled";
  const testfiles::ScratchDirectory& dir = *stopped;
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--check"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The report shows three states side by side: the first database was converted before the stop,
  // the second gets one line in place of its file lines, and the third was not reached and keeps
  // the block of an untouched installation.
  EXPECT_EQ(r.out,
            "hvconv --check: release 2.X\n"
            "interrupted run: database Second Board stopped while filling the new cemetery and "
            "remarks-name files; the conversion finishes it first\n"
            "database 1: First Board\n"
            "  location file LOC1.DAT: converted already\n"
            "  cemetery file CEM1.DAT: converted already, keys rebuilt\n"
            "  remarks-name file REM1.DAT: converted already, keys rebuilt\n"
            "  convertible\n"
            "database 2: Second Board\n"
            "  finished from the interrupted run\n" +
                std::string(kDatabase3) + "hvconv --check: 3 of 3 databases convertible\n");
  // The check reports the interrupted run but does not finish it, so the half-filled files must
  // still be as the stop left them.
  expectSameFiles(snapshot(dir.path()), before);
}

// A run stopped while the first database's location file was being moved
// to its temporary name: the second database shares that location file,
// which the finish of the interrupted run converts; the check finds it
// converted with the first database, not missing.
TEST(Check, AFileTheInterruptedRunConvertsIsConvertedWithItsDatabase) {
  // The first rename that leaves LOC1.DAT gone, stopped just after.
  std::unique_ptr<testfiles::ScratchDirectory> stopped;
  // Tries one stopping point after another and keeps the first that fits: n = 1 stops at the
  // second rename, n = 2 at the third, up to n = 19 at the twentieth. Each try starts from a new
  // installation, since the one before was left partly converted.
  for (uint64_t n = 1; n < 20 && !stopped; ++n) {
    auto dir = std::make_unique<testfiles::ScratchDirectory>();
    write2xInstallation(dir->path());
    const RunResult r = runHvconv(dir->path(), {"--from=2.X"}, [n](platform::FaultEnv& e) {
      e.stopAt(platform::CallKind::Rename, n + 1);
    });
    // A run with fewer renames than asked for is not stopped and ends the test here, instead of
    // being taken for an interrupted one.
    ASSERT_EQ(r.exitCode, platform::FaultEnv::kStopExitCode) << r.err;
    app::JournalEntry entry;
    // The missing file and the step in the journal must both fit. The journal is read only when
    // LOC1.DAT is gone, and the step is looked at only when that read succeeds.
    if (!std::filesystem::exists(dir->file("LOC1.DAT")) && app::readJournal(&entry) &&
        entry.step == app::JournalStep::kLocationMove)
      stopped = std::move(dir);
  }
  ASSERT_TRUE(stopped) << "no rename stopped the run while LOC1 was moved";
  const testfiles::ScratchDirectory& dir = *stopped;
  const Files before = snapshot(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--check"});
  // LOC1.DAT is absent under its own name at this point, yet both databases that use it must pass.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("database 2: Second Board\n"
                       "  location file LOC1.DAT: converted with database 1\n"),
            std::string::npos)
      << r.out;
  // Compared before the run below, which does change the directory.
  expectSameFiles(snapshot(dir.path()), before);
  // And the run converts what the check called convertible.
  const RunResult run = runHvconv(dir.path(), {"--from=2.X"});
  // Starting from the same interrupted state, the run must finish the first database and then
  // convert the rest without an error.
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace hv::fixtures
