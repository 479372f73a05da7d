/*
 * Plays scripted items from the front of one queue: checks run in passing until a key or an idle
 * period can be returned.
 */
#include "runtime/screen/keyboard_script.h"

#include <cstdio>
#include <cstdlib>

namespace hv::runtime {

bool ScriptedKeys::waitKey(int* code, int* ticks) {
  while (!items_.empty() && items_.front().code == -2) {
    // Taken off the queue before it runs, so the check sees only what follows.
    std::function<void()> check = std::move(items_.front().check);
    items_.pop_front();
    check();
  }
  if (items_.empty()) {
    std::fputs("scripted keys ran out: the key wait asked for more keys than the test gave\n",
               stderr);
    std::abort();
  }
  Item item = std::move(items_.front());
  items_.pop_front();
  if (item.code < 0) {
    *ticks = item.ticks;
    return false;
  }
  *code = item.code;
  return true;
}

}  // namespace hv::runtime
