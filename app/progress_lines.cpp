#include "app/progress_lines.h"

#include <cstdio>

#include "app/conv_data.h"
#include "datafile/key_build.h"
#include "runtime/base/control_break.h"

namespace hv::app {
namespace {

using Clock = std::chrono::steady_clock;

// Pulses between two looks at the clock.
constexpr unsigned kPulsesPerLook = 256;

struct ProgressState {
  std::chrono::milliseconds interval{5000};
  Clock::time_point last = Clock::now();
  bool installed = false;    // the break checks' pulse is set
  std::string lineDatabase;  // the database the last line was about
  std::string building;      // "database 1 (...): building the keys of CEM1.DAT"
};

ProgressState& state() {
  static ProgressState s;
  return s;
}

// A true answer restarts the interval at once, even when the caller then finds nothing to write.
bool due() {
  ProgressState& s = state();
  const Clock::time_point now = Clock::now();
  if (now - s.last < s.interval) return false;
  s.last = now;
  return true;
}

void writeLine(const std::string& text) {
  // Standard output is flushed first so that its text keeps its place before this line when both
  // go to the same log.
  std::fflush(stdout);
  std::fputs(("hvconv: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A look at the clock, and a line when one is due.
void lookAtTheClock() {
  ProgressState& s = state();
  if (!due()) return;
  std::string database;
  const std::string text = recordsInHand(&database);
  if (text.empty()) return;
  s.lineDatabase = database;
  writeLine(text);
}

// The pulse of the break checks: a look at every kPulsesPerLook-th check,
// at every one when lines are asked for without a pause between them.
void followTheBreakChecks() {
  runtime::setBreakCheckPulse(lookAtTheClock, state().interval.count() > 0 ? kPulsesPerLook : 1);
}

// Key building's own progress, between the lines of its files.
void buildProgress(datafile::BuildStage stage, uint32_t done, uint32_t total) {
  ProgressState& s = state();
  // The name is tested before due(), so a build that stays silent does not use up the interval.
  if (s.building.empty() || !due()) return;
  const char* what =
      stage == datafile::BuildStage::kRecordsRead ? " records read" : " key files written";
  writeLine(s.building + ": " + std::to_string(done) + " of " + std::to_string(total) + what);
}

}  // namespace

void installProgressLines() {
  state().last = Clock::now();
  state().installed = true;
  followTheBreakChecks();
  datafile::setBuildProgressHook(buildProgress);
}

void setProgressInterval(std::chrono::milliseconds interval) {
  state().interval = interval;
  if (state().installed) followTheBreakChecks();
}

void reportKeyBuilding(const std::string& database, const std::string& file) {
  ProgressState& s = state();
  // Cleared before the test, so that an early return silences buildProgress() instead of leaving
  // it the previous file's name.
  s.building.clear();
  if (s.lineDatabase.empty() || s.lineDatabase != database) return;
  s.building = database + ": building the keys of " + file;
  writeLine(s.building);
  s.last = Clock::now();
}

}  // namespace hv::app
