// Window primitives of the display: saving and restoring a rectangle of
// cells, a double-line frame with a title and a shadow, text at a position,
// and scrolling a rectangle up by one row.  The runtime's own windows (the
// Program Halt report, the Program Stop and disk-error prompts) are made of
// these.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/screen/display.h"

namespace hv::runtime {

// The runtime's window colours: bright white on red.
constexpr uint8_t kRuntimeWindowAttribute = 0x4F;
// The attribute a shadow gives the cells it falls on (their characters stay).
constexpr uint8_t kShadowAttribute = 0x08;

// A rectangle of the display, 1-based.
struct Rect {
  int top = 1;
  int left = 1;
  int rows = 0;
  int columns = 0;
  int bottom() const { return top + rows - 1; }
  int right() const { return left + columns - 1; }
};

// The cells of a rectangle, kept row by row.
struct SavedArea {
  Rect rect;
  std::vector<Cell> cells;
  bool empty() const { return cells.empty(); }
};

SavedArea saveArea(const Rect& rect);
void restoreArea(const SavedArea& area);

// The area a framed window with a shadow covers: one row more below and
// one column more on the right.
Rect withShadow(const Rect& window);

// Writes the characters of text from (row, column) in the attribute; a
// character 0 leaves its cell unchanged.  Cells beyond the display are
// dropped.
void writeText(int row, int column, std::string_view text, uint8_t attribute);

// The column at which a text of length n starts when centred between the
// columns left and right: left + (right - left + 2 - n) / 2.
int centredColumn(int left, int right, int n);

// Clears the window with the attribute and draws a double-line frame on its
// edges; a non-empty title is centred on the first row inside the frame;
// with shadow, the cells one row below and one column right of the window
// take the shadow attribute.
void drawFrame(const Rect& window, uint8_t attribute, std::string_view title, bool shadow);

// Moves the rows of the rectangle up by one; the last row becomes blanks in
// the attribute.
void scrollUp(const Rect& rect, uint8_t attribute);

}  // namespace hv::runtime
