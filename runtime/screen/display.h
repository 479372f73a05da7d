// The display: 25 rows of 80 cells, each a character of the PC character
// set and an attribute byte.  All drawing changes these cells; the terminal
// (when one is attached) shows them.
//
// Rows and columns count from 1.  Attributes written through put, fill and
// setAttribute pass through the palette and, on a black-and-white display,
// the black-and-white mapping; cells written back with putCell (restoring
// a saved area) are taken as they are, since they were mapped when first
// drawn.  Writes outside the display are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "runtime/screen/display_attribute.h"

namespace hv::runtime {

using Cell = platform::TerminalCell;

class Display {
 public:
  static constexpr int kRows = platform::kTerminalRows;
  static constexpr int kColumns = platform::kTerminalColumns;

  Display();

  static bool inside(int row, int column) {
    return row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
  }

  Cell cell(int row, int column) const;
  // The characters of length cells from (row, column); cells outside the
  // display give blanks.
  std::string text(int row, int column, int length) const;
  // The same characters copied to out (length bytes).
  void copyText(int row, int column, int length, char* out) const;

  void put(int row, int column, uint8_t character, uint8_t attribute);
  // The characters of text from (row, column) along the row, each as put
  // gives it.
  void putText(int row, int column, std::string_view text, uint8_t attribute);
  // Changes the attribute only.
  void setAttribute(int row, int column, uint8_t attribute);
  void putCell(int row, int column, Cell cell);
  void fill(int top, int left, int rows, int columns, uint8_t character, uint8_t attribute);

  // The attribute a cell receives for an attribute the program asks for.
  uint8_t mapAttribute(uint8_t attribute) const;
  Palette& palette() { return palette_; }
  void setMonochrome(bool on) { monochrome_ = on; }
  bool monochrome() const { return monochrome_; }

  void setCursor(int row, int column, bool visible);
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool cursorVisible() const { return cursorVisible_; }

  // Screen blanking: the cells are kept, the terminal shows nothing.
  void setBlanked(bool on);
  bool blanked() const { return blanked_; }

  // The terminal that shows the display (nullptr: none, as in tests).
  void attach(platform::Terminal* terminal);
  platform::Terminal* terminal() const { return terminal_; }
  // Sends the cells that changed to the terminal, at once: for a state the
  // operator must see (a screen or window opened or closed, a prompt that
  // waits for a key, the last picture before the terminal is given back).
  void present();
  // The same at a human pace, for the changes the procedures make as they
  // work (a count drawn at every record): sent when kPaceMillis have passed
  // since the terminal was last sent a picture, else left for the next
  // present or presentSoon after that.  The cells change at once either
  // way; only what the terminal is sent waits.
  void presentSoon();
  static constexpr int64_t kPaceMillis = 50;
  // Sends the whole picture when the terminal asks to be drawn again (after
  // the program was stopped and continued), changed or not: for the long
  // work that draws nothing, which calls it now and then.
  void presentIfAsked();
  // The pace's clock, in milliseconds of a steady clock (a test gives its
  // own; nullptr puts the steady clock back).
  using PaceClock = int64_t (*)();
  void setPaceClock(PaceClock clock);

  // Back to the state at start: blank cells in attribute 0x07, identity
  // palette, colour, cursor hidden at row 1, column 1, the steady clock
  // pacing the terminal.
  void reset();

 private:
  static size_t index(int row, int column) {
    return static_cast<size_t>(row - 1) * kColumns + static_cast<size_t>(column - 1);
  }

  std::array<Cell, static_cast<size_t>(kRows) * kColumns> cells_;
  Palette palette_;
  bool monochrome_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = false;
  bool blanked_ = false;
  bool changed_ = true;
  platform::Terminal* terminal_ = nullptr;
  PaceClock paceClock_ = nullptr;
  int64_t lastSent_ = 0;
  bool sentOnce_ = false;
};

// The program's one display.
Display& display();

}  // namespace hv::runtime
