// Reading keys: getKey, the last key code (KEYCODE), the refusal beep, the
// idle counter and screen blanking.
//
// Keys come from a KeySource: the terminal while the program runs on one
// (runtime/display_terminal.h), a ScriptedKeys list in tests.  The key wait
// counts timer ticks (18.2 a second) since the last key; when they reach
// the blanking time the display is blanked, and the next key only wakes it.
// Every pass of the wait without a key also gives a pending Ctrl-Break its
// chance (the Program Stop prompt).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/keys.h"

namespace hv::runtime {

namespace key = platform::key;

// Timer ticks in one minute.
constexpr int kTicksPerMinute = 1092;
constexpr int kDefaultBlankingTicks = 10 * kTicksPerMinute;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for a key for about one timer tick.  True with the key's code
  // (0 for a key without one) when a key came; otherwise false, with the
  // timer ticks that passed meanwhile in *ticks.
  virtual bool waitKey(int* code, int* ticks) = 0;
  // Sounds the refusal tone.
  virtual void bell() {}
};

// The source getKey reads (nullptr: none).  The source must outlive its
// use.
void setKeySource(KeySource* source);
KeySource* keySource();

// Waits for the next key and returns its code (see getKey's steps in
// keyboard.cpp).  Without a key source the program stops: there is nobody
// at a keyboard to answer.
int getKey();

// The KEYCODE function: the code of the last key read, 0 before the first.
int KEYCODE();

// The refusal beep: sounded only when sound is on.
void beep();
void setSoundOn(bool on);
bool soundOn();
// Beeps sounded so far (sound on or off), for tests of refused keys.
int beepCount();

// Blanking time in timer ticks; 0 switches blanking off.
void setBlankingTicks(int ticks);
int blankingTicks();

// The extended keyboard (option E): without it the key wait ignores F11
// and F12 in every shift state.  keySeen is false for a key it ignores.
void setEnhancedKeyboard(bool on);
bool keySeen(int code);

// Key redefinitions: a key found in the list is replaced by its partner.
void setKeyRedefinitions(std::vector<std::pair<int, int>> pairs);
// Alert keys: up to 16 ranges of codes; such a key is returned as Enter
// (KEYCODE keeps the real key) and marks that an alert key ended the field.
void setAlertRanges(std::vector<std::pair<int, int>> ranges);
bool alertKeyPressed();

// Back to the state at start (KEYCODE 0, sound on, ten minutes' blanking,
// no redefinitions or alert keys, nothing blanked).
void resetKeyboard();

}  // namespace hv::runtime
