#include "app/conv_from.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_variables.h"
#include "app/screens.h"
#include "runtime/base/exit.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_terminal.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"
#include "tests/app/pty_harness.h"

namespace hv::app {
namespace {

// Started with HV_CONV_FROM_CHILD set (by the terminal tests, in a
// pseudo-terminal), this test program runs the release choice on its
// terminal instead of the tests: CONV_FROM, the chosen release written to
// the file the variable names, then CONVERT_SCREEN with a count of 3 of
// 840 until a key is pressed.
[[noreturn]] void runReleaseChoiceOnTheTerminal(const char* out) {
  if (!runtime::startTerminalDisplay()) std::_Exit(3);
  CONV_FROM();
  {
    std::ofstream file(out);
    file << programVariables().FROM_VERSION;
  }
  runtime::openScreen(CONVERT_SCREEN());
  runtime::display(-1, -1);
  runtime::assign(runtime::textLiteral("PTY TEST DATABASE"), DB_DESC());
  runtime::assign(runtime::longInline(840), REC_TOTAL());
  for (int i = 0; i < 3; ++i) runtime::increment(REC_COUNT());
  runtime::getKey();
  runtime::endProgram(0);
}

struct ChildMode {
  ChildMode() {
    if (const char* out = std::getenv("HV_CONV_FROM_CHILD")) runReleaseChoiceOnTheTerminal(out);
  }
} gChildMode;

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

// The terminal tests: the test program itself, run as the child above in
// a pseudo-terminal with TERM=xterm, read back through the emulator.
class ConvFromTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hvconvfrom.XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    out_ = name;
  }
  void TearDown() override { ::unlink(out_.c_str()); }

  bool start(int rows, int columns) {
    testing::PtySession::Options o;
    o.argv = {"/proc/self/exe"};
    o.environment = {"HV_CONV_FROM_CHILD=" + out_};
    o.rows = rows;
    o.columns = columns;
    return pty_.start(o);
  }
  std::string chosen() const {
    std::ifstream file(out_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Waits until the release screen is drawn whole, its field showing the
  // release and that release's item current: the program waits for a key.
  bool versionScreenShows(const char* release) {
    int item = std::string(release) == "2.X" ? kTwo : kThree;
    return pty_.waitUntil(
        [&](const testing::VtScreen& s) {
          return s.text(18, 26, 1) == "\u255A" && s.text(kItemRow, kField, 3) == release &&
                 s.attribute(kItemRow, item) == kActive;
        },
        kWait);
  }

  static constexpr int kWait = 20000;  // a deadline only: nothing measures time
  std::string out_;
  testing::PtySession pty_;
};

std::string repeated(const char* utf8, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += utf8;
  return out;
}

TEST_F(ConvFromTerminalTest, TheReleaseChoiceWorksOnAnXtermOf80By25) {
  ASSERT_TRUE(start(25, 80));
  ASSERT_TRUE(versionScreenShows("3.X")) << pty_.output();
  const testing::VtScreen& s = pty_.screen();
  EXPECT_EQ(s.text(7, 26, 30), "\u2554" + repeated("\u2550", 28) + "\u2557");
  EXPECT_EQ(s.text(8, 26, 30), "\u2551         HALDERVALE         \u2551");
  EXPECT_EQ(s.text(13, 26, 30),
            "\u255F" + repeated("\u2500", 10) + "\u252C" + repeated("\u2500", 17) + "\u2562");
  EXPECT_EQ(s.text(15, 26, 30), "\u2551    3.X   \u2502     2.X  3.X    \u2551");
  EXPECT_EQ(s.text(18, 26, 30), "\u255A" + repeated("\u2550", 28) + "\u255D");
  EXPECT_EQ(s.attribute(7, 26), 0x4F);
  EXPECT_EQ(s.attribute(12, 40), 0x4F);
  EXPECT_EQ(s.attribute(kItemRow, kThree), kActive);
  EXPECT_EQ(s.attribute(kItemRow, kTwo), kNormal);
  EXPECT_EQ(s.text(6, 26, 30), std::string(30, ' '));

  pty_.pressKey(key::kLeft);
  ASSERT_TRUE(pty_.waitUntil(
      [](const testing::VtScreen& v) { return v.attribute(kItemRow, kTwo) == kActive; }, kWait));
  EXPECT_EQ(s.attribute(kItemRow, kThree), kNormal);
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitForText("PRESS 'F10' IF CORRECT", kWait));
  EXPECT_EQ(s.text(kPromptRow, kPrompt, 22), "PRESS 'F10' IF CORRECT");
  EXPECT_EQ(s.attribute(kPromptRow, kPrompt), kActive);
  EXPECT_EQ(s.text(kItemRow, kField, 3), "2.X");

  pty_.pressKey(key::kF10);
  // The progress screen comes in one picture, sent row by row: waited for
  // until its last field is there.
  ASSERT_TRUE(pty_.waitUntil(
      [](const testing::VtScreen& v) {
        return v.text(15, 34, 6) == "     3" && v.text(15, 47, 6) == "   840" &&
               v.attribute(15, 52) == 0x1F;
      },
      kWait))
      << pty_.output();
  EXPECT_FALSE(s.contains("HALDERVALE"));
  EXPECT_EQ(s.text(11, 25, 32), "CONVERTING RECORDS TO NEW FORMAT");
  EXPECT_EQ(s.text(13, 22, 11), "DATA FILE :");
  EXPECT_EQ(s.text(13, 34, 17), "PTY TEST DATABASE");
  EXPECT_EQ(s.text(15, 47, 6), "   840");
  EXPECT_EQ(s.attribute(10, 20), 0x1F);
  EXPECT_EQ(s.attribute(15, 52), 0x1F);

  pty_.pressKey(key::kEnter);
  EXPECT_EQ(pty_.waitExit(kWait), 0);
  EXPECT_FALSE(s.alternateScreen());
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(chosen(), "2.X");
}

TEST_F(ConvFromTerminalTest, OnA24RowTerminalTheScreensAllShow) {
  ASSERT_TRUE(start(24, 80));
  ASSERT_TRUE(versionScreenShows("3.X")) << pty_.output();
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitForText("PRESS 'F10' IF CORRECT", kWait));
  pty_.pressKey(key::kF10);
  ASSERT_TRUE(pty_.waitUntil(
      [](const testing::VtScreen& v) { return v.text(15, 47, 6) == "   840"; }, kWait));
  pty_.pressKey(key::kEnter);
  EXPECT_EQ(pty_.waitExit(kWait), 0);
  EXPECT_EQ(chosen(), "3.X");
}

TEST_F(ConvFromTerminalTest, ATooSmallTerminalAsksForALargerWindowUntilItIsResized) {
  ASSERT_TRUE(start(20, 60));
  ASSERT_TRUE(pty_.waitForText("of at least 80 columns and 24 rows", kWait)) << pty_.output();
  pty_.resize(25, 80);
  ASSERT_TRUE(versionScreenShows("3.X")) << pty_.output();
  EXPECT_FALSE(pty_.screen().contains("at least 80 columns"));
  pty_.pressKey('2');
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitForText("PRESS 'F10' IF CORRECT", kWait));
  pty_.pressKey(key::kF10);
  ASSERT_TRUE(pty_.waitForText("CONVERTING RECORDS", kWait));
  pty_.pressKey(key::kEnter);
  EXPECT_EQ(pty_.waitExit(kWait), 0);
  EXPECT_EQ(chosen(), "2.X");
}

}  // namespace
}  // namespace hv::app
