// Where a window opens.
//
// A reference area is kept: the position and width of the field last
// entered by ACCEPT (row 1, column 1, width 0 at start).  A window of R
// rows and C columns is placed against it:
// - a row operand v makes the reference row v - 1 (width 0), a column
//   operand w the reference column w (width 0), for this window only;
// - top row: the row after the reference row when the window fits below
//   (reference row + R <= 25); otherwise ending just above it when it fits
//   there (R <= reference row - 1); otherwise centred, (25 - R) / 2 + 1;
// - left column (reference column clamped to 1..80): reference column +
//   width when the window fits to the right (reference column + width +
//   C - 1 <= 80); otherwise ending at the reference column when C <= the
//   reference column; otherwise centred, (80 - C) / 2 + 1.
// So a window with both operands starts exactly there when it fits, and
// one without opens just below and after the field last entered.
#pragma once

#include <optional>

namespace hv::runtime {

struct ReferenceArea {
  int row = 1;
  int column = 1;
  int width = 0;
};

struct WindowPlace {
  int top = 1;
  int left = 1;
};

WindowPlace placeWindow(const ReferenceArea& reference, int rows, int columns,
                        std::optional<int> rowOperand, std::optional<int> columnOperand);

}  // namespace hv::runtime
