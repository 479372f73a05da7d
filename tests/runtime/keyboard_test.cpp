/*
 * Runs the key wait getKey on scripted input: codes of 0 are passed over, idle ticks blank the
 * display, and redefinitions and alert ranges change what comes back. ScriptedKeys holds presses,
 * idle spells and observations in order, and ScopedKeys makes it the key source, so the
 * observations run while getKey waits. The key code, blanking time and key tables are shared
 * state, so the fixture resets the keyboard on both sides of a test.
 */
#include "runtime/screen/keyboard.h"

#include <gtest/gtest.h>

#include "runtime/screen/display.h"
#include "runtime/screen/keyboard_script.h"

namespace hv::runtime {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetKeyboard();
    display().reset();
  }
  void TearDown() override { resetKeyboard(); }
};

TEST_F(KeyboardTest, KeysWithoutACodeAreSwallowedAndKeycodeHoldsTheLastKey) {
  ScriptedKeys keys{0, key::kF10, 0, 0, key::kEnter};
  ScopedKeys use(&keys);
  EXPECT_EQ(KEYCODE(), 0);
  EXPECT_EQ(getKey(), key::kF10);
  EXPECT_EQ(KEYCODE(), 2058);
  EXPECT_EQ(getKey(), key::kEnter);
  EXPECT_EQ(KEYCODE(), 257);
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(KeyboardTest, IdlenessBlanksTheDisplayAndTheWakingKeyIsNotDelivered) {
  setBlankingTicks(kTicksPerMinute);
  ScriptedKeys keys;
  // One tick short of the limit the display must still be on; the next tick reaches the limit
  // exactly and blanks it.
  keys.idle(kTicksPerMinute - 1);
  keys.observe([] { EXPECT_FALSE(display().blanked()); });
  keys.idle(1);
  keys.observe([] { EXPECT_TRUE(display().blanked()); });
  keys.press('x');  // only wakes the display
  keys.observe([] { EXPECT_FALSE(display().blanked()); });
  keys.press('y');
  ScopedKeys use(&keys);
  EXPECT_EQ(getKey(), 'y');
  EXPECT_EQ(KEYCODE(), 'y');
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(KeyboardTest, EachKeyStartsTheIdleCountAfresh) {
  setBlankingTicks(100);
  ScriptedKeys keys;
  keys.idle(60);
  keys.press('a');
  keys.idle(60);  // 120 ticks in all, but only 60 since the last key
  keys.observe([] { EXPECT_FALSE(display().blanked()); });
  keys.press('b');
  ScopedKeys use(&keys);
  EXPECT_EQ(getKey(), 'a');
  EXPECT_EQ(getKey(), 'b');
}

TEST_F(KeyboardTest, BlankingTimeZeroNeverBlanks) {
  setBlankingTicks(0);
  ScriptedKeys keys;
  keys.idle(1'000'000);
  keys.observe([] { EXPECT_FALSE(display().blanked()); });
  keys.press('a');
  ScopedKeys use(&keys);
  EXPECT_EQ(getKey(), 'a');
}

TEST_F(KeyboardTest, RedefinitionsReplaceKeysAndAlertKeysComeBackAsEnter) {
  setKeyRedefinitions({{'q', key::kEsc}, {key::f(2), key::f(3)}});
  // The range includes its upper end: F6 comes back as Enter below, while KEYCODE still tells
  // which key it was.
  setAlertRanges({{key::f(5), key::f(6)}});
  ScriptedKeys keys{'q', key::f(2), 'w', key::f(6)};
  ScopedKeys use(&keys);
  EXPECT_EQ(getKey(), key::kEsc);
  EXPECT_EQ(KEYCODE(), 'q');  // KEYCODE keeps the key as pressed
  EXPECT_EQ(getKey(), key::f(3));
  EXPECT_EQ(getKey(), 'w');
  EXPECT_FALSE(alertKeyPressed());
  EXPECT_EQ(getKey(), key::kEnter);
  EXPECT_TRUE(alertKeyPressed());
  EXPECT_EQ(KEYCODE(), key::f(6));
}

TEST_F(KeyboardTest, TheBeepSoundsOnlyWithSoundOn) {
  ScriptedKeys keys;
  ScopedKeys use(&keys);
  beep();
  EXPECT_EQ(keys.bells(), 1);
  setSoundOn(false);
  beep();
  EXPECT_EQ(keys.bells(), 1);
  // The count includes the silent beep, so it reaches 2 while the bell has rung once.
  EXPECT_EQ(beepCount(), 2);
}

}  // namespace
}  // namespace hv::runtime
