#include "runtime/screen/screen_counter.h"

#include <cstring>

#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/conversion.h"

namespace hv::runtime {

void ScreenCounter::bind(const ScreenImage& screen, int element) {
  if (screen_ == &screen && element_ == element) return;
  screen_ = &screen;
  element_ = element;
  known_ = false;
}

Value ScreenCounter::operand() const { return fieldValue(*screen_, element_); }

void ScreenCounter::increment() {
  // With the screens as they were, the field's operand is the one it was
  // found as: the runtime's increment would read the characters shown,
  // take their digits as the number, add one and draw the sum's picture.
  // Those characters being shown_, the number is count_.
  ScreenFieldAccess* access = screenFieldAccess();
  if (known_ && access == access_ && screenChanges() == changes_) {
    const size_t n = static_cast<size_t>(place_.length);
    char now[256];
    access->readShown(ref_, place_, now);
    char next[256];
    if (std::memcmp(now, shown_, n) == 0 && digitPictureText(*picture_, count_ + 1, next)) {
      access->draw(ref_, place_, std::string_view(next, n));
      // The next increment reads these characters as the number drawn
      // (not so once the sum overflows the picture).
      int64_t drawn = 0;
      known_ = digitPictureNumber(*picture_, std::string_view(next, n), &drawn) &&
               drawn == count_ + 1;
      count_ += 1;
      std::memcpy(shown_, next, n);
      return;
    }
  }
  runtime::increment(operand());
  learn();
}

void ScreenCounter::learn() {
  known_ = false;
  const Value v = operand();
  ScreenFieldAccess* access = screenFieldAccess();
  if (v.kind != ValueKind::ScreenPicture || v.picture == nullptr || !isDigitPicture(*v.picture) ||
      v.length != v.picture->displayLength || access == nullptr ||
      !access->isOnCurrentScreen(v.field))
    return;
  char now[256];
  access->readShown(v.field, v.place(), now);
  int64_t number = 0;
  if (!digitPictureNumber(*v.picture, std::string_view(now, v.length), &number)) return;
  std::memcpy(shown_, now, v.length);
  count_ = number;
  changes_ = screenChanges();
  access_ = access;
  ref_ = v.field;
  place_ = v.place();
  picture_ = v.picture;
  known_ = true;
}

}  // namespace hv::runtime
