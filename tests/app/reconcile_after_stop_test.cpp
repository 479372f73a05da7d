// A conversion stopped half-way through a database and finished by the next
// run leaves the same accounting, in hvdat reconcile's eyes, as one that
// ran through: every old record is in the new files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/fixtures/run_program.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"

namespace fs = std::filesystem;

namespace hv::fixtures {
namespace {

using tools::testing::bin;
using tools::testing::Ran;
using tools::testing::readFile;
using tools::testing::run;
using tools::testing::runApart;
using tools::testing::copyOf;
using tools::testing::demoOf;
using tools::testing::snapshot;

std::string u(uint64_t n) { return std::to_string(n); }

std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class ReconcileAfterStopTest : public runtime::testing::ScratchDirTest {
 protected:
  fs::path demo(const std::string& release, const std::string& name) {
    const fs::path dir = demoOf(release, name);
    EXPECT_FALSE(dir.empty()) << "hvdat mkdemo " << name;
    return dir;
  }
  Ran reconcile(const fs::path& old, const fs::path& made) {
    return runApart(fs::current_path(),
                    bin("hvdat") + " reconcile " + old.string() + " " + made.string());
  }
  // hvconv in a child process, stopped (as a kill stops it) at platform
  // call `stopAt` when that is not 0.
  static RunResult convert(const fs::path& dir, const std::string& release, uint64_t stopAt) {
    return runHvconv(
        dir.string(), {"--from=" + release},
        [stopAt](platform::FaultEnv& env) {
          if (stopAt != 0) env.stopAt(stopAt);
        },
        stopAt == 0);
  }
};

TEST_F(ReconcileAfterStopTest, ARunStoppedHalfWayAndFinishedHoldsEveryOldRecord) {
  for (const std::string release : {"2.X", "3.X"}) {
    SCOPED_TRACE(release);
    const fs::path old = demo(release, "old" + release);
    const fs::path whole = copyOf(old, "whole" + release);
    const RunResult through = convert(whole, release, 0);
    ASSERT_EQ(through.exitCode, 0) << through.err;
    ASSERT_GT(through.calls, 0u);
    const Ran uninterrupted = reconcile(old, whole);
    ASSERT_EQ(uninterrupted.code, 0) << uninterrupted.out << uninterrupted.err;
    const std::string accounting = lastLine(uninterrupted.out);
    ASSERT_EQ(accounting.rfind("every old record is in the new files: ", 0), 0u) << accounting;
    // Stop points in the second half of the run, where the databases are
    // converted (the first part only checks them): each one that leaves a
    // database half-way (the journal names it) is finished and reconciled.
    int stoppedHalfWay = 0, foundUnfinished = 0;
    for (uint64_t eighth = 4; eighth < 8; ++eighth) {
      const uint64_t at = through.calls * eighth / 8;
      SCOPED_TRACE("stopped at call " + u(at));
      const fs::path made = copyOf(old, "stopped" + release + "-" + u(eighth));
      ASSERT_EQ(convert(made, release, at).exitCode, platform::FaultEnv::kStopExitCode);
      if (!fs::exists(made / "HVCONV.JNL")) continue;
      ++stoppedHalfWay;
      // As the stop left it, the installation lacks records or files
      // (unless only key building was left to do).
      foundUnfinished += reconcile(old, made).code == 1;
      // What a backup taken before the next run holds: the journal names
      // the database in hand, whose old records are under the temporary
      // names, and the databases before it are converted already.
      const fs::path taken = copyOf(made, "taken" + release + "-" + u(eighth));
      ASSERT_EQ(run(made, bin("hvconv") + " --from=" + release), 0) << readFile(made / "out.txt");
      fs::remove(made / "out.txt");
      const auto oldBefore = snapshot(old), madeBefore = snapshot(made);
      const Ran finished = reconcile(old, made);
      EXPECT_EQ(finished.code, 0) << finished.out << finished.err;
      EXPECT_EQ(lastLine(finished.out), accounting) << finished.out;
      EXPECT_EQ(snapshot(old), oldBefore);
      EXPECT_EQ(snapshot(made), madeBefore);
      const Ran fromTaken = reconcile(taken, made);
      EXPECT_EQ(fromTaken.code, 0) << fromTaken.out << fromTaken.err;
      EXPECT_EQ(lastLine(fromTaken.out).rfind("every old record is in the new files: ", 0), 0u)
          << fromTaken.out;
    }
    EXPECT_GT(stoppedHalfWay, 0);
    EXPECT_GT(foundUnfinished, 0);
  }
}

}  // namespace
}  // namespace hv::fixtures
