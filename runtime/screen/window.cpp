/*
 * Saves, restores, frames and scrolls rectangles of the one display that display() returns. A
 * caller that wants the screen back calls saveArea before drawing and restoreArea afterwards; for
 * a shadowed frame the saved rectangle has to come from withShadow, because drawFrame then also
 * changes cells outside the window.
 */
#include "runtime/screen/window.h"

#include "runtime/base/error.h"
#include "runtime/base/memory_failure.h"

namespace hv::runtime {
namespace {
// Box-drawing characters of the PC character set: a double frame.
constexpr uint8_t kTopLeft = 0xC9;
constexpr uint8_t kTopRight = 0xBB;
constexpr uint8_t kBottomLeft = 0xC8;
constexpr uint8_t kBottomRight = 0xBC;
constexpr uint8_t kHorizontal = 0xCD;
constexpr uint8_t kVertical = 0xBA;
}  // namespace

SavedArea saveArea(const Rect& rect) {
  const AllocationReport report("SCREEN SAVE AREA", kInsufficientMemory);
  SavedArea area;
  area.rect = rect;
  // Negative sizes become 0 before the cast, which would otherwise turn them into enormous
  // reservations.
  area.cells.reserve(static_cast<size_t>(rect.rows > 0 ? rect.rows : 0) *
                     static_cast<size_t>(rect.columns > 0 ? rect.columns : 0));
  Display& d = display();
  for (int r = rect.top; r <= rect.bottom(); ++r)
    for (int c = rect.left; c <= rect.right(); ++c) area.cells.push_back(d.cell(r, c));
  return area;
}

// Relies on the cells lying row by row, left to right, as saveArea pushed them.
void restoreArea(const SavedArea& area) {
  Display& d = display();
  size_t i = 0;
  for (int r = area.rect.top; r <= area.rect.bottom(); ++r)
    for (int c = area.rect.left; c <= area.rect.right(); ++c) {
      // An area holding fewer cells than its rectangle, such as an empty one, is restored only as
      // far as they go.
      if (i >= area.cells.size()) return;
      d.putCell(r, c, area.cells[i++]);
    }
}

Rect withShadow(const Rect& window) {
  return Rect{window.top, window.left, window.rows + 1, window.columns + 1};
}

void writeText(int row, int column, std::string_view text, uint8_t attribute) {
  Display& d = display();
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t ch = static_cast<uint8_t>(text[i]);
    // A 0 is skipped but still takes up its column, so the text after it keeps its place.
    if (ch == 0) continue;
    d.put(row, column + static_cast<int>(i), ch, attribute);
  }
}

// Between columns 10 and 29 a text of 5 starts at 10 + 16 / 2 = 18, leaving 8 cells before it and
// 7 after: an odd spare cell goes to the left.
int centredColumn(int left, int right, int n) { return left + (right - left + 2 - n) / 2; }

void drawFrame(const Rect& window, uint8_t attribute, std::string_view title, bool shadow) {
  Display& d = display();
  // The fill has to come first, as it blanks the border cells too.
  d.fill(window.top, window.left, window.rows, window.columns, ' ', attribute);
  for (int c = window.left + 1; c < window.right(); ++c) {
    d.put(window.top, c, kHorizontal, attribute);
    d.put(window.bottom(), c, kHorizontal, attribute);
  }
  for (int r = window.top + 1; r < window.bottom(); ++r) {
    d.put(r, window.left, kVertical, attribute);
    d.put(r, window.right(), kVertical, attribute);
  }
  d.put(window.top, window.left, kTopLeft, attribute);
  d.put(window.top, window.right(), kTopRight, attribute);
  d.put(window.bottom(), window.left, kBottomLeft, attribute);
  d.put(window.bottom(), window.right(), kBottomRight, attribute);
  // The title goes on the first inner row; in a window of 2 rows that would be the bottom border.
  if (!title.empty() && window.rows > 2) {
    int n = static_cast<int>(title.size());
    writeText(window.top + 1, centredColumn(window.left, window.right(), n), title, attribute);
  }
  if (shadow) {
    // The shadow is set one cell down and right: a window on rows 3 to 7 and columns 10 to 29
    // shades column 30 on rows 4 to 8, then row 8 from column 11 to 29.
    for (int r = window.top + 1; r <= window.bottom() + 1; ++r)
      d.setAttribute(r, window.right() + 1, kShadowAttribute);
    for (int c = window.left + 1; c <= window.right(); ++c)
      d.setAttribute(window.bottom() + 1, c, kShadowAttribute);
  }
}

void scrollUp(const Rect& rect, uint8_t attribute) {
  Display& d = display();
  // Going from the top down, each row is read before it is overwritten. A single row skips the
  // loop and is just blanked.
  for (int r = rect.top; r < rect.bottom(); ++r)
    for (int c = rect.left; c <= rect.right(); ++c) d.putCell(r, c, d.cell(r + 1, c));
  d.fill(rect.bottom(), rect.left, 1, rect.columns, ' ', attribute);
}

}  // namespace hv::runtime
