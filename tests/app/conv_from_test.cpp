#include "app/conv_from.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_variables.h"
#include "app/screens.h"
#include "runtime/accept.h"
#include "runtime/display.h"
#include "runtime/keyboard.h"
#include "runtime/keyboard_script.h"
#include "runtime/screen.h"

namespace hv::app {
namespace {

using runtime::display;
using runtime::ScriptedKeys;
namespace key = runtime::key;

// VERSION_SCREEN is centred at row 7, column 26: the release field is at
// display row 15, column 31, the items "2.X" at column 43 and "3.X" at 48,
// the confirm prompt at row 17, column 30.
constexpr int kItemRow = 15;
constexpr int kField = 31;
constexpr int kTwo = 43;
constexpr int kThree = 48;
constexpr int kPromptRow = 17;
constexpr int kPrompt = 30;
constexpr uint8_t kNormal = 0x4F;
constexpr uint8_t kActive = 0x7C;  // the reverse of 0x4F, intensity kept

void expectAttribute(int row, int column, int length, uint8_t attribute, const char* what) {
  for (int c = column; c < column + length; ++c)
    EXPECT_EQ(display().cell(row, c).attribute, attribute) << what << ", column " << c;
}

// The item shown as current on the release field.
void expectCurrent(const char* item) {
  bool two = std::string(item) == "2.X";
  expectAttribute(kItemRow, kTwo, 3, two ? kActive : kNormal, "2.X");
  expectAttribute(kItemRow, kThree, 3, two ? kNormal : kActive, "3.X");
}

class ConvFromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::resetScreens();
    runtime::resetKeyboard();
    display().reset();
    programVariables().FROM_VERSION = "   ";
  }
  void TearDown() override { runtime::resetScreens(); }

  void openVersionScreen(const char* release) {
    programVariables().FROM_VERSION = release;
    runtime::openScreen(VERSION_SCREEN());
    runtime::display(-1, -1);
  }
};

TEST_F(ConvFromTest, AcceptFirstPassesFieldOneThenMovesBetweenTheItemsAndAssignsOnEnter) {
  openVersionScreen("3.X");
  ScriptedKeys keys;
  runtime::ScopedKeys use(&keys);

  runtime::accept();  // field 1 has no picture: completed without a key
  EXPECT_EQ(runtime::FIELD(), 1);
  EXPECT_TRUE(keys.exhausted());

  keys.observe([] {
    expectCurrent("3.X");
    EXPECT_EQ(display().text(kPromptRow, kPrompt, 22), std::string(22, ' '));
  });
  keys.press(key::kRight);  // wraps along the row
  keys.observe([] { expectCurrent("2.X"); });
  keys.press(key::kRight);
  keys.observe([] { expectCurrent("3.X"); });
  keys.press(key::kLeft);
  keys.observe([] { expectCurrent("2.X"); });
  keys.press('3');
  keys.observe([] { expectCurrent("3.X"); });
  keys.press('2');
  keys.observe([] {
    expectCurrent("2.X");
    EXPECT_EQ(display().text(kItemRow, kField, 3), "3.X");  // not assigned yet
  });
  keys.press(key::kEnter);
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 2);
  EXPECT_EQ(programVariables().FROM_VERSION, "2.X");
  EXPECT_EQ(display().text(kItemRow, kField, 3), "2.X");
  expectAttribute(kItemRow, kTwo, 3, kNormal, "2.X after the field");
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(ConvFromTest, ThePreselectedItemIsTheOneMatchingTheVariable) {
  openVersionScreen("2.X");
  ScriptedKeys keys;
  keys.observe([] { expectCurrent("2.X"); });
  keys.press(key::kDown);  // no item below: takes the current one
  runtime::ScopedKeys use(&keys);
  runtime::accept();
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 2);
  EXPECT_EQ(programVariables().FROM_VERSION, "2.X");
}

TEST_F(ConvFromTest, TheConfirmFieldGoesBackOnEscAndUpAndCompletesOnAnyOtherKey) {
  openVersionScreen("3.X");
  ScriptedKeys keys;
  runtime::ScopedKeys use(&keys);
  runtime::accept();
  keys.press(key::kEnter);
  runtime::accept();
  ASSERT_EQ(runtime::FIELD(), 2);

  // Esc at the confirm field: back to the release field inside the same
  // ACCEPT, which then ends when that field is completed.
  keys.observe([] {
    EXPECT_EQ(display().text(kPromptRow, kPrompt, 22), "PRESS 'F10' IF CORRECT");
    expectAttribute(kPromptRow, kPrompt, 22, kActive, "prompt");
  });
  keys.press(key::kEsc);
  keys.observe([] {
    EXPECT_EQ(display().text(kPromptRow, kPrompt, 22), std::string(22, ' '));
    expectCurrent("3.X");
  });
  keys.press(key::kLeft);
  keys.press(key::kEnter);
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 2);
  EXPECT_EQ(programVariables().FROM_VERSION, "2.X");

  // Up goes back the same way.
  keys.press(key::kUp);
  keys.observe([] { expectCurrent("2.X"); });
  keys.press(key::kEnter);
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 2);

  // Enter completes it with KEYCODE 257; the prompt's cells come back.
  keys.press(key::kEnter);
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 3);
  EXPECT_EQ(runtime::KEYCODE(), 257);
  EXPECT_EQ(display().text(kPromptRow, kPrompt, 22), std::string(22, ' '));
  expectAttribute(kPromptRow, kPrompt, 22, kNormal, "prompt area");

  // After the last field ACCEPT starts again at the first; F10 completes
  // the confirm field with KEYCODE 2058.
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 1);
  keys.press(key::kEnter);
  runtime::accept();
  keys.press(key::kF10);
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 3);
  EXPECT_EQ(runtime::KEYCODE(), 2058);
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(ConvFromTest, EscAndUpAtTheReleaseFieldHaveNowhereToGoAndBeep) {
  openVersionScreen("3.X");
  ScriptedKeys keys{key::kEsc, key::kUp, 'x', key::kEnter};
  runtime::ScopedKeys use(&keys);
  runtime::accept();
  int before = runtime::beepCount();
  runtime::accept();
  EXPECT_EQ(runtime::FIELD(), 2);
  EXPECT_EQ(runtime::beepCount(), before + 3);  // Esc, Up, and x (no such item)
  EXPECT_EQ(programVariables().FROM_VERSION, "3.X");
}

TEST_F(ConvFromTest, ConvFromPreselects3XAndClosesTheScreenAfterF10) {
  std::vector<runtime::Cell> before;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) before.push_back(display().cell(r, c));
  ScriptedKeys keys;
  keys.observe([] {
    EXPECT_EQ(display().text(kItemRow, kField, 3), "3.X");
    expectCurrent("3.X");
  });
  keys.press({key::kEnter, key::kF10});
  runtime::ScopedKeys use(&keys);
  CONV_FROM();
  EXPECT_EQ(programVariables().FROM_VERSION, "3.X");
  EXPECT_EQ(runtime::openScreenCount(), 0);
  std::vector<runtime::Cell> after;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) after.push_back(display().cell(r, c));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(ConvFromTest, AnyKeyButF10AtTheConfirmFieldReturnsToTheReleaseField) {
  ScriptedKeys keys;
  keys.press({'2', key::kEnter});
  keys.press(key::kEnter);  // not F10: the release field again
  keys.observe([] { expectCurrent("2.X"); });
  keys.press({key::kRight, key::kEnter});
  keys.press('n');  // not F10 either
  keys.press({key::kLeft, key::kEnter});
  keys.press(key::kF10);
  runtime::ScopedKeys use(&keys);
  CONV_FROM();
  EXPECT_EQ(programVariables().FROM_VERSION, "2.X");
  EXPECT_EQ(runtime::openScreenCount(), 0);
  EXPECT_TRUE(keys.exhausted());
}

}  // namespace
}  // namespace hv::app
