// A 3.X installation of three databases converted by the program: the
// cemetery records get the soundex code of their new surname as 2.X
// records do, and the remarks-name files, already in the new layout, keep
// every byte and only get their keys rebuilt (missing key files included).
#include <gtest/gtest.h>

#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

// Converts one scratch 3.X installation for the whole suite and compares the directory before and
// after. The setup writes the databases, takes a snapshot of every file's bytes, and only then
// runs the program. The tests share the directory, the snapshot and the run's result. The snapshot
// serves as the reference for files whose data must come through unchanged, while burials and keys
// are checked against expected values.
class Conversion3x : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testfiles::ScratchDirectory();
    write3xInstallation(dir_->path());
    // Must stand between writing and running: taken later, it would hold the converted files and
    // the byte comparison would prove nothing.
    before_ = new std::map<std::string, std::vector<uint8_t>>(snapshot(dir_->path()));
    result_ = new RunResult(runHvconv(dir_->path(), {"--from=3.X"}));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete before_;
    delete dir_;
  }
  static std::string dir() { return dir_->path(); }

  static testfiles::ScratchDirectory* dir_;
  static std::map<std::string, std::vector<uint8_t>>* before_;
  static RunResult* result_;
};

testfiles::ScratchDirectory* Conversion3x::dir_ = nullptr;
std::map<std::string, std::vector<uint8_t>>* Conversion3x::before_ = nullptr;
RunResult* Conversion3x::result_ = nullptr;

// Only burials count here: 8 + 3 + 2 makes 13. Remarks files report "keys rebuilt" in place of a
// number, and location records are listed but not added, so database 1 shows 8.
TEST_F(Conversion3x, EndsNormallyWithTheSummary) {
  EXPECT_EQ(result_->exitCode, 0) << result_->err;
  EXPECT_EQ(result_->out,
            "hvconv: converted from 3.X\n"
            "database 1: First Board\n"
            "  location file LOC1.DAT: 4 records, 3 refused as duplicates, kept in LOC1.DUP\n"
            "  cemetery file CEM1.DAT: 8 records\n"
            "  remarks-name file REM1.DAT: keys rebuilt\n"
            "database 2: Second Board\n"
            "  location file LOC1.DAT: converted already\n"
            "  cemetery file CEM2.DAT: 3 records\n"
            "  remarks-name file REM2.DAT: keys rebuilt\n"
            "database 3: Third Board\n"
            "  location file LOC3.DAT: 2 records\n"
            "  cemetery file CEM3.DAT: 2 records\n"
            "  remarks-name file REM3.DAT: keys rebuilt\n"
            "hvconv: 3 databases, 13 records converted\n");
  EXPECT_EQ(result_->err,
            "hvconv: database 1 First Board: 8 records converted\n"
            "hvconv: database 2 Second Board: 3 records converted\n"
            "hvconv: database 3 Third Board: 2 records converted\n");
}

// The expected burials of CEM1 and CEM3 equal those of the 2.X suite, codes included, so both
// releases must end in the same records.
TEST_F(Conversion3x, BurialsGetTheSoundexOfTheirNewSurnameNotTheOldField) {
  expectBurials(dir(), "CEM1",
                {{0, "", 1, "SMITH", "john", "S5300", ""},
                 {12, "Oak Hill", 2, "O'BRIEN", "Mary Ann", "O1650", memoOf(252, 'A')},
                 {12, "Oak Hill", 3, "LLOYD", "  lead blanks", "L4300", memoOf(253, 'H')},
                 {12, "Oak Hill", 4, "MILLER", "Ann", "M4600", memoOf(350, 'P')},
                 {99, "", 5, "JACKSON", "Zed", "J2225", ""},
                 {0, "Unplaced", 6, "LEE", "Lou", "L0000", "short memo"},
                 {99, "", 7, "SCHMIDT", "Karl", "S2533", ""},
                 {20, "Cedar", 8, "ROBERT", "Bob", "R1630", ""}},
                true);
  expectBurials(dir(), "CEM3",
                {{12, "Elm Grove", 1, "ABBOT", "Abe", "A1300", ""},
                 {0, "Potter's Field", 2, "BAKER", "Bea", "B2600", ""}},
                true);
}

TEST_F(Conversion3x, RemarkNameFilesKeepTheirBytesAndGetEveryKey) {
  const auto after = snapshot(dir());
  for (const char* name : {"REM1.DAT", "REM2.DAT", "REM3.DAT"}) {
    SCOPED_TRACE(name);
    // Stops the test with the file's name in the trace; without it, at() below would throw for a
    // missing file.
    ASSERT_TRUE(after.count(name));
    EXPECT_EQ(after.at(name), before_->at(name));
  }
  for (const char* base : {"REM1", "REM2", "REM3"}) expectKeys(dir(), base, remarksNew());
  expectSameAsOwnBuild(dir(), "REM1", &app::FileDeclarations::RMX);
  // Record numbers keep the gap of the deleted slot.
  const KeyFileImage numbers = readKeyFile(dir() + "/REM1.K02");
  // An ASSERT, since the lines below index the first two entries and a shorter walk would read
  // past the end.
  ASSERT_EQ(numbers.walked.size(), 2u);
  EXPECT_EQ(numbers.walked[0].record, 1u);
  EXPECT_EQ(numbers.walked[1].record, 3u);
}

// The own build is compared for CEM1 only; CEM2 and CEM3 are checked for key order alone.
TEST_F(Conversion3x, EveryCemeteryKeyListsItsRecordsInKeyOrder) {
  for (const char* base : {"CEM1", "CEM2", "CEM3"}) {
    expectKeys(dir(), base, cemeteryNew());
  }
  expectSameAsOwnBuild(dir(), "CEM1", &app::FileDeclarations::CMT);
  // None of these five names may exist once the run has ended. Other unexpected files would go
  // unnoticed here, as the directory is not compared as a whole.
  for (const char* name :
       {"CEMTEMP3.DAT", "CEMTEMP3.K01", "CEMTEMP3.MEM", "LOC_TMP.DAT", "HVCONV.JNL"})
    EXPECT_FALSE(std::filesystem::exists(dir() + "/" + name)) << name;
}

}  // namespace
}  // namespace hv::fixtures
