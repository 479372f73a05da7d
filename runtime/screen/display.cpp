/*
 * Keeps the screen as an in-memory grid of cells and sends it to a terminal when one is attached.
 * Drawing calls change the cells and raise changed_, which all the sending paths share: present
 * sends at once, presentSoon holds back until the pace allows, and presentIfAsked forces a picture
 * when the terminal wants one. Both of the latter end in present, which alone clears the flag.
 * Without a terminal the cells still change and the flag stays raised.
 */
#include "runtime/screen/display.h"

#include <chrono>

#include "runtime/screen/screen_state.h"

namespace hv::runtime {

Display::Display() { reset(); }

// The attached terminal stays attached. lastSent_ can keep its old value because presentSoon
// ignores it while sentOnce_ is false.
void Display::reset() {
  cells_.fill(Cell{' ', 0x07});
  palette_.reset();
  monochrome_ = false;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  cursorVisible_ = false;
  blanked_ = false;
  changed_ = true;
  paceClock_ = nullptr;
  sentOnce_ = false;
}

Cell Display::cell(int row, int column) const {
  if (!inside(row, column)) return Cell{' ', 0x07};
  return cells_[index(row, column)];
}

std::string Display::text(int row, int column, int length) const {
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, ' ');
  copyText(row, column, length, out.data());
  return out;
}

// Writes exactly length bytes and no terminating zero; a length of zero or less writes nothing.
void Display::copyText(int row, int column, int length, char* out) const {
  for (int i = 0; i < length; ++i)
    out[i] =
        inside(row, column + i) ? static_cast<char>(cells_[index(row, column + i)].character) : ' ';
}

// The mapping happens when a cell is written, so a later palette change leaves cells already drawn
// as they are.
uint8_t Display::mapAttribute(uint8_t attribute) const {
  uint8_t a = palette_.map(attribute);
  return monochrome_ ? blackAndWhiteAttribute(a) : a;
}

void Display::put(int row, int column, uint8_t character, uint8_t attribute) {
  if (!inside(row, column)) return;
  cells_[index(row, column)] = Cell{character, mapAttribute(attribute)};
  changed_ = true;
}

void Display::putText(int row, int column, std::string_view text, uint8_t attribute) {
  const uint8_t mapped = mapAttribute(attribute);
  for (size_t i = 0; i < text.size(); ++i) {
    // Text may start left of the display: from column -1, the first two characters are dropped and
    // the third lands in column 1.
    const int c = column + static_cast<int>(i);
    if (!inside(row, c)) continue;
    cells_[index(row, c)] = Cell{static_cast<uint8_t>(text[i]), mapped};
    changed_ = true;
  }
}

void Display::setAttribute(int row, int column, uint8_t attribute) {
  if (!inside(row, column)) return;
  cells_[index(row, column)].attribute = mapAttribute(attribute);
  changed_ = true;
}

void Display::putCell(int row, int column, Cell cell) {
  if (!inside(row, column)) return;
  cells_[index(row, column)] = cell;
  changed_ = true;
}

void Display::fill(int top, int left, int rows, int columns, uint8_t character, uint8_t attribute) {
  Cell filled{character, mapAttribute(attribute)};
  for (int r = top; r < top + rows; ++r)
    for (int c = left; c < left + columns; ++c)
      if (inside(r, c)) cells_[index(r, c)] = filled;
  changed_ = true;
}

void Display::setCursor(int row, int column, bool visible) {
  if (row != cursorRow_ || column != cursorColumn_ || visible != cursorVisible_) changed_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorVisible_ = visible;
}

void Display::setBlanked(bool on) {
  if (on != blanked_) changed_ = true;
  blanked_ = on;
}

void Display::attach(platform::Terminal* terminal) {
  terminal_ = terminal;
  changed_ = true;
  if (terminal_ != nullptr) monochrome_ = terminal_->monochrome();
}

namespace {

int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Display::setPaceClock(PaceClock clock) { paceClock_ = clock; }

// A change held back here keeps changed_ raised, but no timer sends it later; a further call must.
// With a picture sent at 1000 ms, a call at 1049 returns and one at 1050 sends.
void Display::presentSoon() {
  if (terminal_ == nullptr || !changed_) return;
  const int64_t now = paceClock_ != nullptr ? paceClock_() : steadyMillis();
  if (sentOnce_ && now - lastSent_ < kPaceMillis) return;
  present();
}

void Display::presentIfAsked() {
  if (terminal_ == nullptr || !terminal_->wantsRedraw()) return;
  // present returns early when nothing has changed, so the flag is raised to get the whole picture
  // out.
  changed_ = true;
  present();
}

void Display::present() {
  if (terminal_ == nullptr || !changed_) return;
  // Noted for direct calls too, so presentSoon counts its pause from the last picture of either
  // kind.
  lastSent_ = paceClock_ != nullptr ? paceClock_() : steadyMillis();
  sentOnce_ = true;
  platform::TerminalFrame frame;
  // The frame points at the live cells rather than a copy.
  frame.cells = cells_.data();
  frame.cursorRow = cursorRow_;
  frame.cursorColumn = cursorColumn_;
  frame.cursorVisible = cursorVisible_;
  frame.blanked = blanked_;
  terminal_->show(frame);
  changed_ = false;
}

Display& display() { return screenState().display; }

}  // namespace hv::runtime
