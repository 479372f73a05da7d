// A whole number counted up in a field of digit positions of a stored screen
// (a record counter), kept as a number beside the field: each increment
// draws the field from the number, without reading the number back from
// the field's characters.
//
// What it shows is at every step what increment(fieldValue(screen,
// element)) shows.  The number is taken as the field's while the field's
// characters are those the counter last drew or read; anything else that
// changed them (a statement that wrote the field, a screen opened or
// closed, a window over it) makes the next increment the runtime's own,
// and the counter takes the number from what that leaves.  A field that
// is not on the current screen, or whose picture is not of digits alone,
// is always counted the runtime's way.
#pragma once

#include <cstdint>

#include "runtime/screen/screen_image.h"
#include "runtime/values/picture.h"
#include "runtime/values/screen_field.h"
#include "runtime/values/value.h"

namespace hv::runtime {

class ScreenCounter {
 public:
  // The field of element `element` of `screen` (kept by address).
  void bind(const ScreenImage& screen, int element);

  // The field's operand, for every other statement (a blanking, a read).
  Value operand() const;
  operator Value() const { return operand(); }

  // The field's number plus one.
  void increment();

 private:
  // Takes the number from the field's characters.
  void learn();

  const ScreenImage* screen_ = nullptr;
  int element_ = -1;
  // While known_: the field is on the current screen, as it was found
  // there with the screens as screenChanges() counted them and the field
  // access in place; it shows count_ as shown_.
  bool known_ = false;
  uint64_t changes_ = 0;
  ScreenFieldAccess* access_ = nullptr;
  ScreenFieldRef ref_;
  ScreenFieldPlace place_;
  const Picture* picture_ = nullptr;
  int64_t count_ = 0;
  char shown_[256] = {};
};

// increment(REC_COUNT()) for a counter kept as a ScreenCounter.
inline void increment(ScreenCounter& counter) { counter.increment(); }

}  // namespace hv::runtime
