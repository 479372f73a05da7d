#include "runtime/exit.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace hv::runtime {
namespace {
std::map<int, std::function<void()>>& handlers() {
  static std::map<int, std::function<void()>> h;
  return h;
}
int gNextId = 1;
bool gEnding = false;
}  // namespace

int addExitHandler(std::function<void()> handler) {
  int id = gNextId++;
  handlers()[id] = std::move(handler);
  return id;
}

void removeExitHandler(int id) { handlers().erase(id); }

void endProgram(int exitCode) {
  if (!gEnding) {
    gEnding = true;
    auto& h = handlers();
    // Later registrations first; a handler that ends the program again
    // (a fatal error inside the exit routine) finds gEnding set.
    while (!h.empty()) {
      auto it = std::prev(h.end());
      auto fn = std::move(it->second);
      h.erase(it);
      if (fn) fn();
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace hv::runtime
