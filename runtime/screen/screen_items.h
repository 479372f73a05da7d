// The items of a choice field as the open screen lists them, and the
// neighbour links that the arrow keys follow.
//
// Links (indexes into the field's item list, -1: none):
// - left and right: among the items on the same row, the nearest one to
//   the left and to the right;
// - up and down: among the items whose column span overlaps the item's,
//   the nearest row above and below; ties go to the item whose column is
//   closest, then to the one further right;
// - a link still missing is filled with the nearest item in that
//   half-plane (above, below, left of, right of the item) by the distance
//   (drow * 80 / 25)^2 + dcolumn^2 in integer arithmetic;
// - with wrapping, every search also counts the items beyond the other
//   edge, at their distance around the edge (rows modulo 25, columns
//   modulo 80).
#pragma once

#include <vector>

namespace hv::runtime {

struct OpenItem {
  int element = -1;  // index of the kind 10 element in the screen image
  int row = 1;       // display position
  int column = 1;
  int length = 0;
  int left = -1;
  int right = -1;
  int up = -1;
  int down = -1;
};

void linkChoiceItems(std::vector<OpenItem>& items, bool wrap);

}  // namespace hv::runtime
