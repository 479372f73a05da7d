// An installation that is not what the run or its journal assume: a second
// run while the first is stopped, two copies of a file that differ only in
// letter case, a backup restored over an interrupted run.  Each ends with
// every record converted, or with exit code 255 and the directory exactly as
// it was before that run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/journal.h"
#include "datafile/disk_names.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace hv::fixtures {
namespace {

struct Release {
  void (*write)(const std::string&);
  const char* from;
};
const Release kReleases[] = {{write2xInstallation, "--from=2.X"},
                             {write3xInstallation, "--from=3.X"}};

Files withoutDump(const std::string& dir) {
  Files files = snapshot(dir);
  files.erase("VORLANE.DMP");
  return files;
}

// Runs the built program in `dir` with `args`, no terminal; its exit code,
// standard error in *err.
int runBinary(const std::string& dir, const std::vector<std::string>& args, std::string* err) {
  const testing_support::Child c = testing_support::runChild(
      dir,
      [&] {
        std::vector<const char*> argv{"hvconv"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv((std::string(HV_BINARY_DIR) + "/hvconv").c_str(),
              const_cast<char* const*>(argv.data()));
      },
      false, 122);
  *err = c.err;
  return c.status;
}

// The first run is frozen at a spread of its platform calls; while it
// stands there a second run and a second check are started in the same
// directory.  Both must be refused at once and change nothing; the first
// run then goes on to the result of an uninterrupted run.
TEST(OneRun, ASecondRunWhileTheFirstIsStoppedIsRefusedAndChangesNothing) {
  for (const Release& r : kReleases) {
    SCOPED_TRACE(r.from);
    const Reference ref = reference(r.write, r.from);
    const uint64_t points = 24;
    for (uint64_t i = 0; i < points; ++i) {
      const uint64_t n = 1 + i * (ref.calls - 1) / (points - 1);
      SCOPED_TRACE("frozen at call " + std::to_string(n));
      testfiles::ScratchDirectory dir;
      r.write(dir.path());
      const std::string marks = dir.path() + ".second-run.marks";
      const std::string path = dir.path();
      const std::string from = r.from;
      const RunResult first =
          runHvconv(dir.path(), {r.from}, [n, path, marks, from](platform::FaultEnv& e) {
            e.stopAt(n);
            e.onStop([path, marks, from] {
              std::ofstream out(marks, std::ios::app);
              for (const std::vector<std::string>& args :
                   {std::vector<std::string>{from}, std::vector<std::string>{from, "--check"}}) {
                const Files before = snapshot(path);
                std::string err;
                const int code = runBinary(path, args, &err);
                const bool same = snapshot(path) == before;
                out << code << ' ' << (same ? "same" : "changed") << ' '
                    << (err.find("hvconv: another hvconv is working in this directory (process " +
                                 std::to_string(getpid()) + "); nothing was changed\n") == 0
                            ? "refused"
                            : "not refused: " + err)
                    << '\n';
              }
            });
          });
      EXPECT_EQ(first.exitCode, 0) << first.err;
      expectSameFiles(result(dir.path()), ref.files);
      const std::string seen = readText(marks);
      fs::remove(marks);
      EXPECT_EQ(seen, "255 same refused\n255 same refused\n");
    }
  }
}

// A copy from old media can leave CEM1.* beside an older cem1.*: the run
// cannot tell which holds the records and touches neither.
TEST(OneRun, TwoFilesThatAnswerToOneNameStopTheRunBeforeAnythingMoves) {
  struct Case {
    const char* release;
    const char* base;  // whose files get an older copy under the lower-case name
  };
  const Case cases[] = {{"2.X", "CEM1"}, {"3.X", "CEM1"}, {"2.X", "LOC1"}, {"2.X", "REM1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.release) + " " + c.base);
    testfiles::ScratchDirectory dir, older;
    const std::string mkdemo = std::string(HV_BINARY_DIR) + "/hvdat mkdemo ";
    ASSERT_EQ(std::system((mkdemo + "'" + dir.path() + "' --release " + c.release +
                           " --databases 1 --records 56 --force >/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((mkdemo + "'" + older.path() + "' --release " + c.release +
                           " --databases 1 --records 10 --seed 9 --force >/dev/null")
                              .c_str()),
              0);
    std::string lower = c.base;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& e : fs::directory_iterator(older.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(std::string(c.base) + ".", 0) != 0) continue;
      std::string copy = lower + name.substr(std::string(c.base).size());
      for (char& ch : copy) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      fs::copy_file(e.path(), dir.file(copy));
    }
    const Files before = snapshot(dir.path());
    const std::string from = std::string("--from=") + c.release;
    const RunResult check = runHvconv(dir.path(), {from, "--check"});
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_NE(check.out.find("ERROR CODE:999 TWO FILES ANSWER TO ONE NAME"), std::string::npos)
        << check.out;
    const RunResult run = runHvconv(dir.path(), {from});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find(" AND "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ERROR CODE:999 TWO FILES ANSWER TO ONE NAME"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("hvconv: keep the one that does under its name and move the other out"),
              std::string::npos)
        << run.err;
    expectSameFiles(withoutDump(dir.path()), before);
  }
}

// An operator who does not know the journal restores the backup over an
// interrupted run and keeps HVCONV.JNL.  At every stop, the next run either
// finds the directory as the journal says (the backup put back only what
// the stopped run had not touched yet) and finishes like an uninterrupted
// run, or it is refused with the directory as it was; once the journal is
// removed, the restored installation converts like an uninterrupted run.
TEST(OneRun, ABackupRestoredOverAnInterruptedRunIsNeverTakenForTheJournalsFiles) {
  for (const Release& r : kReleases) {
    SCOPED_TRACE(r.from);
    const Reference ref = reference(r.write, r.from);
    std::set<app::JournalStep> refusedAt;
    const uint64_t points = 40;
    for (uint64_t i = 0; i < points; ++i) {
      const uint64_t n = 1 + i * (ref.calls - 1) / (points - 1);
      SCOPED_TRACE("stopped at call " + std::to_string(n));
      testfiles::ScratchDirectory dir, backup;
      r.write(dir.path());
      r.write(backup.path());
      const RunResult stopped =
          runHvconv(dir.path(), {r.from}, [n](platform::FaultEnv& e) { e.stopAt(n); });
      ASSERT_EQ(stopped.exitCode, platform::FaultEnv::kStopExitCode);
      if (!fs::exists(dir.file("HVCONV.JNL"))) continue;
      std::vector<uint8_t> journal = testfiles::readFileBytes(dir.file("HVCONV.JNL"));
      app::JournalEntry entry;
      {
        const fs::path previous = fs::current_path();
        fs::current_path(dir.path());
        const bool read = app::readJournal(&entry);
        fs::current_path(previous);
        if (!read || entry.step == app::JournalStep::kDone) continue;
      }
      // The directory as the backup holds it, the journal kept.
      for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
      for (const auto& e : fs::directory_iterator(backup.path()))
        fs::copy_file(e.path(), dir.file(e.path().filename().string()));
      testfiles::writeFileBytes(dir.file("HVCONV.JNL"), journal);
      const Files before = snapshot(dir.path());

      const RunResult next = runHvconv(dir.path(), {r.from});
      if (next.exitCode == 0) {
        expectSameFiles(result(dir.path()), ref.files);
        continue;
      }
      refusedAt.insert(entry.step);
      EXPECT_EQ(next.exitCode, 255) << next.err;
      EXPECT_NE(next.err.find("ERROR CODE:999 INSTALLATION DIFFERS FROM THE JOURNAL"),
                std::string::npos)
          << next.err;
      EXPECT_NE(
          next.err.find("; nothing was changed\nhvconv: restore the directory as the interrupted "
                        "run left it, or, when every file of the database is back in its old "
                        "release, remove HVCONV.JNL; then run hvconv again\n"),
          std::string::npos)
          << next.err;
      expectSameFiles(withoutDump(dir.path()), [&] {
        Files b = before;
        b.erase("VORLANE.DMP");
        return b;
      }());
      const RunResult check = runHvconv(dir.path(), {r.from, "--check"});
      EXPECT_EQ(check.exitCode, 255);
      EXPECT_NE(check.out.find(
                    "interrupted run: not finishable: HVCONV.JNL recorded the directory, but "),
                std::string::npos)
          << check.out;

      fs::remove(dir.file("HVCONV.JNL"));
      const RunResult fresh = runHvconv(dir.path(), {r.from});
      EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
      expectSameFiles(result(dir.path()), ref.files);
      if (::testing::Test::HasFailure()) return;
    }
    // The stops reached every step whose files a backup replaces.
    for (app::JournalStep s : {app::JournalStep::kLocationFill, app::JournalStep::kLocationErase,
                               app::JournalStep::kCemeteryFill, app::JournalStep::kBuild})
      EXPECT_TRUE(refusedAt.count(s)) << "no refusal at step " << static_cast<int>(s);
  }
}

// A profile may not name a file in another directory: the run lock, the
// backup, the journal and the directory syncs cover the installation's
// directory alone.  The database is refused before its files are touched,
// and the file outside is left as it is.
TEST(OneRun, AFileOutsideTheInstallationIsRefusedAndLeftAsItIs) {
  testfiles::ScratchDirectory dir;
  char outside[] = "/tmp/XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string away = std::string("../") + (outside + 5);  // "../XXXXXX", 9 characters
  writeDataFile(dir.path(), "HVLPRO", profile(),
                {database("CEM1", "LOC1", "REM1", "First Board"),
                 database(away + "/C3", "LOC3", "REM3", "Third Board")});
  writeDataFile(dir.path(), "LOC1", locationOld(), location1());
  writeDataFile(dir.path(), "LOC3", locationOld(), location3());
  writeDataFile(dir.path(), "CEM1", cemetery2x(), burials1(burial2x));
  writeDataFile(outside, "C3", cemetery2x(), burials3(burial2x));
  writeDataFile(dir.path(), "REM1", remarks2x(), remarks1());
  writeDataFile(dir.path(), "REM3", remarks2x(), {remark("BAKER, B", 2)});
  const std::string full = fs::canonical(outside).string() + "/C3.DAT";
  auto filesOutside = [&] {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(outside))
      files[e.path().filename()] = testfiles::readFileBytes(e.path());
    return files;
  };
  const auto before = filesOutside();
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 255) << r.err;
  EXPECT_NE(r.err.find("ERROR CODE:45 INVALID FILENAME"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("database 2 (Third Board): its D_NAME in HVLPRO.DAT is " +
                       datafile::trimmedName(away + "/C3") +
                       ", which names a file outside this installation's directory"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(filesOutside() == before) << "the files outside were changed";
  fs::remove_all(outside);
}

}  // namespace
}  // namespace hv::fixtures
