// The guards of the run: every old file a database reads is checked before
// the first of its files is renamed, a rename that leaves old data under
// its own name stops the run before CREATE could replace it, a temporary
// file that cannot be erased stops it with the journal still naming the
// step, and a location file converted already is read as it stands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/system_error.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// The lines of a fatal report naming a file and an error.
std::string reportLines(const std::string& context, const std::string& error) {
  return "\n" + context + "\nERROR CODE:" + error + "\n";
}

bool isProfileKey(const std::string& name) { return name.rfind("HVLPRO.K", 0) == 0; }

// The files of the named databases' bases are those of `expected`.
void expectFilesOf(const Files& actual, const Files& expected,
                   const std::vector<std::string>& bases) {
  for (const std::string& base : bases)
    for (const auto& [name, bytes] : expected)
      if (name.rfind(base + ".", 0) == 0) {
        ASSERT_TRUE(actual.count(name)) << name;
        EXPECT_TRUE(actual.at(name) == bytes) << name << " differs";
      }
  for (const auto& [name, bytes] : actual)
    for (const std::string& base : bases)
      if (name.rfind(base + ".", 0) == 0) {
        EXPECT_TRUE(expected.count(name)) << name << " is new";
      }
}

TEST(ConversionGuards, AWrongReleaseChoiceStopsBeforeAnyFileMoves) {
  struct Case {
    void (*write)(const std::string&);
    const char* from;
  };
  for (const Case& c :
       {Case{write2xInstallation, "--from=3.X"}, Case{write3xInstallation, "--from=2.X"}}) {
    SCOPED_TRACE(c.from);
    testfiles::ScratchDirectory dir;
    c.write(dir.path());
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {c.from});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find(reportLines(dir.file("CEM1.DAT"), "47 INVALID RECORD DECLARATION")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    // Only the profile's keys were rebuilt; the report went to the dump file.
    Files after = result(dir.path());
    EXPECT_EQ(names(after), names(before));
    for (const auto& [name, bytes] : before)
      if (!isProfileKey(name)) {
        EXPECT_TRUE(after[name] == bytes) << name << " changed";
      }
  }
}

// A file of any database that fails its check stops the run before any
// database's files move: the whole installation is checked before the first
// change, and the report names that file.
TEST(ConversionGuards, AFileThatFailsItsCheckStopsTheRunBeforeAnythingMoves) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> damage;
    std::string file;   // the file the report names
    std::string error;  // its error line
  };
  const std::vector<Case> cases = {
      {"damaged header",
       [](const std::string& d) { testfiles::patchU16(d + "/CEM2.DAT", 0, 0x1234); }, "CEM2.DAT",
       "36 INVALID DATA FILE"},
      {"missing key file", [](const std::string& d) { std::filesystem::remove(d + "/CEM3.K02"); },
       "CEM3.K02", "46 KEY FILE MUST BE REBUILT"},
      {"missing memo file", [](const std::string& d) { std::filesystem::remove(d + "/LOC3.MEM"); },
       "LOC3.MEM", "2 FILE NOT FOUND"},
      {"missing remarks-name file",
       [](const std::string& d) { std::filesystem::remove(d + "/REM2.DAT"); }, "REM2.DAT",
       "2 FILE NOT FOUND"},
      {"read-only old file", [](const std::string& d) { chmod((d + "/CEM2.MEM").c_str(), 0444); },
       "CEM2.MEM", "5 ACCESS DENIED"},
      {"invalid disk name",
       [](const std::string& d) {
         std::vector<Rec> p = profile3();
         p[3] = database("CEM3", "LOC3", "REM*3", "Third Board");
         writeDataFile(d, "HVLPRO", profile(), p);
       },
       "REM*3", "45 INVALID FILENAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDamaged2xInstallation(dir.path(), c.damage);
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(r.exitCode, 255);
    const std::string context = c.file.find('*') != std::string::npos ? c.file : dir.file(c.file);
    EXPECT_NE(r.err.find(reportLines(context, c.error)), std::string::npos) << r.err;
    // Every database was checked before the first change: none was
    // converted, whichever of them holds the file.
    EXPECT_NE(r.err.find("every database was checked before the first change, and nothing was "
                         "changed"),
              std::string::npos)
        << r.err;
    const Files after = result(dir.path());
    expectFilesOf(after, before, {"CEM1", "LOC1", "REM1", "CEM2", "REM2", "CEM3", "LOC3", "REM3"});
    for (const char* temporary : {"LOC_TMP.DAT", "CEMTEMP.DAT", "REMTEMP.DAT"})
      EXPECT_FALSE(after.count(temporary)) << temporary;
  }
}

TEST(ConversionGuards, ARenameThatLeavesOldDataUnderItsOwnNameStopsBeforeCreate) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const Files before = snapshot(dir.path());
  // Every rename refused: LOC1 stays where it is.
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, [](platform::FaultEnv& e) {
    e.failFrom(platform::CallKind::Rename, 1, platform::kAccessDenied);
  });
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find(reportLines(dir.file("LOC1.DAT"), "999 OLD FILE STILL UNDER ITS OWN NAME")),
            std::string::npos)
      << r.err;
  const Files after = result(dir.path());
  for (const char* name : {"LOC1.DAT", "LOC1.K01", "LOC1.MEM"})
    EXPECT_TRUE(after.at(name) == before.at(name)) << name;
  EXPECT_FALSE(after.count("LOC_TMP.DAT"));
  // The next run converts everything.
  EXPECT_EQ(runHvconv(dir.path(), {"--from=2.X"}).exitCode, 0);
  expectSameFiles(result(dir.path()), ref.files);
}

TEST(ConversionGuards, ARenameRefusedForOneCompanionIsCompleted) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  // The 2nd and 3rd renames move LOC1's key and memo files; the 5th and 6th
  // CEM1's key files.
  for (uint64_t n : {2u, 3u, 5u, 6u}) {
    SCOPED_TRACE("rename " + std::to_string(n) + " refused");
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, [n](platform::FaultEnv& e) {
      e.failAt(platform::CallKind::Rename, n, platform::kAccessDenied);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectSameFiles(result(dir.path()), ref.files);
  }
}

TEST(ConversionGuards, ATemporaryFileThatCannotBeErasedStopsTheRunUntilTheNextOne) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, [](platform::FaultEnv& e) {
    e.failFrom(platform::CallKind::Remove, 1, platform::kAccessDenied);
  });
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find(reportLines(dir.file("LOC_TMP.DAT"), "5 ACCESS DENIED")), std::string::npos)
      << r.err;
  // The new location file is complete; the old one is still there.
  expectPlaces(dir.path(), "LOC1",
               {{"Oak Hill", 12, 7, memoOf(700, 'a')},
                {"Unplaced", 0, 0, memoOf(253, 'k')},
                {"Cedar", 20, 3, memoOf(252, 'p')},
                {"", 30, 0, ""}});
  EXPECT_TRUE(std::filesystem::exists(dir.file("LOC_TMP.DAT")));
  EXPECT_EQ(runHvconv(dir.path(), {"--from=2.X"}).exitCode, 0);
  expectSameFiles(result(dir.path()), ref.files);
}

TEST(ConversionGuards, ALocationFileConvertedBeforeIsReadAsItStands) {
  // LOC3 was converted by an earlier run; LOC1 is converted now, so the
  // location file still open afterwards is LOC1's.  CEM3's names must come
  // from LOC3.
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  for (const char* name : {"LOC3.DAT", "LOC3.K01", "LOC3.K02", "LOC3.MEM"})
    testfiles::writeFileBytes(dir.file(name), ref.files.at(name));
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectBurials(dir.path(), "CEM3",
                {{12, "Elm Grove", 1, "ABBOT", "Abe", "A1300", ""},
                 {0, "Potter's Field", 2, "BAKER", "Bea", "B2600", ""}},
                false);
  EXPECT_NE(r.out.find("database 3: Third Board\n  location file LOC3.DAT: converted already\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace hv::fixtures
