// A 2.X installation of three databases converted by the program, checked
// file by file: records field by field, memos, every key walked in order
// and compared with an own BUILD, the summary, and the directory left.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

// Runs the converter once over a scratch 2.X installation and lets the tests examine the outcome
// from different sides. The suite setup writes the databases, starts the program on that directory
// and keeps its exit code and both output streams. The tests share this one directory and result,
// and none of them runs the conversion again. Expected records are spelled out as literals, and
// the fixture helpers compare them with the converted files.
class Conversion2x : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testfiles::ScratchDirectory();
    write2xInstallation(dir_->path());
    // The installation has to be written before this call, because the program converts the
    // directory in place.
    result_ = new RunResult(runHvconv(dir_->path(), {"--from=2.X"}));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  static std::string dir() { return dir_->path(); }
  static const RunResult& result() { return *result_; }

  static testfiles::ScratchDirectory* dir_;
  static RunResult* result_;
};

testfiles::ScratchDirectory* Conversion2x::dir_ = nullptr;
RunResult* Conversion2x::result_ = nullptr;

// Location records are listed but left out of the totals: database 1 counts 8 burials and 6 remark
// names, which makes 14 without its 4 locations, and 14 + 3 + 3 gives the final 20. Both streams
// are compared whole, so one extra line on either fails the test.
TEST_F(Conversion2x, EndsNormallyWithTheSummaryAndOneProgressLinePerDatabase) {
  EXPECT_EQ(result().exitCode, 0) << result().err;
  EXPECT_EQ(result().out,
            "hvconv: converted from 2.X\n"
            "database 1: First Board\n"
            "  location file LOC1.DAT: 4 records, 3 refused as duplicates, kept in LOC1.DUP\n"
            "  cemetery file CEM1.DAT: 8 records\n"
            "  remarks-name file REM1.DAT: 6 records\n"
            "database 2: Second Board\n"
            "  location file LOC1.DAT: converted already\n"
            "  cemetery file CEM2.DAT: 3 records\n"
            "  remarks-name file REM2.DAT: 0 records\n"
            "database 3: Third Board\n"
            "  location file LOC3.DAT: 2 records\n"
            "  cemetery file CEM3.DAT: 2 records\n"
            "  remarks-name file REM3.DAT: 1 record\n"
            "hvconv: 3 databases, 20 records converted\n");
  EXPECT_EQ(result().err,
            "hvconv: database 1 First Board: 14 records converted\n"
            "hvconv: database 2 Second Board: 3 records converted\n"
            "hvconv: database 3 Third Board: 3 records converted\n");
}

// The expected codes are a letter and four digits, filled up with zeros, and differ from common
// Soundex. Neighbouring letters of the same class each give a digit: C, K, S and N in JACKSON make
// J2225. A doubled letter counts once, as in MILLER (M4600), except that the second L of LLOYD
// still counts after the initial (L4300).
TEST_F(Conversion2x, BurialsCarryEveryFieldTheirCemeteryNameSoundexAndMemo) {
  // Cemetery 0 first: blank without a lookup although LOC1 holds 0; the run
  // of 12; 99 unknown; 0 again after a successful lookup finds Unplaced.
  expectBurials(dir(), "CEM1",
                {{0, "", 1, "SMITH", "john", "S5300", ""},
                 {12, "Oak Hill", 2, "O'BRIEN", "Mary Ann", "O1650", memoOf(252, 'A')},
                 {12, "Oak Hill", 3, "LLOYD", "  lead blanks", "L4300", memoOf(253, 'H')},
                 {12, "Oak Hill", 4, "MILLER", "Ann", "M4600", memoOf(350, 'P')},
                 {99, "", 5, "JACKSON", "Zed", "J2225", ""},
                 {0, "Unplaced", 6, "LEE", "Lou", "L0000", "short memo"},
                 {99, "", 7, "SCHMIDT", "Karl", "S2533", ""},
                 {20, "Cedar", 8, "ROBERT", "Bob", "R1630", ""}},
                false);
  // LOC1 shared: 13 was refused from it, so its burial gets a blank name.
  expectBurials(dir(), "CEM2",
                {{12, "Oak Hill", 1, "RUPERT", "Ray", "R1630", ""},
                 {13, "", 2, "JONES", "Jo", "J5200", ""},
                 {12, "Oak Hill", 3, "LLOYD", "Al", "L4300", ""}},
                false);
  // The cache starts afresh: 12 comes from LOC3, not from CEM2's last
  // lookup in LOC1; and 0 is then looked up because the cache holds 12.
  expectBurials(dir(), "CEM3",
                {{12, "Elm Grove", 1, "ABBOT", "Abe", "A1300", ""},
                 {0, "Potter's Field", 2, "BAKER", "Bea", "B2600", ""}},
                false);
}

// Location 30 is kept although its name is blank. Id 12 may stand in both LOC1 and LOC3, since
// duplicates are refused within one file only.
TEST_F(Conversion2x, LocationsKeepTheFirstOfEachIdAndNameWithTheirMemos) {
  expectPlaces(dir(), "LOC1",
               {{"Oak Hill", 12, 7, memoOf(700, 'a')},
                {"Unplaced", 0, 0, memoOf(253, 'k')},
                {"Cedar", 20, 3, memoOf(252, 'p')},
                {"", 30, 0, ""}});
  expectPlaces(dir(), "LOC3", {{"Elm Grove", 12, 1, ""}, {"Potter's Field", 0, 0, ""}});
}

// JOHNSON has no comma and ",MARY" nothing before it, so both get a blank and 0000 instead of a
// code made from the whole text. Lower case and a space before the comma make no difference: all
// three SMITH entries give S5300.
TEST_F(Conversion2x, RemarkNamesGetTheSoundexOfWhatStandsBeforeTheComma) {
  expectRemarkNames(dir(), "REM1",
                    {{"SMITH, JOHN", "S5300", 1},
                     {"VAN DYKE, ANN", "V5320", 3},
                     {"smith, john", "S5300", 4},
                     {"JOHNSON", " 0000", 5},
                     {",MARY", " 0000", 6},
                     {"SMITH , JOHN", "S5300", 7}});
  expectRemarkNames(dir(), "REM2", {});
  expectRemarkNames(dir(), "REM3", {{"BAKER, B", "B2600", 2}});
}

// REM2 holds no records but is walked too, so its keys must be readable even when empty.
TEST_F(Conversion2x, EveryKeyListsItsRecordsInKeyOrder) {
  for (const char* base : {"CEM1", "CEM2", "CEM3"}) expectKeys(dir(), base, cemeteryNew());
  for (const char* base : {"LOC1", "LOC3"}) expectKeys(dir(), base, locationNew());
  for (const char* base : {"REM1", "REM2", "REM3"}) expectKeys(dir(), base, remarksNew());
  expectKeys(dir(), "HVLPRO", profile());
}

TEST_F(Conversion2x, RebuiltKeysAreThoseOfAnOwnBuildOfTheSameRecords) {
  expectSameAsOwnBuild(dir(), "CEM1", &app::FileDeclarations::CMT);
  expectSameAsOwnBuild(dir(), "REM1", &app::FileDeclarations::RMX);
  expectSameAsOwnBuild(dir(), "HVLPRO", &app::FileDeclarations::PRO);
}

// The two sets must be equal, so a leftover work file fails as surely as a missing one. Expected
// are 3 x 10 cemetery files, 2 x 4 location files, 3 x 4 remarks files, 3 for HVLPRO and LOC1.DUP,
// 54 in all. There is no LOC2 because database 2 shares LOC1.
TEST_F(Conversion2x, LeavesOnlyTheNewFilesUnderTheirOwnNames) {
  std::set<std::string> expected;
  for (const char* base : {"CEM1", "CEM2", "CEM3"}) {
    expected.insert(std::string(base) + ".DAT");
    expected.insert(std::string(base) + ".MEM");
    for (size_t k = 1; k <= 8; ++k) expected.insert(std::string(base) + "." + keyExtension(k));
  }
  for (const char* base : {"LOC1", "LOC3"})
    for (const char* ext : {".DAT", ".K01", ".K02", ".MEM"})
      expected.insert(std::string(base) + ext);
  for (const char* base : {"REM1", "REM2", "REM3"})
    for (const char* ext : {".DAT", ".K01", ".K02", ".K03"})
      expected.insert(std::string(base) + ext);
  for (const char* ext : {".DAT", ".K01", ".K02"}) expected.insert(std::string("HVLPRO") + ext);
  // The location records refused as duplicates, kept.
  expected.insert("LOC1.DUP");
  // Kept in a variable because begin() and end() below must come from the same vector.
  const std::vector<std::string> found = names(snapshot(dir()));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
}

}  // namespace
}  // namespace hv::fixtures
