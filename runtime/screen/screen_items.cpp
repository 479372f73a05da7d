/*
 * Works out where each arrow key leads from every item of a choice field, using only the items'
 * positions and lengths. For each item linkChoiceItems first tries the strict searches, sideways
 * and vertical, and turns to halfPlane only where they find nothing. All three scan the whole list
 * and measure with forward, whose -1 rules an item out. Links are list indexes, so reordering the
 * list makes them stale.
 */
#include "runtime/screen/screen_items.h"

#include <cstdlib>
#include <limits>

#include "runtime/screen/display.h"

namespace hv::runtime {
namespace {

constexpr int kRows = Display::kRows;
constexpr int kColumns = Display::kColumns;

// Distance from a to b going forwards (b after a); without wrapping only
// a b beyond a counts.  -1: b does not count.
int forward(int a, int b, int span, bool wrap) {
  // Equal positions pass neither test, so they never count, even with wrapping. From column 78 to
  // column 3 of 80 the wrapped distance is 3 - 78 + 80 = 5.
  if (b > a) return b - a;
  if (wrap && b < a) return b - a + span;
  return -1;
}

// A length of 0 counts as one cell. An item at column 10 with length 5 ends at 14, so it overlaps
// one starting at 14 but not one at 15.
bool overlaps(const OpenItem& a, const OpenItem& b) {
  int aEnd = a.column + (a.length > 0 ? a.length : 1) - 1;
  int bEnd = b.column + (b.length > 0 ? b.length : 1) - 1;
  return a.column <= bEnd && b.column <= aEnd;
}

// Nearest item on the same row in one direction (+1 right, -1 left).
int sideways(const std::vector<OpenItem>& items, size_t self, int direction, bool wrap) {
  const OpenItem& me = items[self];
  int best = -1;
  int bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i == self || items[i].row != me.row) continue;
    int d = direction > 0 ? forward(me.column, items[i].column, kColumns, wrap)
                          : forward(items[i].column, me.column, kColumns, wrap);
    // On equal distance the item earlier in the list stays.
    if (d < 0 || d >= bestDistance) continue;
    bestDistance = d;
    best = static_cast<int>(i);
  }
  return best;
}

// Nearest row above (-1) or below (+1) among overlapping items.
int vertical(const std::vector<OpenItem>& items, size_t self, int direction, bool wrap) {
  const OpenItem& me = items[self];
  int best = -1;
  int bestRows = std::numeric_limits<int>::max();
  int bestColumns = std::numeric_limits<int>::max();
  for (size_t i = 0; i < items.size(); ++i) {
    const OpenItem& it = items[i];
    if (i == self || !overlaps(me, it)) continue;
    int d =
        direction > 0 ? forward(me.row, it.row, kRows, wrap) : forward(it.row, me.row, kRows, wrap);
    if (d < 0) continue;
    int dc = std::abs(it.column - me.column);
    // From column 20, candidates at 18 and 22 in the nearest row are both 2 columns off; the last
    // test picks 22 whatever the list order.
    bool better = d < bestRows || (d == bestRows && dc < bestColumns) ||
                  (d == bestRows && dc == bestColumns && best >= 0 &&
                   it.column > items[static_cast<size_t>(best)].column);
    if (!better) continue;
    best = static_cast<int>(i);
    bestRows = d;
    bestColumns = dc;
  }
  return best;
}

// The nearest item in a half-plane: dRow and dColumn give the direction
// (one of them 0 meaning "any").
enum class Half { Above, Below, Left, Right };

int halfPlane(const std::vector<OpenItem>& items, size_t self, Half half, bool wrap) {
  const OpenItem& me = items[self];
  int best = -1;
  long bestDistance = std::numeric_limits<long>::max();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i == self) continue;
    const OpenItem& it = items[i];
    int dRow = 0;
    int dColumn = 0;
    switch (half) {
      case Half::Above:
        dRow = forward(it.row, me.row, kRows, wrap);
        dColumn = it.column - me.column;
        break;
      case Half::Below:
        dRow = forward(me.row, it.row, kRows, wrap);
        dColumn = it.column - me.column;
        break;
      case Half::Left:
        dColumn = forward(it.column, me.column, kColumns, wrap);
        dRow = it.row - me.row;
        break;
      case Half::Right:
        dColumn = forward(me.column, it.column, kColumns, wrap);
        dRow = it.row - me.row;
        break;
    }
    // Only the axis of the direction wraps and can rule an item out; the other is a plain
    // difference whose sign vanishes when squared.
    if ((half == Half::Above || half == Half::Below) ? dRow < 0 : dColumn < 0) continue;
    // Multiplying first makes 5 rows weigh 16 columns, not 5 * 3 = 15. An item 2 rows and 5
    // columns away scores 36 + 25 = 61 and beats one 1 row and 8 columns away, 9 + 64 = 73.
    long scaledRow = static_cast<long>(dRow) * kColumns / kRows;
    long distance = scaledRow * scaledRow + static_cast<long>(dColumn) * dColumn;
    if (distance >= bestDistance) continue;
    bestDistance = distance;
    best = static_cast<int>(i);
  }
  return best;
}

}  // namespace

void linkChoiceItems(std::vector<OpenItem>& items, bool wrap) {
  for (size_t i = 0; i < items.size(); ++i) {
    OpenItem& item = items[i];
    item.left = sideways(items, i, -1, wrap);
    item.right = sideways(items, i, +1, wrap);
    item.up = vertical(items, i, -1, wrap);
    item.down = vertical(items, i, +1, wrap);
    // A strict link stands even when an item outside that search is nearer. Items all in one
    // column keep left and right at -1.
    if (item.left < 0) item.left = halfPlane(items, i, Half::Left, wrap);
    if (item.right < 0) item.right = halfPlane(items, i, Half::Right, wrap);
    if (item.up < 0) item.up = halfPlane(items, i, Half::Above, wrap);
    if (item.down < 0) item.down = halfPlane(items, i, Half::Below, wrap);
  }
}

}  // namespace hv::runtime
