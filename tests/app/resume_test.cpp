// Resuming an interrupted run.  A conversion of a three-database directory
// is stopped at one platform call after another (as a power cut would stop
// it), then run again to completion: the result must equal that of a run
// that was never interrupted.  Besides: a directory converted already is
// left as it is, and a file under a temporary name that no journal
// explains stops the run without deleting anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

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

// How many calls to stop at: a spread of 300 keeps the test within CI
// time; HV_RESUME_EVERY_CALL=1 in the environment stops at every call.
uint64_t sampled() {
  const char* every = std::getenv("HV_RESUME_EVERY_CALL");
  return every != nullptr && std::string(every) == "1" ? 0 : 300;
}

void stopEverywhereThenFinish(void (*write)(const std::string&), const char* from) {
  const Reference ref = reference(write, from);
  ASSERT_GT(ref.calls, 0u);
  std::set<app::JournalStep> stepsSeen;
  std::set<std::string> databasesSeen;
  for (uint64_t n : stopPoints(ref.calls, sampled())) {
    SCOPED_TRACE("stopped at call " + std::to_string(n) + " of " + std::to_string(ref.calls));
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const RunResult stopped =
        runHvconv(dir.path(), {from}, [n](platform::FaultEnv& e) { e.stopAt(n); });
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
    if (::testing::Test::HasFailure()) return;
  }
  // Every database and every step of one was interrupted at least once.
  EXPECT_EQ(databasesSeen, (std::set<std::string>{"  cem1      ", "CEM2        ", "CEM3        "}));
  for (int s = static_cast<int>(app::JournalStep::kLocationMove);
       s <= static_cast<int>(app::JournalStep::kDone); ++s)
    EXPECT_TRUE(stepsSeen.count(static_cast<app::JournalStep>(s))) << "step " << s;
}

TEST(Resume, A2xRunStoppedAtAnyCallFinishesLikeAnUninterruptedOne) {
  stopEverywhereThenFinish(write2xInstallation, "--from=2.X");
}

TEST(Resume, A3xRunStoppedAtAnyCallFinishesLikeAnUninterruptedOne) {
  stopEverywhereThenFinish(write3xInstallation, "--from=3.X");
}

}  // namespace
}  // namespace hv::fixtures
