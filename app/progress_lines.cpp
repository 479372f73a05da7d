#include "app/progress_lines.h"

#include <cstdio>

#include "app/conv_data.h"
#include "runtime/control_break.h"

namespace hv::app {
namespace {

using Clock = std::chrono::steady_clock;

// Pulses between two looks at the clock.
constexpr unsigned kPulsesPerLook = 256;

struct ProgressState {
  std::chrono::milliseconds interval{5000};
  Clock::time_point last = Clock::now();
  unsigned pulses = 0;
  std::string lineDatabase;  // the database the last line was about
};

ProgressState& state() {
  static ProgressState s;
  return s;
}

void writeLine(const std::string& text) {
  std::fflush(stdout);
  std::fputs(("hvconv: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void pulse() {
  ProgressState& s = state();
  if (++s.pulses < kPulsesPerLook && s.interval.count() > 0) return;
  s.pulses = 0;
  const Clock::time_point now = Clock::now();
  if (now - s.last < s.interval) return;
  s.last = now;
  std::string database;
  const std::string text = recordsInHand(&database);
  if (text.empty()) return;
  s.lineDatabase = database;
  writeLine(text);
}

}  // namespace

void installProgressLines() {
  state().last = Clock::now();
  runtime::setBreakCheckPulse(pulse);
}

void setProgressInterval(std::chrono::milliseconds interval) { state().interval = interval; }

void reportKeyBuilding(const std::string& database, const std::string& file) {
  ProgressState& s = state();
  if (s.lineDatabase.empty() || s.lineDatabase != database) return;
  writeLine(database + ": building the keys of " + file);
  s.last = Clock::now();
}

}  // namespace hv::app
