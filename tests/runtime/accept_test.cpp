/*
 * Drives ACCEPT over a choice field with scripted keys and checks the variable, the field it ended
 * on, the beeps and the cell attributes. The fixture builds a small screen, opens it and lets
 * ACCEPT read from the script in place of a keyboard. Screens, keyboard and display are state
 * shared beyond the fixture, so they are reset before each test. The screen must be open and the
 * key source in place before accept() is called.
 */
#include "runtime/screen/accept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/screen.h"

namespace hv::runtime {
namespace {

class AcceptChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetScreens();
    resetKeyboard();
    display().reset();
  }
  void TearDown() override { resetScreens(); }

  // A choice field of three items on one row, "ONE", "TWO", "SIX", with
  // the given flags, followed by a pause field; the variable starts as
  // "TWO".  Returns what the variable holds after one ACCEPT with the keys,
  // and the field number ACCEPT ended with.
  std::pair<std::string, int> run(uint16_t flags, std::vector<int> keys) {
    variable_ = "TWO";
    picture_ = plainTextPicture(3);
    ScreenImageBuilder b(4, 30, 0x1F);
    b.position(3, 3);
    b.pauseField(1, 2, "FIRST");
    b.choiceField(2, 2, &picture_, &variable_, {{3, 5, "ONE"}, {3, 10, "TWO"}, {3, 15, "SIX"}},
                  flags | kElementReverseHighlight);
    image_ = b.build();
    openScreen(image_);
    // Starts ACCEPT on the choice field; the pause field, number 1, is then reached only by going
    // back.
    select(2);
    ScriptedKeys script;
    for (int k : keys) script.press(k);
    ScopedKeys use(&script);
    accept();
    // A case that ends ACCEPT too early leaves keys over and fails here, even if variable and
    // field happen to match.
    EXPECT_TRUE(script.exhausted());
    return {variable_, FIELD()};
  }

  // The builder is given the addresses of variable_ and picture_, so they are members, which still
  // exist when TearDown resets the screens.
  std::string variable_;
  Picture picture_;
  ScreenImage image_;
};

TEST_F(AcceptChoiceTest, KeysOfTheChoiceField) {
  struct Case {
    const char* name;
    uint16_t flags;
    std::vector<int> keys;
    std::string variable;
    int field;
  };
  const uint16_t wraps = kChoiceWraps;
  // Each case starts on "TWO", the middle item. Two Lefts go to "ONE", then round to "SIX"; 'o'
  // searches past "SIX" and comes round to "ONE". Where the field ends up as 1, the last key 'k'
  // is taken by the pause field and ends ACCEPT there.
  const std::vector<Case> cases = {
      {"Enter takes the preselected item", 0, {key::kEnter}, "TWO", 2},
      {"Home and End", 0, {key::kEnd, key::kEnter}, "SIX", 2},
      {"Home", 0, {key::kHome, key::kEnter}, "ONE", 2},
      {"Tab moves on in list order", 0, {key::kTab, key::kEnter}, "SIX", 2},
      {"Tab past the last item ends the field without assigning",
       0,
       {key::kTab, key::kTab},
       "TWO",
       2},
      {"Tab past the last item wraps with flag bit 0",
       wraps,
       {key::kTab, key::kTab, key::kEnter},
       "ONE",
       2},
      {"Shift-Tab before the first item goes back (to the pause field)",
       0,
       {key::kShiftTab, key::kShiftTab, 'k'},
       "TWO",
       1},
      {"Left with no neighbour goes to the far end of the row",
       0,
       {key::kLeft, key::kLeft, key::kEnter},
       "SIX",
       2},
      {"Right with no neighbour goes to the far end of the row",
       0,
       {key::kRight, key::kRight, key::kEnter},
       "ONE",
       2},
      {"Down with no neighbour ends the field without assigning",
       0,
       {key::kEnd, key::kDown},
       "TWO",
       2},
      {"Down with no neighbour assigns with flag bit 0", wraps, {key::kEnd, key::kDown}, "SIX", 2},
      {"Up with no neighbour goes back", 0, {key::kUp, 'k'}, "TWO", 1},
      {"Esc goes back without assigning", 0, {key::kEnd, key::kEsc, 'k'}, "TWO", 1},
      {"a selection character in either case", 0, {'s', key::kEnter}, "SIX", 2},
      {"a selection character searches on after the current item", 0, {'o', key::kEnter}, "ONE", 2},
      {"with flag bit 4 a selection character also assigns",
       kElementSelectAssigns,
       {'o'},
       "ONE",
       2},
      {"an unknown character and other keys are refused",
       0,
       {'z', key::kF10, ' ', key::kEnter},
       "TWO",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so the screen opened by the previous case has to be
    // dropped here.
    resetScreens();
    auto [variable, field] = run(c.flags, c.keys);
    EXPECT_EQ(variable, c.variable);
    EXPECT_EQ(field, c.field);
  }
}

TEST_F(AcceptChoiceTest, RefusedKeysBeepAndTheCurrentItemShowsHighlighted) {
  // Only the difference counts: 'z' and F10 add one beep each, Enter none.
  int before = beepCount();
  variable_ = "TWO";
  picture_ = plainTextPicture(3);
  ScreenImageBuilder b(4, 30, 0x1F);
  b.position(3, 3);
  b.choiceField(2, 2, &picture_, &variable_, {{3, 5, "ONE"}, {3, 10, "TWO"}},
                kElementReverseHighlight);
  image_ = b.build();
  openScreen(image_);
  ScriptedKeys script;
  script.observe([] {
    // Window at row 3, column 3: items on display row 5, columns 7 and 12.
    EXPECT_EQ(display().cell(5, 7).attribute, 0x1F);
    EXPECT_EQ(display().cell(5, 12).attribute, 0x79);
  });
  script.press({'z', key::kF10, key::kEnter});
  ScopedKeys use(&script);
  accept();
  EXPECT_EQ(beepCount(), before + 2);
  EXPECT_EQ(display().cell(5, 12).attribute, 0x1F);  // back to normal once left
  // The field sits at row 2, column 2 of a window placed at 3, 3, so its value shows at 2 + 3 - 1
  // = 4 both ways.
  EXPECT_EQ(display().text(4, 4, 3), "TWO");
}

}  // namespace
}  // namespace hv::runtime
