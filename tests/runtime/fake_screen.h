// A stand-in for the text screens: a 25 x 80 grid of characters and
// attributes, and a set of fields that belong to the "current screen".
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "runtime/values/screen_field.h"

namespace hv::runtime::testing {

// Rows and columns count from 1 and are shifted to array indexes on access. Nothing checks bounds,
// so callers must stay within 25 rows and 80 columns.
class FakeScreen : public ScreenFieldAccess {
 public:
  FakeScreen() {
    std::memset(chars_, '.', sizeof chars_);
    std::memset(attrs_, 0, sizeof attrs_);
    // Registers this object's address, so it must stay alive while fields are used, and a second
    // instance would disturb the registration.
    registerScreenFieldAccess(this);
  }
  ~FakeScreen() override { registerScreenFieldAccess(nullptr); }

  // Must be the same address the field reference carries as its declaration; opening it twice has
  // no further effect.
  void open(const void* field) { current_.insert(field); }
  void closeAll() { current_.clear(); }

  bool isOnCurrentScreen(const ScreenFieldRef& field) const override {
    return current_.count(field.declaration) != 0;
  }
  void readShown(const ScreenFieldRef&, const ScreenFieldPlace& place, char* out) const override {
    std::memcpy(out, &chars_[place.row - 1][place.column - 1], place.length);
  }
  // The text's own length decides how many cells change, not the length in place.
  void draw(const ScreenFieldRef&, const ScreenFieldPlace& place, std::string_view text) override {
    ++draws;
    std::memcpy(&chars_[place.row - 1][place.column - 1], text.data(), text.size());
    std::memset(&attrs_[place.row - 1][place.column - 1], place.attribute, text.size());
  }

  std::string shown(int row, int column, int length) const {
    return std::string(&chars_[row - 1][column - 1], length);
  }
  // Changes characters only; attributes and the draw count stay as they were.
  void put(int row, int column, std::string_view text) {
    std::memcpy(&chars_[row - 1][column - 1], text.data(), text.size());
  }
  unsigned char attribute(int row, int column) const { return attrs_[row - 1][column - 1]; }

  int draws = 0;

 private:
  std::set<const void*> current_;
  char chars_[25][80];
  unsigned char attrs_[25][80];
};

}  // namespace hv::runtime::testing
