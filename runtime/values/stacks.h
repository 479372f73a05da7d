// The evaluation stacks: intermediate results of expressions and function
// results wait here for the statement that consumes them.
//
//   LongStack       32-bit signed integers
//   RealStack       8-byte reals
//   StringStack     texts of 0 to 255 characters (a longer text is cut
//                   to 255 when pushed); held as one byte string in which
//                   each entry is its characters followed by its length
//                   byte, so that the top's length is the last byte
//   ReferenceStack  element references made by subscripting (the
//                   element's value descriptor)
//   ConditionStack  truth bytes: 0 false, anything else true (1 from
//                   comparisons and tests, 255 from the constant true)
//
// The first four have a one-shot peek switch: while it is set, the next
// pop returns the top without removing it and clears the switch.  Popping
// an empty stack stops the program with an internal error (1002 long,
// 1003 real, 1004 string, 1005 reference, 1007 condition); a push that
// finds no memory stops it with error 8.  The stacks live for the whole
// run and are not cleared between statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/memory_failure.h"
#include "runtime/values/value.h"

namespace hv::runtime {

constexpr int kInternalReadNotAllowed = 1000;
constexpr int kInternalWriteNotAllowed = 1001;
constexpr int kInternalLongStackEmpty = 1002;
constexpr int kInternalRealStackEmpty = 1003;
constexpr int kInternalStringStackEmpty = 1004;
constexpr int kInternalReferenceStackEmpty = 1005;
constexpr int kInternalConditionStackEmpty = 1007;
constexpr int kInternalNoOperand = 1011;
constexpr int kInternalSubscriptCount = 1012;

constexpr size_t kMaxStackText = 255;

namespace stack_detail {
// Popping an empty stack (the internal error of that stack) and a push that
// finds no memory (error 8) stop the program.
[[noreturn]] void stackEmpty(int code);
[[noreturn]] void noMemory();

// Makes room for more items when a push finds the stack full; no memory
// for it is error 8, whether the new-handler or the allocator says so.
template <typename Items>
[[gnu::noinline]] void grow(Items& items) {
  const AllocationReport report("EVALUATION STACK", kInsufficientMemory);
  try {
    items.reserve(items.capacity() < 16 ? 16 : items.capacity() * 2);
  } catch (const std::bad_alloc&) {
    noMemory();
  }
}
}  // namespace stack_detail

// The operations are inline: a statement pushes and pops several times, and
// each is a few instructions.
template <typename T, int EmptyError>
class ValueStack {
 public:
  void push(const T& value) {
    if (items_.size() == items_.capacity()) stack_detail::grow(items_);
    items_.push_back(value);
  }
  T pop() {
    if (items_.empty()) stack_detail::stackEmpty(EmptyError);
    if (peek_) {
      peek_ = false;
      return items_.back();
    }
    T value = items_.back();
    items_.pop_back();
    return value;
  }
  // The top, changed in place (not affected by the peek switch).
  T& top() {
    if (items_.empty()) stack_detail::stackEmpty(EmptyError);
    return items_.back();
  }
  void setPeek() { peek_ = true; }
  bool peekSet() const { return peek_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    peek_ = false;
  }

 private:
  std::vector<T> items_;
  bool peek_ = false;
};

using LongStack = ValueStack<int32_t, kInternalLongStackEmpty>;
using RealStack = ValueStack<double, kInternalRealStackEmpty>;
// An element reference is a by-reference value: its descriptor is kept,
// without the inline storage no such value uses.
using ReferenceStack = ValueStack<ValueDescriptor, kInternalReferenceStackEmpty>;

class StringStack {
 public:
  void push(std::string_view text);
  // Copies the top's characters to out (room for 255) and returns the count.
  size_t pop(char* out);
  std::string popText();
  void setPeek() { peek_ = true; }
  bool peekSet() const { return peek_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    bytes_.clear();
    count_ = 0;
    peek_ = false;
  }

 private:
  std::vector<char> bytes_;
  size_t count_ = 0;
  bool peek_ = false;
};

class ConditionStack {
 public:
  static constexpr uint8_t kTrue = 255;
  void push(uint8_t truth) {
    if (items_.size() == items_.capacity()) stack_detail::grow(items_);
    items_.push_back(truth);
  }
  void pushBool(bool truth) { push(truth ? 1 : 0); }
  uint8_t pop() {
    if (items_.empty()) stack_detail::stackEmpty(kInternalConditionStackEmpty);
    uint8_t v = items_.back();
    items_.pop_back();
    return v;
  }
  // The constant true (255).
  void pushTrue() { push(kTrue); }
  // The top becomes 1 when it was 0, else 0.
  void logicalNot();
  // Pops one value and ORs it bitwise into the new top.
  void logicalOr();
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

 private:
  std::vector<uint8_t> items_;
};

inline LongStack& longStack() {
  static LongStack stack;
  return stack;
}
inline RealStack& realStack() {
  static RealStack stack;
  return stack;
}
inline StringStack& stringStack() {
  static StringStack stack;
  return stack;
}
inline ReferenceStack& referenceStack() {
  static ReferenceStack stack;
  return stack;
}
inline ConditionStack& conditionStack() {
  static ConditionStack stack;
  return stack;
}
// Empties all five stacks and clears the peek switches (start-up).
void resetStacks();

}  // namespace hv::runtime
