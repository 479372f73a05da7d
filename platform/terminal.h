// The text terminal on which the 25 x 80 display is shown and from which
// keys are read.
//
// The display's cells (a character of the PC character set and an
// attribute byte: foreground bits 0-2, intensity bit 3, background bits
// 4-6, blink bit 7) are drawn in the 80 x 25 area at the top left of the
// terminal, colours as the terminal's eight colours (bright foregrounds as
// its bright colours when it has 16, bold otherwise).  The characters are
// drawn in the character set of the operator's locale (LC_CTYPE): as their
// Unicode forms when it is UTF-8; otherwise the lines and blocks as the
// terminal's own line-drawing characters (double lines as single ones) and
// the rest as the locale's bytes (see narrowFormOf).  Only cells that
// changed since the last frame are sent.  On a terminal of 24 rows the 25th
// row is not shown; a smaller terminal shows a message asking for a larger
// window instead, and keys typed meanwhile are ignored.
//
// The terminal is restored (modes, cursor, main screen) by restore(), and
// also when the process is ended by a signal while it is in use.  The
// terminal's suspend key (Ctrl-Z) and SIGTSTP give it back and stop the
// process; continued, it takes the terminal again and the next frame or
// key wait draws the whole screen.
#pragma once

#include <cstdint>
#include <memory>

namespace hv::platform {

constexpr int kTerminalRows = 25;
constexpr int kTerminalColumns = 80;

struct TerminalCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const TerminalCell&) const = default;
};

// One picture of the display: kTerminalRows x kTerminalColumns cells, row
// by row; the cursor position counts from 1.
struct TerminalFrame {
  const TerminalCell* cells = nullptr;
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = false;
  bool blanked = false;  // screen blanking: nothing is shown
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the frame; only cells that differ from the last frame are sent.
  virtual void show(const TerminalFrame& frame) = 0;

  // Waits up to timeoutMillis for a key.  True with the key's code (see
  // keys.h; 0 for a key without a code) when one came.
  virtual bool readKey(int timeoutMillis, int* code) = 0;

  // The terminal bell.
  virtual void bell() = 0;

  // True when the terminal has no colours: the display then maps its
  // attributes to black and white.
  virtual bool monochrome() const = 0;

  // True when the terminal must be drawn whole again though the display did
  // not change (it was given back while the program was stopped, and the
  // program is continued): the next show draws everything.
  virtual bool wantsRedraw() const { return false; }

  // Gives the terminal back as it was found.  Safe to call more than once.
  virtual void restore() = 0;
};

// Opens the process's terminal when standard input and output are both
// terminals that the terminal library knows; nullptr otherwise.
std::unique_ptr<Terminal> openTerminal();

}  // namespace hv::platform
