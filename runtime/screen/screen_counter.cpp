#include "runtime/screen/screen_counter.h"

#include <cstring>

#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/conversion.h"
#include "runtime/values/screen_field.h"

namespace hv::runtime {

void ScreenCounter::bind(const ScreenImage& screen, int element) {
  if (screen_ == &screen && element_ == element) return;
  screen_ = &screen;
  element_ = element;
  known_ = false;
}

Value ScreenCounter::operand() const { return fieldValue(*screen_, element_); }

void ScreenCounter::increment() {
  ScreenFieldAccess* access = screenFieldAccess();
  if (known_ && access != nullptr) {
    // The field's place and look as its operand would carry them now.
    const ScreenFieldRef ref = fieldRef(*screen_, element_);
    const ScreenElement& e = screen_->elements[static_cast<size_t>(element_)];
    const Picture& picture = *screen_->pictureOf(e);
    if (access->isOnCurrentScreen(ref)) {
      ScreenFieldPlace place = fieldPlace(ref);
      place.length = picture.displayLength;
      char now[256];
      access->readShown(ref, place, now);
      char next[256];
      const size_t n = picture.displayLength;
      if (std::memcmp(now, shown_, n) == 0 && digitPictureText(picture, count_ + 1, next)) {
        access->draw(ref, place, std::string_view(next, n));
        int64_t drawn = 0;
        known_ = digitPictureNumber(picture, std::string_view(next, n), &drawn) &&
                 drawn == count_ + 1;
        count_ += 1;
        std::memcpy(shown_, next, n);
        return;
      }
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
  known_ = true;
}

}  // namespace hv::runtime
