// How values reach the fields of the open screen.
//
// A `ScreenString` or `ScreenPicture` value names one field of a stored
// screen.  The values layer does not know screens: the text screens
// implement ScreenFieldAccess and register it at start.  Writing a field
// draws its text only while the field belongs to the current screen;
// reading gives the characters shown there.  While nothing is registered,
// or the field is not one of the current screen's elements, writes do
// nothing and reads give blanks (or 0 for a number target).
//
// The values layer never formats through the interface: a `ScreenPicture`
// target is formatted (or not) before `draw` is called, and the text handed
// to `draw` always has exactly the field's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/values/values_state.h"

namespace hv::runtime {

// Identifies one field of a stored screen.  `declaration` is the screens'
// own description of the field (opaque to the values layer, compared only
// by the screens); `index` tells copies apart, e.g. the copy number of a
// member of a repeat group (0 when there is only one).
struct ScreenFieldRef {
  const void* declaration = nullptr;
  int index = 0;
};

// The position and look of a field as its value carries it: row and
// column (1-based display positions, as the screens put them into the
// value), length in characters (at most 255) and the display attribute.
struct ScreenFieldPlace {
  int row = 1;
  int column = 1;
  int length = 0;
  uint8_t attribute = 0x07;
};

class ScreenFieldAccess {
 public:
  virtual ~ScreenFieldAccess() = default;

  // True when the field is one of the elements of the current screen.
  virtual bool isOnCurrentScreen(const ScreenFieldRef& field) const = 0;

  // Copies the place.length characters currently shown from the field's
  // position into out.  Called only when isOnCurrentScreen(field).
  virtual void readShown(const ScreenFieldRef& field, const ScreenFieldPlace& place,
                         char* out) const = 0;

  // Draws text (exactly place.length characters) at the field's row and
  // column in place.attribute.  Called only when isOnCurrentScreen(field).
  virtual void draw(const ScreenFieldRef& field, const ScreenFieldPlace& place,
                    std::string_view text) = 0;
};

// Registers the screens' implementation (nullptr removes it).  The
// implementation must outlive its registration.
inline void registerScreenFieldAccess(ScreenFieldAccess* access) {
  valuesState().screenFieldAccess = access;
}
inline ScreenFieldAccess* screenFieldAccess() { return valuesState().screenFieldAccess; }

}  // namespace hv::runtime
