#include "runtime/base/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

#include "runtime/base/base_state.h"

namespace hv::runtime {
namespace {

// Keyed by step, then by registration number; run from the front of the
// first step, later registrations first.
std::map<std::pair<int, int>, std::function<void()>>& handlers() {
  return baseState().exitHandlers;
}

}  // namespace

int addExitHandler(std::function<void()> handler) {
  return addExitHandler(ExitStep::kCloseFiles, std::move(handler));
}

int addExitHandler(ExitStep step, std::function<void()> handler) {
  int id = baseState().nextExitHandlerId++;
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

bool programEnding() { return baseState().ending; }

void endProgram(int exitCode) {
  baseState().ending = true;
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
