#include "runtime/screen/keyboard.h"

#include <algorithm>

#include "runtime/base/error.h"
#include "runtime/screen/display.h"
#include "runtime/screen/screen_state.h"

#include "runtime/base/control_break.h"

namespace hv::runtime {
namespace {

// F11 and F12 in every shift state: keys of the extended keyboard only.
bool extendedOnly(int code) {
  for (int n : {11, 12})
    if (code == key::f(n) || code == key::ctrlF(n) || code == key::altF(n) ||
        code == key::shiftF(n))
      return true;
  return false;
}

KeyboardState& state() { return screenState().keyboard; }

constexpr size_t kMaxAlertRanges = 16;

// The one place where the key wait gives a pending Ctrl-Break its turn:
// the Program Stop prompt, which returns when the operator continues.
void keyWaitPass() { checkBreak(); }

int redefined(int code) {
  const auto& list = state().redefinitions;
  auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(code, 0),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  return it != list.end() && it->first == code ? it->second : code;
}

bool inAlertRange(int code) {
  for (const auto& [low, high] : state().alertRanges)
    if (code >= low && code <= high) return true;
  return false;
}

}  // namespace

void setKeySource(KeySource* source) { state().source = source; }
KeySource* keySource() { return state().source; }

// Reading a key:
// - the idle counter starts at 0;
// - until a key comes: blank the display once the idle counter reaches
//   the blanking time, and give a pending Ctrl-Break its turn;
// - a key while the display is blanked only restores it and is dropped;
// - a key without a code is dropped; the code is KEYCODE;
// - the key redefinitions apply;
// - F1 is returned like any key (no help file is in use);
// - an alert key is returned as Enter, with the alert marked.
int getKey() {
  KeyboardState& s = state();
  Display& d = display();
  s.idle = 0;
  for (;;) {
    if (s.source == nullptr) {
      setSuppliedErrorText("NO KEYBOARD: THE PROGRAM NEEDS A TERMINAL");
      fatalError("ERROR IN ACCEPT", kSuppliedText);
    }
    d.present();
    int code = 0;
    int ticks = 0;
    if (!s.source->waitKey(&code, &ticks)) {
      s.idle += ticks;
      if (s.blankingTicks != 0 && s.idle >= s.blankingTicks && !d.blanked()) {
        d.setBlanked(true);
        d.present();
      }
      keyWaitPass();
      continue;
    }
    s.idle = 0;
    if (d.blanked()) {
      d.setBlanked(false);
      d.present();
      continue;
    }
    if (code == 0 || !keySeen(code)) continue;  // no code, or not with these options
    s.keyCode = code;
    code = redefined(code);
    if (inAlertRange(code)) {
      s.alert = true;
      return key::kEnter;
    }
    return code;
  }
}

int KEYCODE() { return state().keyCode; }

void beep() {
  KeyboardState& s = state();
  ++s.beeps;
  if (!s.soundOn) return;
  if (s.source != nullptr) s.source->bell();
}

void setSoundOn(bool on) { state().soundOn = on; }
bool soundOn() { return state().soundOn; }
int beepCount() { return state().beeps; }

void setBlankingTicks(int ticks) { state().blankingTicks = ticks < 0 ? 0 : ticks; }
int blankingTicks() { return state().blankingTicks; }

void setKeyRedefinitions(std::vector<std::pair<int, int>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  state().redefinitions = std::move(pairs);
}

void setAlertRanges(std::vector<std::pair<int, int>> ranges) {
  if (ranges.size() > kMaxAlertRanges) ranges.resize(kMaxAlertRanges);
  state().alertRanges = std::move(ranges);
}
bool alertKeyPressed() { return state().alert; }

void resetKeyboard() {
  KeySource* source = state().source;
  state() = KeyboardState{};
  state().source = source;
  display().setBlanked(false);
}

void setEnhancedKeyboard(bool on) { screenState().enhancedKeyboard = on; }

bool keySeen(int code) { return screenState().enhancedKeyboard || !extendedOnly(code); }

}  // namespace hv::runtime
