#include "runtime/base/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

namespace hv::runtime {
namespace {

// Keyed by step, then by registration number; run from the front of the
// first step, later registrations first.
using Key = std::pair<int, int>;

std::map<Key, std::function<void()>>& handlers() {
  static std::map<Key, std::function<void()>> h;
  return h;
}
int gNextId = 1;
bool gEnding = false;

}  // namespace

int addExitHandler(std::function<void()> handler) {
  return addExitHandler(ExitStep::kCloseFiles, std::move(handler));
}

int addExitHandler(ExitStep step, std::function<void()> handler) {
  int id = gNextId++;
  // Negative ids sort the later registration first within its step.
  handlers()[{static_cast<int>(step), -id}] = std::move(handler);
  return id;
}

void removeExitHandler(int id) {
  auto& h = handlers();
  for (auto it = h.begin(); it != h.end(); ++it) {
    if (it->first.second == -id) {
      h.erase(it);
      return;
    }
  }
}

bool programEnding() { return gEnding; }

void endProgram(int exitCode) {
  gEnding = true;
  auto& h = handlers();
  // Each handler is taken out before it runs, so a nested endProgram goes on
  // with the ones left and none runs twice.
  while (!h.empty()) {
    auto it = h.begin();
    auto fn = std::move(it->second);
    h.erase(it);
    if (fn) fn();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace hv::runtime
