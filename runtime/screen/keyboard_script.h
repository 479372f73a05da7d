// A key source that plays a list of keys and idle periods, for tests of
// key waits, field entry and screen blanking without a terminal.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>

#include "runtime/screen/keyboard.h"

namespace hv::runtime {

class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  ScriptedKeys(std::initializer_list<int> codes) { press(codes); }

  void press(int code) { items_.push_back({code, 0, {}}); }
  void press(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
  }
  // A period of the given number of timer ticks without a key.
  void idle(int ticks) { items_.push_back({-1, ticks, {}}); }
  // Runs a check when the wait reaches this point (the display as it is
  // while the program waits for the next key), then goes on.
  void observe(std::function<void()> check) { items_.push_back({-2, 0, std::move(check)}); }

  bool exhausted() const { return items_.empty(); }
  size_t remaining() const { return items_.size(); }
  int bells() const { return bells_; }

  // Plays the next item.  Running out of keys in a wait is a fault of the
  // test (the code waited for more keys than were scripted): it stops the
  // process with a message rather than waiting for ever.
  bool waitKey(int* code, int* ticks) override;
  void bell() override { ++bells_; }

 private:
  struct Item {
    int code;  // -1: an idle period, -2: a check
    int ticks;
    std::function<void()> check;
  };
  std::deque<Item> items_;
  int bells_ = 0;
};

// Installs a ScriptedKeys as the key source for its lifetime.
class ScopedKeys {
 public:
  explicit ScopedKeys(ScriptedKeys* keys) : previous_(keySource()) { setKeySource(keys); }
  ~ScopedKeys() { setKeySource(previous_); }
  ScopedKeys(const ScopedKeys&) = delete;
  ScopedKeys& operator=(const ScopedKeys&) = delete;

 private:
  KeySource* previous_;
};

}  // namespace hv::runtime
