// What the terminal is sent: the display's image changes at once with every
// change the procedures make, the terminal is sent a picture at a human
// pace while they work, and at once whenever the operator must see a state.
// A terminal that records the pictures it is sent stands in for the real
// one: at every wait for a key, and at the end, its last picture is the
// image; a count drawn at ten thousand records in a row is sent a few
// times, not ten thousand.
#include <gtest/gtest.h>

#include <vector>

#include "app/conv_from.h"
#include "app/program_variables.h"
#include "app/screens.h"
#include "platform/terminal.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"

namespace hv::app {
namespace {

using runtime::display;
using runtime::ScriptedKeys;
namespace key = runtime::key;

// Keeps the pictures it is sent.
class RecordingTerminal : public platform::Terminal {
 public:
  void show(const platform::TerminalFrame& frame) override {
    cells.assign(frame.cells, frame.cells + platform::kTerminalRows * platform::kTerminalColumns);
    cursorRow = frame.cursorRow;
    cursorColumn = frame.cursorColumn;
    cursorVisible = frame.cursorVisible;
    ++pictures;
  }
  bool readKey(int, int*) override { return false; }
  void bell() override {}
  bool monochrome() const override { return false; }
  bool wantsRedraw() const override { return redrawAsked; }
  void restore() override {}

  std::vector<platform::TerminalCell> cells;
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = false;
  int pictures = 0;
  bool redrawAsked = false;
};

RecordingTerminal* gTerminal = nullptr;
int64_t gNow = 0;
int64_t clockNow() { return gNow; }

// The terminal shows exactly the image: every cell and the cursor.
void expectTerminalShowsTheImage(const char* when) {
  SCOPED_TRACE(when);
  ASSERT_FALSE(gTerminal->cells.empty());
  int differing = 0;
  for (int r = 1; r <= runtime::Display::kRows; ++r)
    for (int c = 1; c <= runtime::Display::kColumns; ++c)
      differing += !(gTerminal->cells[static_cast<size_t>(r - 1) * runtime::Display::kColumns +
                                      static_cast<size_t>(c - 1)] == display().cell(r, c));
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(gTerminal->cursorVisible, display().cursorVisible());
  if (display().cursorVisible()) {
    EXPECT_EQ(gTerminal->cursorRow, display().cursorRow());
    EXPECT_EQ(gTerminal->cursorColumn, display().cursorColumn());
  }
}

class TerminalPace : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::resetScreens();
    runtime::resetKeyboard();
    display().reset();
    gTerminal = &terminal_;
    gNow = 1000;
    display().setPaceClock(clockNow);
    display().attach(&terminal_);
  }
  void TearDown() override {
    display().attach(nullptr);
    runtime::resetScreens();
    display().reset();
    gTerminal = nullptr;
  }
  RecordingTerminal terminal_;
};

TEST_F(TerminalPace, EveryPromptAndTheEndSeeTheImageWhileCountsAreSentAtAHumanPace) {
  ScriptedKeys keys;
  runtime::ScopedKeys use(&keys);
  // The release choice: at each wait the terminal shows what the image
  // holds (the current item, the prompt).
  for (int code : {key::kLeft, key::kEnter, key::kF10}) {
    keys.observe([] { expectTerminalShowsTheImage("the release screen waits for a key"); });
    keys.press(code);
  }
  CONV_FROM();
  EXPECT_TRUE(keys.exhausted());
  EXPECT_EQ(programVariables().FROM_VERSION, "2.X");

  // The progress screen, sent as it opens.
  runtime::openScreen(CONVERT_SCREEN());
  runtime::display(-1, -1);
  expectTerminalShowsTheImage("the progress screen opened");
  runtime::assign(runtime::longInline(20000), REC_TOTAL());

  // Ten thousand records, one millisecond each: the image holds each
  // count at once, the terminal gets a picture every 50 ms or so.
  const int before = terminal_.pictures;
  for (int n = 1; n <= 10000; ++n) {
    runtime::increment(REC_COUNT());
    gNow += 1;
  }
  const int sent = terminal_.pictures - before;
  EXPECT_GE(sent, 10000 / 50 - 2);
  EXPECT_LE(sent, 10000 / 50 + 2);
  // Records as fast as the clock cannot tell apart: one picture at most.
  const int fast = terminal_.pictures;
  for (int n = 0; n < 5000; ++n) runtime::increment(REC_COUNT());
  EXPECT_LE(terminal_.pictures - fast, 1);

  // The count in the image is exact; the terminal catches up at the next
  // state the operator must see: a wait for a key, then the end.
  bool counted = false;
  for (int r = 1; r <= runtime::Display::kRows; ++r)
    counted = counted || display().text(r, 1, runtime::Display::kColumns).find(" 15000 ") !=
                             std::string::npos;
  EXPECT_TRUE(counted) << "the image does not hold the count 15000";
  keys.observe([] { expectTerminalShowsTheImage("a wait for a key after the counting"); });
  keys.press(key::kEnter);
  (void)runtime::getKey();
  runtime::increment(REC_COUNT());
  display().present();  // what the program's end does before the terminal goes back
  expectTerminalShowsTheImage("the end");
}

// A terminal given back while the program was stopped asks, once it is
// continued, to be drawn again: the long work that draws nothing looks now
// and then and sends the whole picture, unchanged as it is; a terminal that
// does not ask is sent nothing.
TEST_F(TerminalPace, ATerminalThatAsksToBeDrawnAgainIsSentThePictureThoughNothingChanged) {
  runtime::openScreen(BUILD_SCREEN());
  const int shown = terminal_.pictures;
  display().presentIfAsked();
  EXPECT_EQ(terminal_.pictures, shown);
  terminal_.redrawAsked = true;
  terminal_.cells.assign(terminal_.cells.size(), platform::TerminalCell{'?', 0x07});
  display().presentIfAsked();
  EXPECT_EQ(terminal_.pictures, shown + 1);
  expectTerminalShowsTheImage("drawn again");
}

}  // namespace
}  // namespace hv::app
