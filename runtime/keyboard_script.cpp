/*
 * Answers each key wait with the next queued item: a negative code reports elapsed ticks and
 * false, and an empty queue aborts the process.
 */
#include "runtime/keyboard_script.h"

#include <cstdio>
#include <cstdlib>

namespace hv::runtime {

bool ScriptedKeys::waitKey(int* code, int* ticks) {
  if (items_.empty()) {
    std::fputs("scripted keys ran out: the key wait asked for more keys than the test gave\n",
               stderr);
    std::abort();
  }
  Item item = items_.front();
  items_.pop_front();
  if (item.code < 0) {
    *ticks = item.ticks;
    return false;
  }
  *code = item.code;
  return true;
}

}  // namespace hv::runtime
