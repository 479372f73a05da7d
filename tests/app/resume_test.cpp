// Resuming an interrupted run.  A conversion of a three-database directory
// is stopped at one platform call after another (as a power cut would stop
// it), then run again to completion: the result must equal that of a run
// that was never interrupted.  Besides: a directory converted already is
// left as it is, and a file under a temporary name that no journal
// explains stops the run without deleting anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "app/journal.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

// The calls to stop at: every call when the run is short enough, otherwise
// an even spread that keeps the first and the last calls.
std::vector<uint64_t> stopPoints(uint64_t calls, uint64_t most) {
  std::vector<uint64_t> points;
  if (most < 2 || calls <= most) {
    for (uint64_t n = 1; n <= calls; ++n) points.push_back(n);
    return points;
  }
  for (uint64_t i = 0; i < most; ++i) points.push_back(1 + i * (calls - 1) / (most - 1));
  return points;
}

// How many calls to stop at: a spread of 200 keeps the test within CI
// time; HV_RESUME_EVERY_CALL=1 in the environment stops at every call.
uint64_t sampled() {
  const char* every = std::getenv("HV_RESUME_EVERY_CALL");
  return every != nullptr && std::string(every) == "1" ? 0 : 200;
}

// How the run is stopped: killed (the system keeps every write), or by a
// power failure that keeps only what was committed and synced, whole or
// with a random part of the unsynced sectors written (torn).
enum class Stop { kKill, kPowerCut, kTornPowerCut };

void stopEverywhereThenFinish(void (*write)(const std::string&), const char* from,
                              Stop how = Stop::kKill) {
  const Reference ref = reference(write, from);
  ASSERT_GT(ref.calls, 0u);
  std::set<app::JournalStep> stepsSeen;
  std::set<std::string> databasesSeen;
  for (uint64_t n : stopPoints(ref.calls, sampled())) {
    SCOPED_TRACE("stopped at call " + std::to_string(n) + " of " + std::to_string(ref.calls));
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const RunResult stopped = runHvconv(dir.path(), {from}, [n, how](platform::FaultEnv& e) {
      if (how == Stop::kKill) e.stopAt(n);
      if (how == Stop::kPowerCut) e.powerCutAt(n);
      if (how == Stop::kTornPowerCut) e.powerCutAt(n, n);
    });
    ASSERT_EQ(stopped.exitCode, platform::FaultEnv::kStopExitCode) << stopped.err;
    app::JournalEntry entry;
    {
      const std::string previous = std::filesystem::current_path().string();
      std::filesystem::current_path(dir.path());
      if (app::readJournal(&entry)) {
        stepsSeen.insert(entry.step);
        databasesSeen.insert(entry.D_NAME);
      }
      std::filesystem::current_path(previous);
    }
    const RunResult finished = runHvconv(dir.path(), {from});
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    expectSameFiles(result(dir.path()), ref.files);
    // The location records of the first database that were refused are
    // reported by the run that converts its location file or finishes it,
    // never lost from the summary.
    const size_t first = finished.out.find("database 1: First Board");
    ASSERT_NE(first, std::string::npos) << finished.out;
    const size_t line = finished.out.find('\n', first) + 1;
    const std::string location = finished.out.substr(line, finished.out.find('\n', line) - line);
    EXPECT_TRUE(location == "  location file LOC1.DAT: converted already" ||
                location ==
                    "  location file LOC1.DAT: 4 records, 3 refused as duplicates, kept in LOC1.DUP")
        << finished.out;
    if (::testing::Test::HasFailure()) return;
  }
  // Every database and every step of one was interrupted at least once.
  EXPECT_EQ(databasesSeen, (std::set<std::string>{"  cem1      ", "CEM2        ", "CEM3        "}));
  for (int s = static_cast<int>(app::JournalStep::kLocationMove);
       s <= static_cast<int>(app::JournalStep::kDone); ++s)
    EXPECT_TRUE(stepsSeen.count(static_cast<app::JournalStep>(s))) << "step " << s;
}

// The sweep over both releases and the three ways of stopping: each case is
// a test of its own, named after its release and its stop
// (Resume/StopAtAnyCall.FinishesLikeAnUninterruptedOne/A2xRunCutOffWithTornWrites).
struct Release {
  const char* name;  // in the test's name
  void (*write)(const std::string&);
  const char* from;
};
const Release kReleases[] = {{"A2x", write2xInstallation, "--from=2.X"},
                             {"A3x", write3xInstallation, "--from=3.X"}};

std::string stopName(Stop how) {
  switch (how) {
    case Stop::kKill: return "RunStopped";
    case Stop::kPowerCut: return "RunCutOffByAPowerFailure";
    case Stop::kTornPowerCut: return "RunCutOffWithTornWrites";
  }
  return "";
}

// How gtest shows a case's parameters.
void PrintTo(const Release& r, std::ostream* os) { *os << r.from; }
void PrintTo(Stop how, std::ostream* os) { *os << stopName(how); }

class StopAtAnyCall : public ::testing::TestWithParam<std::tuple<Release, Stop>> {};

TEST_P(StopAtAnyCall, FinishesLikeAnUninterruptedOne) {
  const auto& [release, how] = GetParam();
  stopEverywhereThenFinish(release.write, release.from, how);
}

INSTANTIATE_TEST_SUITE_P(
    Resume, StopAtAnyCall,
    ::testing::Combine(::testing::ValuesIn(kReleases),
                       ::testing::Values(Stop::kKill, Stop::kPowerCut, Stop::kTornPowerCut)),
    [](const ::testing::TestParamInfo<StopAtAnyCall::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + stopName(std::get<1>(info.param));
    });

TEST(Resume, ADirectoryConvertedAlreadyIsLeftAsItIs) {
  struct Case {
    void (*write)(const std::string&);
    const char* from;
  };
  for (const Case& c :
       {Case{write2xInstallation, "--from=2.X"}, Case{write3xInstallation, "--from=3.X"}}) {
    SCOPED_TRACE(c.from);
    testfiles::ScratchDirectory dir;
    c.write(dir.path());
    ASSERT_EQ(runHvconv(dir.path(), {c.from}).exitCode, 0);
    const Files converted = result(dir.path());
    const RunResult again = runHvconv(dir.path(), {c.from});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    expectSameFiles(result(dir.path()), converted);
    EXPECT_NE(again.out.find("database 1: First Board\n"
                             "  location file LOC1.DAT: converted already\n"
                             "  cemetery file CEM1.DAT: converted already, keys rebuilt\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("hvconv: 3 databases, 0 records converted\n"), std::string::npos);
  }
}

TEST(Resume, ATemporaryFileWithoutJournalBesideItsOwnFileStopsAndDeletesNothing) {
  struct Case {
    const char* own;  // whose files are copied under the temporary name
    const char* temporary;
    const char* named;  // the own file the report names beside it
  };
  // The temporary names are shared: a copy of the third database's file is
  // found beside the first database's own file.
  for (const Case& c : {Case{"CEM1", "CEMTEMP", "CEM1"}, Case{"LOC1", "LOC_TMP", "LOC1"},
                        Case{"REM3", "REMTEMP", "REM1"}}) {
    SCOPED_TRACE(c.temporary);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    // What an older release leaves when it stops after its rename and the
    // operator restores the old file from a backup.
    for (const auto& [name, bytes] : snapshot(dir.path()))
      if (name.rfind(std::string(c.own) + ".", 0) == 0)
        testfiles::writeFileBytes(dir.file(c.temporary + name.substr(std::string(c.own).size())),
                                  bytes);
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(r.exitCode, 255);
    const std::string both = dir.file(std::string(c.named) + ".DAT") + " AND " +
                             dir.file(std::string(c.temporary) + ".DAT");
    EXPECT_NE(
        r.err.find("\n" + both + "\nERROR CODE:999 TEMPORARY FILE FOUND BESIDE ITS OWN FILE\n"),
        std::string::npos)
        << r.err;
    const Files after = result(dir.path());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name << " deleted";
      if (name.rfind(std::string(c.own) + ".", 0) == 0 ||
          name.rfind(std::string(c.temporary) + ".", 0) == 0) {
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
      }
    }
  }
}

TEST(Resume, ATemporaryFileWithoutJournalIsConvertedWhenItsOwnFileIsMissing) {
  struct Case {
    void (*write)(const std::string&);
    const char* from;
    const char* own;
    const char* temporary;
  };
  const Reference ref2 = reference(write2xInstallation, "--from=2.X");
  const Reference ref3 = reference(write3xInstallation, "--from=3.X");
  for (const Case& c : {Case{write2xInstallation, "--from=2.X", "CEM1", "CEMTEMP"},
                        Case{write2xInstallation, "--from=2.X", "LOC1", "LOC_TMP"},
                        Case{write2xInstallation, "--from=2.X", "REM1", "REMTEMP"},
                        Case{write3xInstallation, "--from=3.X", "CEM1", "CEMTEMP3"}}) {
    SCOPED_TRACE(std::string(c.from) + " " + c.temporary);
    testfiles::ScratchDirectory dir;
    c.write(dir.path());
    renameBase(dir.path(), c.own, c.temporary);
    const RunResult r = runHvconv(dir.path(), {c.from});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectSameFiles(result(dir.path()), c.write == write2xInstallation ? ref2.files : ref3.files);
  }
}

TEST(Resume, AnInterruptedDatabaseIsLeftForARunOfTheReleaseItWasBegunWith) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  const auto stopped = interruptedAt(write2xInstallation, "--from=2.X",
                                     app::JournalStep::kCemeteryFill, "  cem1      ");
  ASSERT_TRUE(stopped) << "no create call stopped the run while the new cemetery file was filled";
  const testfiles::ScratchDirectory& dir = *stopped;
  // The other databases are of the other release: the check of the whole
  // installation refuses the run before the interrupted database is
  // finished, and nothing changes.
  const Files before = result(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=3.X"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("\n" + dir.file("CEM2.DAT") + "\nERROR CODE:47 "), std::string::npos)
      << r.err;
  // Before anything else, the run said which release the interrupted run
  // is finished with.
  const std::string notice =
      "hvconv: an interrupted run of release 2.X left the database First Board half converted: "
      "it is finished first, from 2.X; the other databases are converted from 3.X as chosen\n";
  EXPECT_EQ(r.err.rfind(notice, 0), 0u) << r.err;
  EXPECT_NE(readText(dir.file("HVCONV.LOG")).find(notice), std::string::npos);
  expectSameFiles(result(dir.path()), before);
  // A run of the release it was begun with finishes it and the rest.
  const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  expectSameFiles(result(dir.path()), ref.files);
}

// The database an interrupted run left is finished first, but the summary
// lists every database once, numbered by its place in the profile, and the
// finished one's keys are not rebuilt a second time.
TEST(Resume, TheSummaryAfterAResumedRunListsEachDatabaseOnceInItsPlace) {
  const auto stopped = interruptedAt(write2xInstallation, "--from=2.X",
                                     app::JournalStep::kCemeteryFill, "CEM2        ");
  ASSERT_TRUE(stopped) << "no create call stopped the run while the second database was filled";
  const RunResult r = runHvconv(stopped->path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "hvconv: database 2 Second Board: 3 records converted\n"
            "hvconv: database 1 First Board: converted already, keys rebuilt\n"
            "hvconv: database 3 Third Board: 3 records converted\n");
  const size_t first = r.out.find("database 1: First Board\n");
  const size_t second = r.out.find("database 2: Second Board (interrupted run finished)\n");
  const size_t third = r.out.find("database 3: Third Board\n");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_LT(first, second) << r.out;
  EXPECT_LT(second, third) << r.out;
  EXPECT_EQ(r.out.find("database 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hvconv: 3 databases, 6 records converted\n"), std::string::npos) << r.out;
}

TEST(Journal, TheNewestCompleteEntryIsRead) {
  testfiles::ScratchDirectory dir;
  app::JournalEntry e;
  EXPECT_FALSE(app::readJournal(&e));
  app::JournalEntry first;
  first.step = app::JournalStep::kLocationMove;
  first.release = "2.X";
  first.D_NAME = "CEM1        ";
  first.L_NAME = "LOC1        ";
  first.R_NAME = "REM1        ";
  first.DESC = "First Board              ";
  app::writeJournal(first);
  app::JournalEntry second = first;
  second.step = app::JournalStep::kLocationFill;
  app::writeJournal(second);
  ASSERT_TRUE(app::readJournal(&e));
  EXPECT_EQ(e.step, app::JournalStep::kLocationFill);
  EXPECT_EQ(e.D_NAME, first.D_NAME);
  EXPECT_EQ(e.L_NAME, first.L_NAME);
  EXPECT_EQ(e.R_NAME, first.R_NAME);
  EXPECT_EQ(e.DESC, first.DESC);
  EXPECT_EQ(e.release, "2.X");
  EXPECT_EQ(testfiles::readFileBytes(dir.file("HVCONV.JNL")).size(), 2 * app::kJournalSlotSize);

  // A write cut short damages only the slot it was writing: the entry
  // before it is read.
  // (The first entry went into slot 0 of the new file, the second into
  // slot 1.)
  ASSERT_EQ(e.sequence, 2u);
  const uint64_t torn = app::kJournalSlotSize;
  testfiles::patchFile(dir.file("HVCONV.JNL"), torn + 20, {'X'});
  ASSERT_TRUE(app::readJournal(&e));
  EXPECT_EQ(e.step, app::JournalStep::kLocationMove);
  // The next entry goes into the damaged slot, the older one stays.
  second.step = app::JournalStep::kCemeteryMove;
  app::writeJournal(second);
  ASSERT_TRUE(app::readJournal(&e));
  EXPECT_EQ(e.step, app::JournalStep::kCemeteryMove);

  // No complete slot: the first write was cut short, nothing had moved.
  testfiles::writeFileBytes(dir.file("HVCONV.JNL"), std::vector<uint8_t>(30, 0));
  EXPECT_FALSE(app::readJournal(&e));
  app::removeJournal();
  EXPECT_FALSE(std::filesystem::exists(dir.file("HVCONV.JNL")));
}

}  // namespace
}  // namespace hv::fixtures
