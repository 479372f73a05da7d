#include "runtime/screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/accept.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"

namespace hv::runtime {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetScreens();
    resetKeyboard();
    display().reset();
  }
  void TearDown() override { resetScreens(); }

  // Fills the display with a pattern of characters and attributes so that
  // any cell a screen changes or fails to restore shows.
  static void pattern() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        display().putCell(r, c,
                          Cell{static_cast<uint8_t>('A' + (r * 7 + c) % 26),
                               static_cast<uint8_t>((r * 3 + c) % 128)});
  }
  static std::vector<Cell> snapshot() {
    std::vector<Cell> cells;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cells.push_back(display().cell(r, c));
    return cells;
  }
};

TEST_F(ScreenTest, RepeatEncodedTextsExpandAndZeroCharactersLeaveCellsAlone) {
  EXPECT_EQ(expandRepeatText("\xC9\xFF\xCD\x27\xBB"), "\xC9" + std::string(39, '\xCD') + "\xBB");
  EXPECT_EQ(expandRepeatText("AB\xFF"
                             "C\x01"
                             "D"),
            "ABCD");
  EXPECT_EQ(expandRepeatText("A\xFF"
                             "C"),
            "A");  // a run cut short is dropped

  pattern();
  std::vector<Cell> before = snapshot();
  ScreenImageBuilder b(3, 41, 0x1F, kScreenDrawOver);
  b.position(5, 10);
  b.label(1, 1, "\xC9\xFF\xCD\x27\xBB", 0, true);
  b.label(2, 1, std::string("\xBA\xFF\x00\x27\xBA", 5), 0, true);
  ScreenImage screen = b.build();
  openScreen(screen);
  EXPECT_EQ(display().text(5, 10, 41), "\xC9" + std::string(39, '\xCD') + "\xBB");
  for (int c = 10; c <= 50; ++c) EXPECT_EQ(display().cell(5, c).attribute, 0x1F) << c;
  EXPECT_EQ(display().cell(6, 10).character, 0xBA);
  EXPECT_EQ(display().cell(6, 50).character, 0xBA);
  for (int c = 11; c <= 49; ++c) {
    Cell was = before[static_cast<size_t>(5) * 80 + static_cast<size_t>(c - 1)];
    EXPECT_EQ(display().cell(6, c), was) << "column " << c << " changed";
  }
}

TEST_F(ScreenTest, AMemberOfARepeatGroupIsDrawnOncePerCopy) {
  ScreenImageBuilder b(10, 20, 0x07);
  b.position(3, 5);
  int group = b.repeatGroup(1, 1, 3, 2, 2, 10);
  int member = b.label(2, 3, "XY");
  b.inGroup(member, group);
  ScreenImage screen = b.build();
  openScreen(screen);
  // Copies k = 0..5 at row + 2 * (k mod 3), column + 10 * (k div 3).
  for (int row : {4, 6, 8})
    for (int column : {7, 17})
      EXPECT_EQ(display().text(row, column, 2), "XY") << row << "," << column;
  EXPECT_EQ(display().text(5, 7, 2), "  ");
  EXPECT_EQ(display().text(10, 7, 2), "  ");
  EXPECT_EQ(display().text(4, 27, 2), "  ");
}

TEST_F(ScreenTest, WindowsArePlacedAgainstTheReferenceArea) {
  struct Case {
    const char* name;
    ReferenceArea reference;
    int rows, columns;
    std::optional<int> row, column;
    int top, left;
  };
  const std::vector<Case> cases = {
      {"both operands, fits", {1, 1, 0}, 4, 26, 10, 29, 10, 29},
      {"no operands at start: below and after row 1", {1, 1, 0}, 12, 30, {}, {}, 2, 1},
      {"below and after the last field", {9, 6, 3}, 5, 10, {}, {}, 10, 9},
      {"does not fit below: ends just above", {23, 1, 0}, 7, 10, {}, {}, 16, 1},
      {"fits neither below nor above: centred", {12, 1, 0}, 14, 10, {}, {}, 6, 1},
      {"does not fit to the right: ends at the reference column", {1, 75, 3}, 3, 20, {}, {}, 2, 56},
      {"fits neither side: centred", {1, 30, 0}, 3, 60, {}, {}, 2, 11},
      {"row operand near the bottom", {1, 1, 0}, 7, 10, 24, {}, 16, 1},
      {"column operand clamped to the display", {1, 1, 0}, 3, 10, {}, 95, 2, 71},
      {"a row operand drops the reference width", {5, 5, 5}, 3, 10, 1, {}, 1, 5},
  };
  for (const Case& c : cases) {
    WindowPlace p = placeWindow(c.reference, c.rows, c.columns, c.row, c.column);
    EXPECT_EQ(p.top, c.top) << c.name;
    EXPECT_EQ(p.left, c.left) << c.name;
  }
}

TEST_F(ScreenTest, ClosingAWindowRestoresEveryCoveredCellWithItsAttribute) {
  pattern();
  std::vector<Cell> before = snapshot();
  ScreenImageBuilder b(4, 26, 0x1F);
  b.position(10, 29);
  b.label(1, 1, "\xC9\xFF\xCD\x18\xBB", 0, true);
  b.label(2, 3, "TEXT");
  ScreenImage screen = b.build();
  openScreen(screen);
  ASSERT_EQ(currentScreen()->top, 10);
  ASSERT_EQ(currentScreen()->left, 29);
  EXPECT_NE(snapshot(), before);
  // Cells inside the window that no element covers are cleared.
  EXPECT_EQ(display().cell(12, 54), (Cell{' ', 0x1F}));
  EXPECT_EQ(display().cell(11, 30), (Cell{' ', 0x1F}));
  closeScreen(screen);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(currentScreen(), nullptr);
}

TEST_F(ScreenTest, OnlyTheCurrentScreenCanBeClosedAndTheOneBelowComesBack) {
  ScreenImageBuilder lower(5, 20, 0x1F);
  lower.position(2, 2);
  ScreenImage a = lower.build();
  ScreenImageBuilder upper(3, 10, 0x4E);
  upper.position(3, 3);
  ScreenImage b = upper.build();
  openScreen(a);
  openScreen(b);
  EXPECT_EQ(attributeInForce(), 0x4E);
  closeScreen(a);  // not the current screen: nothing happens
  EXPECT_EQ(openScreenCount(), 2);
  EXPECT_EQ(display().cell(3, 3).attribute, 0x4E);
  closeScreen(b);
  EXPECT_EQ(openScreenCount(), 1);
  EXPECT_EQ(currentScreen()->image, &a);
  EXPECT_EQ(attributeInForce(), 0x1F);
  EXPECT_EQ(display().cell(3, 3), (Cell{' ', 0x1F}));
}

TEST_F(ScreenTest, AFullScreenClosesTheOthersAndItsCloseClearsTheDisplay) {
  ScreenImageBuilder w(5, 20, 0x1F);
  ScreenImage window = w.build();
  ScreenImageBuilder f(0, 0, 0x30);
  f.label(25, 80, "Z");
  ScreenImage full = f.build();
  openScreen(window);
  openScreen(full);
  EXPECT_EQ(openScreenCount(), 1);
  EXPECT_EQ(display().cell(1, 1), (Cell{' ', 0x30}));
  EXPECT_EQ(display().cell(25, 80), (Cell{'Z', 0x30}));
  closeScreen(full);
  EXPECT_EQ(openScreenCount(), 0);
  EXPECT_EQ(display().cell(25, 80), (Cell{' ', 0x30}));
}

TEST_F(ScreenTest, AttributesFollowTheFlagsOfScreenAndElements) {
  struct Case {
    uint16_t flags;
    uint8_t attribute;
    uint8_t effective;
  };
  // Blinking, then bright, then reverse.
  const std::vector<Case> cases = {
      {0, 0x1F, 0x1F},
      {kScreenBlinking, 0x17, 0x97},
      {kScreenBright, 0x17, 0x1F},
      {kScreenReverse, 0x17, 0x71},
      {kScreenReverse | kScreenBright | kScreenBlinking, 0x12, 0xA9},
  };
  for (const Case& c : cases) {
    resetScreens();
    ScreenImageBuilder b(2, 4, c.attribute, c.flags);
    ScreenImage s = b.build();
    openScreen(s);
    EXPECT_EQ(currentScreen()->attribute, c.effective) << std::hex << c.flags;
    EXPECT_EQ(display().cell(2, 1).attribute, c.effective) << std::hex << c.flags;
    closeScreen(s);
  }

  // Flag bit 0 of the screen takes the attribute in force; of an element,
  // the attribute already on the display at its position.
  setAttributeInForce(0x2E);
  ScreenImageBuilder b(3, 10, 0x1F, kScreenTakeAttribute);
  b.position(5, 5);
  int taken = b.label(1, 1, "AB", kElementTakeAttribute);
  int own = b.label(2, 1, "CD", kElementReverse);
  b.attribute(own, 0x1E);
  int field = b.textField(3, 1, 4, kElementTakeAttribute | kElementReverseHighlight);
  ScreenImage s = b.build();
  openScreen(s);
  EXPECT_EQ(display().cell(5, 5), (Cell{'A', 0x2E}));
  EXPECT_EQ(display().cell(6, 5), (Cell{'C', 0x69}));
  EXPECT_EQ(currentScreen()->normal[static_cast<size_t>(taken)], 0x2E);
  // A text element has no highlight, even with flag bit 6.
  EXPECT_EQ(currentScreen()->highlight[static_cast<size_t>(field)], 0);
}

TEST_F(ScreenTest, DerivedAttributesAndTheBlackAndWhiteMapping) {
  EXPECT_EQ(reverseAttribute(0x1F), 0x79);
  EXPECT_EQ(reverseAttribute(0x4F), 0x7C);
  EXPECT_EQ(reverseAttribute(0x97), 0xF1);
  struct Case {
    uint8_t colour;
    uint8_t blackAndWhite;
  };
  const std::vector<Case> cases = {
      {0x1F, 0x0F}, {0x4F, 0x0F}, {0x70, 0x70}, {0x07, 0x07}, {0x01, 0x01}, {0x7F, 0x78},
      {0x44, 0x00}, {0x17, 0x07}, {0x10, 0x70}, {0x9E, 0x8F}, {0x72, 0x70}, {0xF8, 0xF8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blackAndWhiteAttribute(c.colour), c.blackAndWhite) << std::hex << int(c.colour);

  // The display maps what is drawn on a black-and-white display.
  display().setMonochrome(true);
  display().put(1, 1, 'x', 0x1F);
  EXPECT_EQ(display().cell(1, 1).attribute, 0x0F);
  display().setMonochrome(false);
  // The palette: identity at start; an entry changes one colour.
  display().palette().set(1, 4);  // blue backgrounds and foregrounds become red
  display().put(1, 2, 'y', 0x1F);
  EXPECT_EQ(display().cell(1, 2).attribute, 0x4F);
  display().palette().reset();
  display().palette().set(0x1F, 0x0E);  // blinking bright white: yellow, no blink
  display().put(1, 3, 'z', 0x9F);
  EXPECT_EQ(display().cell(1, 3).attribute, 0x1E);
}

TEST_F(ScreenTest, ChoiceItemsAreLinkedToTheirNeighbours) {
  // Items:      0 (5,10)  1 (5,20)  2 (5,30)
  //             3 (7,10)            4 (7,31)
  //                       5 (9,22)
  std::vector<OpenItem> items;
  for (auto [row, column] :
       std::vector<std::pair<int, int>>{{5, 10}, {5, 20}, {5, 30}, {7, 10}, {7, 31}, {9, 22}}) {
    OpenItem it;
    it.row = row;
    it.column = column;
    it.length = 3;
    items.push_back(it);
  }
  linkChoiceItems(items, false);
  struct Links {
    int left, right, up, down;
  };
  // Worked out by hand: same-row and overlap searches first, then the
  // nearest item of the half-plane by (drow * 80 / 25)^2 + dcolumn^2.
  const std::vector<Links> expected = {
      {-1, 1, -1, 3},  // 0
      {0, 2, -1, 5},   // 1: 5 (columns 22-24) overlaps 20-22 below
      {1, 4, -1, 4},   // 2: right of it only 4, at 6^2 + 1^2
      {-1, 4, 0, 5},   // 3: below it only 5, at 6^2 + 12^2
      {3, -1, 2, 5},   // 4
      {1, 4, 1, -1},   // 5: left, 1 at 12^2 + 2^2 beats 3 at 6^2 + 12^2
  };
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].left, expected[i].left) << "left of " << i;
    EXPECT_EQ(items[i].right, expected[i].right) << "right of " << i;
    EXPECT_EQ(items[i].up, expected[i].up) << "up of " << i;
    EXPECT_EQ(items[i].down, expected[i].down) << "down of " << i;
  }

  // With wrapping, the row wraps around and so do the columns of a row.
  std::vector<OpenItem> row(items.begin(), items.begin() + 3);
  linkChoiceItems(row, true);
  EXPECT_EQ(row[0].left, 2);
  EXPECT_EQ(row[2].right, 0);
  EXPECT_EQ(row[0].up, -1);
}

TEST_F(ScreenTest, VerticalTiesGoToTheClosestColumnThenToTheRight) {
  std::vector<OpenItem> items;
  for (auto [row, column, length] :
       std::vector<std::tuple<int, int, int>>{{5, 10, 6}, {7, 8, 3}, {7, 12, 3}, {3, 6, 20}}) {
    OpenItem it;
    it.row = row;
    it.column = column;
    it.length = length;
    items.push_back(it);
  }
  linkChoiceItems(items, false);
  // Below item 0 (columns 10-15) both 1 (8-10) and 2 (12-14) overlap on
  // row 7, each 2 columns away: the one further right wins.
  EXPECT_EQ(items[0].down, 2);
  EXPECT_EQ(items[0].up, 3);
  EXPECT_EQ(items[1].up, 0);
}

TEST_F(ScreenTest, FieldsAreWrittenAndReadOnlyOnTheCurrentScreen) {
  ScreenImageBuilder b(5, 30, 0x1F);
  b.position(4, 10);
  int name = b.textField(2, 5, 8);
  ScreenImage s = b.build();
  ScreenFieldRef ref = fieldRef(s, name);

  writeField("HIDDEN", ref);  // no screen open
  EXPECT_EQ(readField(ref), std::string(8, ' '));
  EXPECT_EQ(FIELD(), 0);

  openScreen(s);
  writeField("SMITH", ref);
  EXPECT_EQ(display().text(5, 14, 8), "SMITH   ");
  EXPECT_EQ(display().cell(5, 14).attribute, 0x1F);
  EXPECT_EQ(readField(ref), "SMITH   ");
  writeField("A LONGER NAME", ref);
  EXPECT_EQ(display().text(5, 14, 10), "A LONGER  ");
  display(-1, -1);  // no entry fields: nothing changes
  EXPECT_EQ(readField(ref), "A LONGER");

  // Through the values layer.
  assign(textLiteral("JONES"), fieldValue(s, name));
  EXPECT_EQ(readText(fieldValue(s, name)), "JONES   ");

  // Covered by another window the field is no longer current.
  ScreenImageBuilder over(3, 10, 0x4F);
  over.position(20, 1);
  ScreenImage o = over.build();
  openScreen(o);
  writeField("NOT SHOWN", ref);
  EXPECT_EQ(readField(ref), std::string(8, ' '));
  closeScreen(o);
  EXPECT_EQ(readField(ref), "JONES   ");
}

TEST_F(ScreenTest, DisplayEraseAndUpdateWorkOnTheEntryFieldsAndPassOverPauseFields) {
  std::string first = "ALPHA";
  std::string second = "BETA ";
  Picture five = plainTextPicture(5);
  ScreenImageBuilder b(6, 30, 0x1F);
  b.position(2, 2);
  b.entryField(2, 2, &five, &first);
  b.pauseField(3, 2, "PROMPT");
  b.entryField(4, 2, &five, &second);
  ScreenImage s = b.build();
  openScreen(s);
  ASSERT_EQ(currentScreen()->fields.size(), 3u);
  EXPECT_EQ(FIELD(), 1);
  EXPECT_EQ(display().text(3, 3, 5), "     ");

  display(-1, -1);
  EXPECT_EQ(display().text(3, 3, 5), "ALPHA");
  EXPECT_EQ(display().text(4, 3, 6), "      ");  // the pause field shows nothing
  EXPECT_EQ(display().text(5, 3, 5), "BETA ");

  writeField("GAMMA", fieldRef(s, 0));
  writeField("DELTA", fieldRef(s, 2));
  update(3, 3);
  EXPECT_EQ(first, "ALPHA");
  EXPECT_EQ(second, "DELTA");
  update(-1, -1);
  EXPECT_EQ(first, "GAMMA");

  eraseFields(1, 2);
  EXPECT_EQ(first, "     ");
  EXPECT_EQ(display().text(3, 3, 5), "     ");
  EXPECT_EQ(second, "DELTA");

  resetScreens();
  display(-1, -1);  // no screen open: nothing happens
  eraseFields(-1, -1);
  update(-1, -1);
  select(1);
  EXPECT_EQ(second, "DELTA");
}

TEST_F(ScreenTest, AcceptWithoutAnOpenScreenStopsTheProgramWithError58) {
  EXPECT_EXIT(accept(), ::testing::ExitedWithCode(255), "NO OPEN SCREEN");
}

TEST_F(ScreenTest, AcceptOnAScreenWithoutEntryFieldsReturnsFieldZero) {
  ScreenImageBuilder b(3, 10, 0x1F);
  b.label(2, 2, "HELLO");
  ScreenImage s = b.build();
  openScreen(s);
  EXPECT_EQ(FIELD(), 1);
  accept();
  EXPECT_EQ(FIELD(), 0);
}

TEST_F(ScreenTest, TextEntryEditsTheFieldAndStoresItWhenLeftForwards) {
  setInsertMode(true);
  std::string name = "SMITH   ";
  Picture eight = plainTextPicture(8);
  ScreenImageBuilder b(3, 20, 0x1F);
  b.position(5, 5);
  int f = b.entryField(2, 3, &eight, &name, kElementUpperCase | kElementReverseHighlight);
  ScreenImage s = b.build();
  openScreen(s);
  display(-1, -1);
  ScriptedKeys keys;
  keys.observe([] {
    EXPECT_EQ(display().text(6, 7, 8), "SMITH   ");
    EXPECT_EQ(display().cell(6, 7).attribute, reverseAttribute(0x1F));
    EXPECT_TRUE(display().cursorVisible());
    EXPECT_EQ(display().cursorColumn(), 7);
  });
  // Insert mode: "o'" inserted at the start, End, then Backspace.
  keys.press({'o', '\'', key::kEnd, key::kBackspace, key::kHome, key::kDel});
  keys.observe([] { EXPECT_EQ(display().text(6, 7, 8), "'SMIT   "); });
  keys.press(key::kEnter);
  ScopedKeys use(&keys);
  accept();
  EXPECT_EQ(FIELD(), 1);
  EXPECT_EQ(name, "'SMIT   ");
  EXPECT_EQ(display().cell(6, 7).attribute, 0x1F);
  EXPECT_FALSE(display().cursorVisible());

  // A full field refuses a key in insert mode; Up puts the entry text back.
  name = "ABCDEFGH";
  display(-1, -1);
  int beeps = beepCount();
  ScriptedKeys more{'x', key::kCtrlHome, 'z', key::kUp, key::kEnter};
  ScopedKeys use2(&more);
  accept();
  EXPECT_GT(beepCount(), beeps);
  EXPECT_EQ(name, "ABCDEFGH");
  EXPECT_EQ(display().text(6, 7, 8), "ABCDEFGH");
  (void)f;
}

TEST_F(ScreenTest, MovingBackGoesToThePreviousFieldOperandOrTheNearestEarlierField) {
  std::string a = "A";
  std::string c = "C";
  Picture one = plainTextPicture(1);
  ScreenImageBuilder b(6, 20, 0x1F);
  b.position(2, 2);
  b.entryField(2, 2, &one, &a);                     // 1
  b.entryField(3, 2, nullptr, nullptr);             // 2: cannot be entered
  int third = b.entryField(4, 2, &one, &c);         // 3
  b.pauseField(5, 2, "OK?");                        // 4
  b.previousField(b.pauseField(6, 2, "SURE?"), 4);  // 5: back goes to 4
  ScreenImage s = b.build();
  openScreen(s);
  (void)third;
  // Start at field 5: Up goes to 4 (its operand), Esc there goes to 3
  // (passing over nothing), Up in a text field goes back to 1 (2 cannot
  // be entered), Up at field 1 stays there with a beep, Enter completes 1.
  select(5);
  int beeps = beepCount();
  ScriptedKeys keys{key::kUp, key::kEsc, key::kUp, key::kUp, key::kEnter};
  ScopedKeys use(&keys);
  accept();
  EXPECT_EQ(FIELD(), 1);
  EXPECT_EQ(beepCount(), beeps + 1);
  EXPECT_TRUE(keys.exhausted());
  // The next ACCEPT starts at the field after: 2, which completes at once.
  accept();
  EXPECT_EQ(FIELD(), 2);
}

TEST_F(ScreenTest, SelectMinusOneMakesPauseAndChoiceFieldsActAsEnter) {
  std::string v = "X";  // no item matches: the first is current
  Picture one = plainTextPicture(1);
  ScreenImageBuilder b(6, 20, 0x1F);
  b.position(2, 2);
  b.choiceField(2, 2, &one, &v, {{2, 5, "A"}, {2, 8, "B"}}, kChoiceWraps);
  b.pauseField(3, 2, "WAIT");
  ScreenImage s = b.build();
  openScreen(s);
  select(-1);
  ScriptedKeys none;
  ScopedKeys use(&none);
  accept();
  EXPECT_EQ(FIELD(), 1);
  EXPECT_EQ(v, "A");
  accept();
  EXPECT_EQ(FIELD(), 2);
}

}  // namespace
}  // namespace hv::runtime
