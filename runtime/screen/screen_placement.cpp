/*
 * Picks a window's top left corner by settling rows and columns independently, each with up to
 * three tries, on a copy of the reference so that operands leave the caller's area unchanged.
 */
#include "runtime/screen/screen_placement.h"

#include <algorithm>

#include "runtime/screen/display.h"

namespace hv::runtime {

WindowPlace placeWindow(const ReferenceArea& reference, int rows, int columns,
                        std::optional<int> rowOperand, std::optional<int> columnOperand) {
  constexpr int kRows = Display::kRows;
  constexpr int kColumns = Display::kColumns;
  ReferenceArea ref = reference;
  if (rowOperand) {
    ref.row = *rowOperand - 1;
    // A row operand alone also drops the width, so the window then opens at the reference column
    // itself.
    ref.width = 0;
  }
  if (columnOperand) {
    ref.column = *columnOperand;
    ref.width = 0;
  }
  WindowPlace place;
  if (ref.row + rows <= kRows) {
    place.top = ref.row + 1;
  } else if (rows <= ref.row - 1) {
    // With reference row 20 and 8 rows, 28 > 25, so the window takes rows 12 to 19.
    place.top = ref.row - rows;
  } else {
    place.top = (kRows - rows) / 2 + 1;
  }
  int column = std::clamp(ref.column, 1, kColumns);
  if (column + ref.width + columns - 1 <= kColumns) {
    place.left = column + ref.width;
  } else if (columns <= column) {
    place.left = column - columns + 1;
  } else {
    place.left = (kColumns - columns) / 2 + 1;
  }
  return place;
}

}  // namespace hv::runtime
