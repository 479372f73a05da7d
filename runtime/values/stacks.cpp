/*
 * Implements the string and condition operations of the evaluation stacks and their fatal stops.
 * String pushes append through growOrStop, which turns a failed allocation into a fatal error;
 * pops work backwards from the trailing length byte. The stacks are shared by all callers, so
 * pushes and pops must match in order.
 */
#include "runtime/values/stacks.h"

#include <cstring>
#include <new>

#include "runtime/base/error.h"
#include "runtime/base/memory_failure.h"

namespace hv::runtime {
namespace stack_detail {

void stackEmpty(int code) { fatalError("EVALUATION STACK", code); }
void noMemory() { fatalError("EVALUATION STACK", kInsufficientMemory); }

}  // namespace stack_detail

namespace {

using stack_detail::noMemory;
using stack_detail::stackEmpty;

// Growing a stack may fail for want of memory; that is reported as error 8
// (by the new-handler while the stack grows, or here when there is none).
template <typename Grow>
void growOrStop(Grow grow) {
  const AllocationReport report("EVALUATION STACK", kInsufficientMemory);
  bool ok = true;
  try {
    grow();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) noMemory();
}

}  // namespace

void StringStack::push(std::string_view text) {
  // A length of 256 would wrap to 0 in the single length byte.
  if (text.size() > kMaxStackText) text = text.substr(0, kMaxStackText);
  growOrStop([&] {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(static_cast<char>(text.size()));
  });
  ++count_;
}

size_t StringStack::pop(char* out) {
  if (count_ == 0) stackEmpty(kInternalStringStackEmpty);
  // The cast keeps lengths above 127 positive where char is signed. After pushing AB and C the
  // bytes are A B 2 C 1, so n is 1 and start is 5 - 1 - 1 = 3.
  size_t n = static_cast<uint8_t>(bytes_.back());
  size_t start = bytes_.size() - 1 - n;
  std::memcpy(out, bytes_.data() + start, n);
  if (peek_) {
    peek_ = false;
  } else {
    bytes_.resize(start);
    --count_;
  }
  return n;
}

std::string StringStack::popText() {
  char buffer[kMaxStackText];
  size_t n = pop(buffer);
  return std::string(buffer, n);
}

void ConditionStack::logicalNot() {
  if (items_.empty()) stackEmpty(kInternalConditionStackEmpty);
  items_.back() = items_.back() == 0 ? 1 : 0;
}

void ConditionStack::logicalOr() {
  // A lone entry is popped before the check below stops the program. The OR keeps raw bytes: 1
  // with 255 leaves 255.
  uint8_t v = pop();
  if (items_.empty()) stackEmpty(kInternalConditionStackEmpty);
  items_.back() = static_cast<uint8_t>(items_.back() | v);
}

void resetStacks() {
  longStack().clear();
  realStack().clear();
  stringStack().clear();
  referenceStack().clear();
  conditionStack().clear();
}

}  // namespace hv::runtime
