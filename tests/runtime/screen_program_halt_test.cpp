/*
 * Checks how halt texts build up line by line in a window on the text display, when that window
 * waits for a key, and that the cells it covered come back. Display, keyboard and halt window are
 * global state, so the fixture resets all three before each test. Scripted keys stand in for the
 * user, and checks on the visible window are queued in the script, because the covered cells are
 * back once the wait is over. The last test calls the frame, save and scroll functions directly,
 * without the fixture.
 */
#include "runtime/screen/program_halt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

// Row by row from (1,1), so cell (r, c) sits at index (r - 1) * 80 + (c - 1): row 20, column 40 is
// 19 * 80 + 39.
std::vector<Cell> snapshot() {
  std::vector<Cell> cells;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) cells.push_back(display().cell(r, c));
  return cells;
}

// The 59 cells of an inner row from column 12, trailing blanks removed.
std::string innerRow(int row) {
  std::string text = display().text(row, 12, 59);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class ProgramHaltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetKeyboard();
    resetProgramHalt();
    display().reset();
    // Neighbouring cells get different letters, so a cell left unrestored or put back in the wrong
    // place makes the snapshots differ.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        display().putCell(r, c, Cell{static_cast<uint8_t>('a' + (r + c) % 26), 0x17});
  }
  void TearDown() override { resetProgramHalt(); }
};

// The blank after the last 0 is lost in innerRow, which is why row 17 is compared without it.
const char kReport[] =
    "VORLANE Version 2.1 Release 2105  3/14/126  9:05 AM\r\n"
    "ERROR IN OPEN\r\n"
    "ERROR CODE:2 FILE NOT FOUND\r\n"
    "DOS ERROR :0 \r\n";

TEST_F(ProgramHaltTest, TheReportIsShownLineByLineAndTheFinalWaitShowsItAgainWithThePrompt) {
  std::vector<Cell> before = snapshot();
  ScriptedKeys keys;
  ScopedKeys use(&keys);
  showProgramHalt(kReport);
  EXPECT_TRUE(keys.exhausted());  // four lines: no pause
  EXPECT_EQ(snapshot(), before);  // what the window covered is back
  EXPECT_TRUE(programHaltPending());

  // Queued ahead of the key, so these checks run during the final wait, with the window on the
  // display.
  keys.observe([&] {
    Display& d = display();
    EXPECT_EQ(d.cell(8, 10).character, 0xC9);
    EXPECT_EQ(d.cell(8, 72).character, 0xBB);
    EXPECT_EQ(d.cell(19, 10).character, 0xC8);
    EXPECT_EQ(d.cell(19, 72).character, 0xBC);
    EXPECT_EQ(d.cell(8, 40).character, 0xCD);
    EXPECT_EQ(d.cell(12, 10).character, 0xBA);
    EXPECT_EQ(d.text(9, 36, 12), "Program Halt");
    EXPECT_EQ(d.cell(9, 36).attribute, kRuntimeWindowAttribute);
    // Text enters at row 17 and moves up: four lines fill rows 14 to 17 and leave row 13 empty.
    EXPECT_EQ(innerRow(13), "");
    EXPECT_EQ(innerRow(14), "VORLANE Version 2.1 Release 2105  3/14/126  9:05 AM");
    EXPECT_EQ(innerRow(15), "ERROR IN OPEN");
    EXPECT_EQ(innerRow(16), "ERROR CODE:2 FILE NOT FOUND");
    EXPECT_EQ(innerRow(17), "DOS ERROR :0");
    EXPECT_EQ(d.text(18, 29, 25), "Press any key to continue");
    // The shadow: one row below and one column right, characters kept.
    for (int c = 11; c <= 73; ++c) EXPECT_EQ(d.cell(20, c).attribute, kShadowAttribute) << c;
    for (int r = 9; r <= 20; ++r) EXPECT_EQ(d.cell(r, 73).attribute, kShadowAttribute) << r;
    EXPECT_EQ(d.cell(20, 40).character, before[19 * 80 + 39].character);
    // Column 10 lies left of the shadow, so here the attribute must be unchanged too.
    EXPECT_EQ(d.cell(20, 10), before[19 * 80 + 9]);
  });
  keys.press('x');
  programHaltFinalWait();
  EXPECT_TRUE(keys.exhausted());
  EXPECT_FALSE(programHaltPending());
  EXPECT_EQ(snapshot(), before);
  programHaltFinalWait();  // nothing shown since the key: no wait
}

TEST_F(ProgramHaltTest, LongLinesBreakAtColumn70AndTheWindowKeepsItsContents) {
  setProgramHaltPause(false);
  ScriptedKeys keys;
  ScopedKeys use(&keys);
  // 61 characters: 59 fill columns 12 to 70 and "BC" goes on to the next row.
  std::string longLine = std::string(59, 'A') + "BC";
  showProgramHalt("FIRST\r\n" + longLine + "\n");
  showProgramHalt("\nLAST");
  keys.observe([&] {
    EXPECT_EQ(innerRow(12), "");
    EXPECT_EQ(innerRow(13), "FIRST");
    EXPECT_EQ(innerRow(14), std::string(59, 'A'));
    EXPECT_EQ(innerRow(15), "BC");
    EXPECT_EQ(innerRow(16), "");  // the second text began with a line feed
    EXPECT_EQ(innerRow(17), "LAST");
  });
  keys.press(key::kEnter);
  programHaltFinalWait();
  EXPECT_TRUE(keys.exhausted());
}

TEST_F(ProgramHaltTest, AfterEveryEighthLineThePausePromptWaitsForAKey) {
  std::string nine;
  // One line more than rows 10 to 17 can hold.
  for (int i = 1; i <= 9; ++i) nine += "LINE " + std::to_string(i) + "\r\n";
  {
    ScriptedKeys keys;
    keys.observe([] {
      EXPECT_EQ(innerRow(17), "LINE 8");
      EXPECT_EQ(innerRow(10), "LINE 1");
      EXPECT_EQ(display().text(18, 29, 25), "Press any key to continue");
    });
    keys.press(' ');
    ScopedKeys use(&keys);
    showProgramHalt(nine);
    EXPECT_TRUE(keys.exhausted());
    // One line shown since that key: the end of the program waits again.
    EXPECT_TRUE(programHaltPending());
  }
  // Drops the line still pending from the first run, so the second starts with an empty window.
  resetProgramHalt();
  {
    // Without the pause nothing waits until the end of the program.
    setProgramHaltPause(false);
    ScriptedKeys keys;
    ScopedKeys use(&keys);
    showProgramHalt(nine);
    EXPECT_TRUE(keys.exhausted());
    EXPECT_TRUE(programHaltPending());
  }
}

TEST(WindowTest, FramesTitlesAndScrolling) {
  display().reset();
  Rect window{10, 16, 7, 50};  // rows 10-16, columns 16-65
  // Must come before drawFrame, or restoreArea would bring back the frame instead of the blanks.
  // The shadow adds row 17 and column 66.
  SavedArea under = saveArea(withShadow(window));
  drawFrame(window, 0x4F, "Program Stop  Ctrl-Break", true);
  EXPECT_EQ(display().cell(10, 16).character, 0xC9);
  EXPECT_EQ(display().cell(16, 65).character, 0xBC);
  // A title of n characters centred on the first inner row starts at
  // left + (right - left + 2 - n) / 2.
  EXPECT_EQ(centredColumn(16, 65, 24), 29);
  EXPECT_EQ(display().text(11, 29, 24), "Program Stop  Ctrl-Break");
  // The halves are dropped: 3 / 2 gives 1, so the title starts at column 19.
  EXPECT_EQ(centredColumn(18, 63, 44), 18 + (47 - 44) / 2);
  writeText(13, 20, "ONE", 0x4F);
  // The explicit length keeps the zero character, which would otherwise end the string after "T";
  // it is shown as a blank.
  writeText(14, 20, std::string("T\0O", 3), 0x4F);
  EXPECT_EQ(display().text(14, 20, 3), "T O");
  // Only rows 13 and 14, columns 20 to 22 move: row 14 replaces "ONE" and blanks fill the row it
  // left.
  scrollUp(Rect{13, 20, 2, 3}, 0x4F);
  EXPECT_EQ(display().text(13, 20, 3), "T O");
  EXPECT_EQ(display().text(14, 20, 3), "   ");
  restoreArea(under);
  for (int r = 10; r <= 17; ++r)
    for (int c = 16; c <= 66; ++c) EXPECT_EQ(display().cell(r, c), (Cell{' ', 0x07}));
}

}  // namespace
}  // namespace hv::runtime
