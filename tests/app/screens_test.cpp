#include "app/screens.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_variables.h"
#include "platform/signals.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_terminal.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/stacks.h"
#include "tests/app/pty_harness.h"

namespace hv::app {
namespace {

// Started with HV_SCREENS_CHILD set (by the terminal tests below, in a
// pseudo-terminal), this test program shows CONVERT_SCREEN on its terminal
// and then, for "fatal", stops with a fatal error (file not found in OPEN),
// or, for "break", waits for keys with Ctrl-Break handling installed and
// ends normally after Enter.
[[noreturn]] void runScreensOnTheTerminal(const std::string& mode) {
  // Exit code 3 keeps a display that did not start apart from the 0 and 255 the tests expect.
  if (!runtime::startTerminalDisplay()) std::_Exit(3);
  // The handlers go in before anything is drawn, so a parent that sees "CHILD" on the screen can
  // send Ctrl-C at once.
  if (mode != "fatal") platform::installBreakHandlers();
  runtime::openScreen(CONVERT_SCREEN());
  runtime::assign(runtime::textLiteral("CHILD"), DB_DESC());
  if (mode == "fatal") runtime::fatalError("ERROR IN OPEN", runtime::kFileNotFound);
  // Other keys are read and dropped. The Ctrl-C test relies on this loop still waiting after its
  // prompt has been answered.
  while (runtime::getKey() != runtime::key::kEnter) {}
  runtime::endProgram(0);
}

// Its constructor runs during static initialisation, so a child never reaches the test runner:
// runScreensOnTheTerminal does not return. Code called from there must not count on globals of
// other source files, whose order of construction is not fixed. Without the variable it does
// nothing.
struct ChildMode {
  ChildMode() {
    if (const char* mode = std::getenv("HV_SCREENS_CHILD")) runScreensOnTheTerminal(mode);
  }
} gChildMode;

using runtime::Cell;
namespace key = runtime::key;
using runtime::display;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Fixture for the tests that read the program's own display. The reset does not touch
// programVariables(), so a test that opens VERSION_SCREEN sets FROM_VERSION itself.
class ScreensTest : public ::testing::Test {
 protected:
  // The display has to be blank in 0x07 before a box is drawn, because expectBox takes those cells
  // as proof that nothing was written outside it.
  void SetUp() override {
    runtime::resetScreens();
    runtime::resetKeyboard();
    display().reset();
  }
  void TearDown() override {
    runtime::resetScreens();
    display().reset();
  }

  // Checks every cell of the box at (top, left): its characters row by row
  // and the one attribute of all of them; and that the ring of cells round
  // the box is untouched (blank in 0x07 after the reset).
  static void expectBox(int top, int left, const std::vector<std::string>& rows,
                        uint8_t attribute) {
    // The first row sets the width, so rows must not be empty. Box characters are single bytes
    // here, which makes a string's size its number of columns.
    int width = static_cast<int>(rows[0].size());
    for (size_t r = 0; r < rows.size(); ++r) {
      int row = top + static_cast<int>(r);
      ASSERT_EQ(rows[r].size(), static_cast<size_t>(width)) << "fixture row " << r + 1;
      EXPECT_EQ(display().text(row, left, width), rows[r]) << "row " << r + 1;
      for (int c = 0; c < width; ++c)
        EXPECT_EQ(display().cell(row, left + c).attribute, attribute)
            << "row " << r + 1 << " column " << c + 1;
    }
    // The ring includes the four corners, taken with the rows above and below. For the 12 by 30
    // box at (7, 26) it runs along rows 6 and 19 and columns 25 and 56, so a box checked here must
    // not touch the edge of the display.
    int bottom = top + static_cast<int>(rows.size()) - 1;
    for (int c = left - 1; c <= left + width; ++c) {
      EXPECT_EQ(display().cell(top - 1, c), (Cell{' ', 0x07})) << "above, column " << c;
      EXPECT_EQ(display().cell(bottom + 1, c), (Cell{' ', 0x07})) << "below, column " << c;
    }
    for (int r = top; r <= bottom; ++r) {
      EXPECT_EQ(display().cell(r, left - 1), (Cell{' ', 0x07})) << "left, row " << r;
      EXPECT_EQ(display().cell(r, left + width), (Cell{' ', 0x07})) << "right, row " << r;
    }
  }
};

// The rows of VERSION_SCREEN as its table gives them, with "3.X" shown in
// the release field.
std::vector<std::string> versionRows() {
  // Twelve rows of 30 columns. Row 9 holds the release in columns 6 to 8, which on the display is
  // row 15 from column 31.
  return {
      "\xC9" + rep('\xCD', 28) + "\xBB",
      "\xBA" + rep(' ', 9) + "HALDERVALE" + rep(' ', 9) + "\xBA",
      "\xBA" + rep(' ', 3) + "FILE CONVERSION PROGRAM" + rep(' ', 2) + "\xBA",
      "\xC7" + rep('\xC4', 28) + "\xB6",
      "\xBA" + rep(' ', 4) + "WHICH VERSION ARE YOU" + rep(' ', 3) + "\xBA",
      "\xBA" + rep(' ', 6) + "CONVERTING FROM?" + rep(' ', 6) + "\xBA",
      "\xC7" + rep('\xC4', 10) + "\xC2" + rep('\xC4', 17) + "\xB6",
      "\xBA"
      " SELECTED \xB3" +
          rep(' ', 5) + "CHOICES" + rep(' ', 5) + "\xBA",
      "\xBA" + rep(' ', 4) + "3.X" + rep(' ', 3) + "\xB3" + rep(' ', 5) + "2.X  3.X" + rep(' ', 4) +
          "\xBA",
      "\xC7" + rep('\xC4', 10) + "\xC1" + rep('\xC4', 17) + "\xB6",
      "\xBA" + rep(' ', 28) + "\xBA",
      "\xC8" + rep('\xCD', 28) + "\xBC",
  };
}

TEST_F(ScreensTest, VersionScreenOpensCentredWithTheCellsOfItsTable) {
  // Set before the screen opens, since the expected rows already show "3.X" in the release field.
  programVariables().FROM_VERSION = "3.X";
  runtime::openScreen(VERSION_SCREEN());
  runtime::display(-1, -1);
  // Centred: top (25 - 12) / 2 + 1 = 7, left (80 - 30) / 2 + 1 = 26.
  expectBox(7, 26, versionRows(), 0x4F);
  // The list counts from 0, so fields[1] is the screen's second field. Positions are those of the
  // display, not of the box: row 17 is box row 11, which is blank until something is written
  // there.
  const runtime::OpenScreen* s = runtime::currentScreen();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->fields.size(), 3u);
  EXPECT_EQ(s->fields[0].length, 0);  // field 1: nothing to draw
  EXPECT_EQ(s->fields[1].row, 15);
  EXPECT_EQ(s->fields[1].column, 31);
  EXPECT_EQ(s->fields[1].items.size(), 2u);
  EXPECT_EQ(s->fields[2].row, 17);
  EXPECT_EQ(s->fields[2].column, 30);
  EXPECT_EQ(s->fields[2].length, 22);
}

TEST_F(ScreensTest, ConvertScreenOpensCentredWithItsFieldsBlank) {
  runtime::openScreen(CONVERT_SCREEN());
  runtime::display(-1, -1);
  // Later tests use display positions taken from this picture: box row 4 is display row 13 and box
  // row 6 is row 15. The "OF" in box columns 24 and 25 falls on display columns 43 and 44.
  const std::vector<std::string> rows = {
      "\xC9" + rep('\xCD', 39) + "\xBB",
      "\xBA" + rep(' ', 4) + "CONVERTING RECORDS TO NEW FORMAT" + rep(' ', 3) + "\xBA",
      "\xC7" + rep('\xC4', 39) + "\xB6",
      "\xBA DATA FILE :" + rep(' ', 27) + "\xBA",
      "\xBA" + rep(' ', 39) + "\xBA",
      "\xBA RECORD    :" + rep(' ', 10) + "OF" + rep(' ', 15) + "\xBA",
      "\xC8" + rep('\xCD', 39) + "\xBC",
  };
  // Centred: top (25 - 7) / 2 + 1 = 10, left (80 - 41) / 2 + 1 = 20.
  expectBox(10, 20, rows, 0x1F);
}

// This box has a fixed place. Centring its 4 rows and 26 columns by the rule of the other two
// screens would give row 11, column 28.
TEST_F(ScreensTest, BuildScreenOpensAtRowTenColumnTwentyNine) {
  runtime::openScreen(BUILD_SCREEN());
  runtime::assign(runtime::textLiteral("  CEMETERY DATA"), BUILD_WHAT());
  const std::vector<std::string> rows = {
      "\xC9" + rep('\xCD', 24) + "\xBB",
      "\xBA BUILDING KEY FILES FOR \xBA",
      "\xBA" + rep(' ', 4) + "  CEMETERY DATA" + rep(' ', 5) + "\xBA",
      "\xC8" + rep('\xCD', 24) + "\xBC",
  };
  expectBox(10, 29, rows, 0x1F);
  // The field is 17 columns wide and the text 15, so two blanks follow it, both on the display and
  // in what readText gives back.
  runtime::assign(runtime::textLiteral("  REMARKS NAMES"), BUILD_WHAT());
  EXPECT_EQ(display().text(12, 34, 17), "  REMARKS NAMES  ");
  EXPECT_EQ(runtime::readText(BUILD_WHAT()), "  REMARKS NAMES  ");
}

// Zero shows as blanks, smaller numbers stand to the right without leading zeros, and a number of
// seven digits fills the field with asterisks instead of losing a digit.
TEST_F(ScreensTest, TheCountersShowThroughTheSixDigitPicture) {
  runtime::openScreen(CONVERT_SCREEN());
  struct Case {
    int32_t value;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {0, "      "},    {5, "     5"},      {840, "   840"},
      {1234, "  1234"}, {999999, "999999"}, {1234567, "******"},
  };
  // REC_TOTAL at columns 28 to 33 of the box (display 47 to 52), REC_COUNT
  // at 15 to 20 (display 34 to 39), both on row 6 (display row 15).
  for (const Case& c : cases) {
    // The total comes from the long stack and the count from an inline value, so both kinds of
    // source pass through the picture.
    runtime::longStack().push(c.value);
    runtime::assign(runtime::longTop(), REC_TOTAL());
    EXPECT_EQ(display().text(15, 47, 6), c.shown) << c.value;
    runtime::assign(runtime::longInline(c.value), REC_COUNT());
    EXPECT_EQ(display().text(15, 34, 6), c.shown) << c.value;
  }
  // The last case left asterisks in both fields. The columns between them, 40 to 46, must still
  // hold the box's own text.
  EXPECT_EQ(display().text(15, 40, 7), "   OF  ");
  EXPECT_EQ(display().cell(15, 47).attribute, 0x1F);
}

TEST_F(ScreensTest, TheCountRunsFromOneWithoutLeadingZerosAfterTheFieldsAreBlanked) {
  runtime::openScreen(CONVERT_SCREEN());
  runtime::display(-1, -1);
  // Gives the count something to lose, so that the blanking below is seen to work.
  runtime::assign(runtime::longInline(77), REC_COUNT());
  runtime::assign(runtime::textLiteral(""), REC_COUNT());
  runtime::assign(runtime::textLiteral(""), REC_TOTAL());
  EXPECT_EQ(display().text(15, 34, 6), "      ");
  EXPECT_EQ(display().text(15, 47, 6), "      ");
  // A blanked counter reads as 0, which is what lets the first increment below show 1.
  EXPECT_EQ(runtime::readLong(REC_COUNT()), 0);
  runtime::assign(runtime::longInline(12), REC_TOTAL());
  for (int n = 1; n <= 12; ++n) {
    runtime::increment(REC_COUNT());
    std::string expected = std::to_string(n);
    expected.insert(0, 6 - expected.size(), ' ');
    EXPECT_EQ(display().text(15, 34, 6), expected);
  }
  EXPECT_EQ(runtime::readLong(REC_COUNT()), 12);
  EXPECT_EQ(display().text(15, 47, 6), "    12");

  // A description fills its 25 columns; a blank one leaves the row blank.
  runtime::assign(runtime::textLiteral("NORTH HILL CEMETERY RECORDS 1990"), DB_DESC());
  // The text has 32 characters and is cut after the 25th, in display column 58. Column 59 lies
  // between the field and the border and must stay blank.
  EXPECT_EQ(display().text(13, 34, 25), "NORTH HILL CEMETERY RECOR");
  EXPECT_EQ(display().cell(13, 59).character, ' ');
  runtime::assign(runtime::textLiteral(""), DB_DESC());
  EXPECT_EQ(display().text(13, 22, 38), "DATA FILE :" + rep(' ', 27));
}

// A field of a screen that is not current has no place to keep a value, so an assignment to it is
// lost and a later opening starts blank. Code that needs the count after the screen has closed
// must keep it elsewhere.
TEST_F(ScreensTest, TheCountLivesOnlyOnTheScreenAndConvertScreenCanBeOpenedAgain) {
  // Not open: writing shows nothing, reading gives 0.
  runtime::assign(runtime::longInline(5), REC_COUNT());
  EXPECT_EQ(runtime::readLong(REC_COUNT()), 0);
  EXPECT_EQ(display().text(15, 34, 6), "      ");

  runtime::openScreen(CONVERT_SCREEN());
  runtime::assign(runtime::textLiteral("FIRST"), DB_DESC());
  runtime::closeScreen(CONVERT_SCREEN());
  runtime::openScreen(BUILD_SCREEN());
  runtime::assign(runtime::textLiteral("  CEMETERY DATA"), BUILD_WHAT());
  // While BUILD_SCREEN is current the progress fields are not on screen.
  runtime::assign(runtime::textLiteral("HIDDEN"), DB_DESC());
  // "HIDDEN" was dropped, not stored for later: the field reads as its full width of 25 blanks.
  EXPECT_EQ(runtime::readText(DB_DESC()), rep(' ', 25));
  runtime::closeScreen(BUILD_SCREEN());

  // The next database: CONVERT_SCREEN again, with its own description.
  runtime::openScreen(CONVERT_SCREEN());
  // Neither "FIRST" nor "HIDDEN" comes back, and the increment below counts from 0 again.
  EXPECT_EQ(display().text(13, 34, 25), rep(' ', 25));
  runtime::assign(runtime::textLiteral("SECOND"), DB_DESC());
  runtime::increment(REC_COUNT());
  EXPECT_EQ(display().text(13, 34, 6), "SECOND");
  EXPECT_EQ(display().text(15, 34, 6), "     1");
  runtime::closeScreen(CONVERT_SCREEN());

  // BUILD_SCREEN opened over itself, as after each later database.
  runtime::openScreen(BUILD_SCREEN());
  runtime::openScreen(BUILD_SCREEN());
  // Opening a screen that is already open adds a second entry; it neither replaces the first nor
  // is ignored.
  EXPECT_EQ(runtime::openScreenCount(), 2);
  runtime::assign(runtime::textLiteral("  REMARKS NAMES"), BUILD_WHAT());
  EXPECT_EQ(display().text(12, 34, 15), "  REMARKS NAMES");
}

// The count kept as a number draws, at every step, what the runtime's
// increment of the field draws: from each count of the table, through the
// overflow of the six digits, and after the field was written or covered
// by another screen between two increments.
TEST_F(ScreensTest, TheKeptCountShowsWhatTheFieldsIncrementShows) {
  enum class Step { kIncrement, kSet, kBlank, kOpenBuild, kCloseBuild, kReopen };
  struct Case {
    const char* what;
    int32_t start;
    std::vector<Step> steps;
    const char* last;  // the count's cells after the last step
  };
  const std::vector<Step> four(4, Step::kIncrement);
  const std::vector<Case> cases = {
      {"from 0", 0, four, "     4"},
      {"from 1", 1, four, "     5"},
      {"from 9", 9, four, "    13"},
      {"from 10", 10, four, "    14"},
      {"from 99999", 99999, four, "100003"},
      // 1000000 overflows the six digits; the stars read as no number.
      {"past six digits", 999998, four, "     2"},
      {"from the overflow", 999999, four, "     3"},
      {"written between",
       5,
       {Step::kIncrement, Step::kIncrement, Step::kSet, Step::kIncrement, Step::kIncrement,
        Step::kBlank, Step::kIncrement, Step::kIncrement},
       "     2"},
      {"under another screen",
       5,
       {Step::kIncrement, Step::kIncrement, Step::kOpenBuild, Step::kIncrement, Step::kCloseBuild,
        Step::kIncrement, Step::kIncrement},
       "     9"},
      {"screen opened again",
       7,
       {Step::kIncrement, Step::kIncrement, Step::kReopen, Step::kIncrement, Step::kIncrement},
       "     2"},
  };
  // The whole display after each step, counted one way or the other.
  auto run = [](const Case& c, bool kept) {
    runtime::resetScreens();
    display().reset();
    runtime::openScreen(CONVERT_SCREEN());
    runtime::assign(runtime::longInline(c.start), REC_COUNT());
    std::vector<std::string> shown;
    for (Step step : c.steps) {
      switch (step) {
        case Step::kIncrement:
          if (kept)
            runtime::increment(REC_COUNT());
          else
            runtime::increment(REC_COUNT().operand());
          break;
        case Step::kSet: runtime::assign(runtime::longInline(123), REC_COUNT()); break;
        case Step::kBlank: runtime::assign(runtime::textLiteral(""), REC_COUNT()); break;
        case Step::kOpenBuild: runtime::openScreen(BUILD_SCREEN()); break;
        case Step::kCloseBuild: runtime::closeScreen(BUILD_SCREEN()); break;
        case Step::kReopen: runtime::openScreen(CONVERT_SCREEN()); break;
      }
      std::string cells;
      for (int row = 1; row <= runtime::Display::kRows; ++row)
        cells += display().text(row, 1, runtime::Display::kColumns);
      shown.push_back(cells);
    }
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> byField = run(c, false);
    EXPECT_EQ(run(c, true), byField);
    // Row 15, columns 34 to 39.
    EXPECT_EQ(byField.back().substr(14 * 80 + 33, 6), c.last);
  }
}

// The display is switched before the screens open. Border, field and title cells then carry 0x0F
// where the colour tests find 0x1F and 0x4F.
TEST_F(ScreensTest, ABlackAndWhiteDisplayShowsTheScreensInItsOwnAttributes) {
  display().setMonochrome(true);
  runtime::openScreen(CONVERT_SCREEN());
  EXPECT_EQ(display().cell(10, 20).attribute, 0x0F);
  EXPECT_EQ(display().cell(13, 40).attribute, 0x0F);
  runtime::closeScreen(CONVERT_SCREEN());
  programVariables().FROM_VERSION = "3.X";
  runtime::openScreen(VERSION_SCREEN());
  EXPECT_EQ(display().cell(7, 26).attribute, 0x0F);
  EXPECT_EQ(display().cell(9, 40).attribute, 0x0F);
}

// Runs the child in a fresh directory of its own, because a fatal error writes a dump file into
// the directory it runs in.
class ScreensTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be an array that can be
    // changed, not a pointer to a literal.
    char name[] = "/tmp/hvscreens.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  bool start(const char* mode) {
    hv::testing::PtySession::Options o;
    // On Linux this link names the running executable, so the child is this very test program
    // wherever it was built.
    o.argv = {"/proc/self/exe"};
    o.directory = dir_;
    o.environment = {std::string("HV_SCREENS_CHILD=") + mode};
    return pty_.start(o);
  }
  // Looks at the start of the description field. The child fills it after opening its screen, so
  // the text also shows that the start-up steps are done.
  bool childShown() {
    return pty_.waitUntil(
        [](const hv::testing::VtScreen& s) { return s.text(13, 34, 5) == "CHILD"; }, kWait);
  }

  static constexpr int kWait = 20000;  // a deadline only: nothing measures time
  std::string dir_;
  hv::testing::PtySession pty_;
};

// Follows a fatal error from the window to the end of the process: a key press must close it with
// exit code 255, leave the alternate screen, turn the cursor on again and keep the report
// readable.
TEST_F(ScreensTerminalTest,
       AFatalErrorShowsTheProgramHaltWindowWaitsForAKeyAndRestoresTheTerminal) {
  ASSERT_TRUE(start("fatal"));
  // The window is drawn whole: its prompt and its last corner are there.
  ASSERT_TRUE(pty_.waitUntil(
      [](const hv::testing::VtScreen& v) {
        return v.text(18, 29, 25) == "Press any key to continue" && v.text(19, 72, 1) == "\u255D";
      },
      kWait))
      << pty_.output();
  // Refers to the session's current screen, so the checks after waitExit see the terminal as the
  // child left it.
  const hv::testing::VtScreen& s = pty_.screen();
  EXPECT_EQ(s.text(8, 10, 1), "\u2554");
  EXPECT_EQ(s.text(19, 72, 1), "\u255D");
  EXPECT_EQ(s.text(9, 36, 12), "Program Halt");
  EXPECT_EQ(s.attribute(9, 36), 0x4F);
  EXPECT_EQ(s.text(15, 12, 13), "ERROR IN OPEN");
  EXPECT_EQ(s.text(16, 12, 27), "ERROR CODE:2 FILE NOT FOUND");
  EXPECT_EQ(s.text(14, 12, 7), "VORLANE");
  EXPECT_EQ(s.text(18, 29, 25), "Press any key to continue");
  pty_.pressKey('x');
  EXPECT_EQ(pty_.waitExit(kWait), 255);
  EXPECT_FALSE(s.alternateScreen());
  EXPECT_TRUE(s.cursorVisible());
  // Once the terminal is back the report stays readable on it.
  EXPECT_TRUE(s.contains("ERROR CODE:2 FILE NOT FOUND")) << pty_.output();
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/VORLANE.DMP"));
}

TEST_F(ScreensTerminalTest, CtrlCShowsTheProgramStopPromptAndEnterContinues) {
  ASSERT_TRUE(start("break"));
  ASSERT_TRUE(childShown()) << pty_.output();
  // Taken before Ctrl-C is sent, yet the checks below read the prompt through it, since it follows
  // the terminal and is no copy.
  const hv::testing::VtScreen& s = pty_.screen();
  // Byte 3 is what a terminal sends for Ctrl-C.
  pty_.send("\x03");
  ASSERT_TRUE(pty_.waitUntil(
      [](const hv::testing::VtScreen& v) {
        // Waiting for the lower right corner as well as the prompt keeps the checks below from
        // reading a window that is half drawn.
        return v.contains("Press Esc to quit program, Enter to continue") &&
               v.text(16, 65, 1) == "\u255D";
      },
      kWait))
      << pty_.output();
  EXPECT_EQ(s.text(11, 22, 38), "Program Stop  Version 2.1 Release 2105");
  EXPECT_EQ(s.text(13, 36, 10), "Ctrl-Break");
  EXPECT_EQ(s.text(10, 16, 1), "\u2554");
  pty_.pressKey('x');  // refused
  // This Enter answers the prompt and must not reach the child's own key loop, which would end the
  // program. The second Enter, further down, is the one that does.
  pty_.pressKey(key::kEnter);
  ASSERT_TRUE(pty_.waitUntil(
      [](const hv::testing::VtScreen& v) {
        // The trailing blanks matter: "Ctrl-Break" stood in columns 36 to 45 of this row, so they
        // show that the window's text is gone, not just that "CHILD" is back.
        return !v.contains("Program Stop") && v.text(13, 34, 10) == "CHILD     ";
      },
      kWait))
      << "the screen under the prompt did not come back";
  EXPECT_EQ(s.text(11, 25, 32), "CONVERTING RECORDS TO NEW FORMAT");
  pty_.pressKey(key::kEnter);
  EXPECT_EQ(pty_.waitExit(kWait), 0);
  EXPECT_FALSE(s.alternateScreen());
}

}  // namespace
}  // namespace hv::app
