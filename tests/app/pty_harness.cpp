/*
 * Runs a program on a pseudo-terminal and keeps a picture of what a terminal would show, so a test
 * can press keys and examine the screen. PtySession owns the child process and the master side;
 * what readSome takes from it is appended to output_ and fed to a VtScreen, and send writes key
 * bytes the other way. VtScreen is a state machine over the byte stream: feed sorts bytes into
 * text and escape sequences, put draws characters, and csi and sgr move the cursor, erase, scroll
 * and set the pen. The screen advances only while something reads, so a test must wait (waitUntil,
 * waitForText, waitExit) before judging it.
 */
#include "tests/app/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/keys.h"
#include "platform/terminal_charset.h"

namespace hv::testing {
namespace {

// The VT100 line-drawing set that "ESC ( 0" selects.
char32_t lineDrawing(char32_t c) {
  switch (c) {
    case 'j': return U'\u2518';
    case 'k': return U'\u2510';
    case 'l': return U'\u250C';
    case 'm': return U'\u2514';
    case 'n': return U'\u253C';
    case 'q': return U'\u2500';
    case 't': return U'\u251C';
    case 'u': return U'\u2524';
    case 'v': return U'\u2534';
    case 'w': return U'\u252C';
    case 'x': return U'\u2502';
    case 'a': return U'\u2592';
    case '`': return U'\u25C6';
    case '~': return U'\u00B7';
    // Characters without an entry pass unchanged, so digits and capitals still print as themselves
    // while the set is selected.
    default: return c;
  }
}

// Splits the parameters of a control sequence. An omitted one is kept as -1, so that callers can
// apply their own default: "5;;7" gives 5, -1, 7, and an empty string gives a single -1, never an
// empty list.
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (char ch : params) {
    if (ch >= '0' && ch <= '9') {
      value = (value < 0 ? 0 : value * 10) + (ch - '0');
    } else if (ch == ';' || ch == ':') {
      out.push_back(value);
      value = -1;
    }
  }
  out.push_back(value);
  return out;
}

// Terminal colour numbers (red 1, green 2, yellow 3, blue 4, ...) as the
// PC's (blue 1, green 2, cyan 3, red 4, ...).
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

VtScreen::VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  cells_.assign(static_cast<size_t>(rows * columns), VtCell{});
  // Inside the class rows and columns count from 0, and both scroll limits are inclusive; a fresh
  // screen scrolls as a whole.
  scrollBottom_ = rows - 1;
}

// Keeps the top left part common to both sizes and blanks the rest. The copy comes before rows_
// and columns_ change, because the old cells are laid out by the old width.
void VtScreen::resize(int rows, int columns) {
  std::vector<VtCell> cells(static_cast<size_t>(rows * columns), VtCell{});
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(columns, columns_); ++c)
      cells[static_cast<size_t>(r * columns + c)] = at(r, c);
  rows_ = rows;
  columns_ = columns;
  cells_ = std::move(cells);
  // A main screen set aside earlier has the old layout. The size test on leaving the alternate
  // screen would not notice a change from 25x80 to 80x25, which has as many cells, so the copy is
  // dropped here.
  mainCells_.clear();
  scrollTop_ = 0;
  scrollBottom_ = rows - 1;
  cursorRow_ = std::min(cursorRow_, rows - 1);
  cursorColumn_ = std::min(cursorColumn_, columns - 1);
}

VtCell VtScreen::blank() const {
  // Erasing fills with the current background colour.
  VtCell c;
  c.background = pen_.background;
  return c;
}

// Tests count rows and columns from 1, unlike the cursor and at(). A position outside the screen
// gives a default cell instead of failing, so text() may run past the right edge.
const VtCell& VtScreen::cell(int row, int column) const {
  static const VtCell outside;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return outside;
  return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
}

// Builds a PC text attribute: letter colour in bits 0 to 2, brightness in bit 3, background in
// bits 4 to 6, blink in bit 7. Default colours count as light grey on black. Bold white on blue is
// 7 | 8 | (1 << 4) = 0x1F; plain reversed text is 0x70.
uint8_t VtScreen::attribute(int row, int column) const {
  const VtCell& c = cell(row, column);
  int fg = c.foreground < 0 ? 7 : c.foreground;
  int bg = c.background < 0 ? 0 : c.background;
  // The swap comes before brightness is worked out, so bold brightens the colour the letters end
  // up with.
  if (c.reverse) std::swap(fg, bg);
  int bright = (fg >= 8 || c.bold) ? 8 : 0;
  int a = kPcColour[fg & 7] | bright | (kPcColour[bg & 7] << 4) | (c.blink ? 0x80 : 0);
  return static_cast<uint8_t>(a);
}

std::string VtScreen::rowText(int row) const { return text(row, 1, columns_); }

std::string VtScreen::text(int row, int column, int length) const {
  std::string out;
  for (int i = 0; i < length; ++i) platform::appendUtf8(cell(row, column + i).character, &out);
  return out;
}

// Searches row by row, so text that wraps onto the next line is not found.
bool VtScreen::contains(std::string_view utf8) const {
  for (int r = 1; r <= rows_; ++r)
    if (rowText(r).find(utf8) != std::string::npos) return true;
  return false;
}

// Moves the rows from top to bottom, both inclusive, up by one, n times over. Copying runs
// downward so that each row is read before it is overwritten; scrollDown runs the other way for
// the same reason. An n larger than the region just leaves it blank.
void VtScreen::scrollUp(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    for (int r = top; r < bottom; ++r)
      for (int c = 0; c < columns_; ++c) at(r, c) = at(r + 1, c);
    for (int c = 0; c < columns_; ++c) at(bottom, c) = blank();
  }
}

void VtScreen::scrollDown(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    for (int r = bottom; r > top; --r)
      for (int c = 0; c < columns_; ++c) at(r, c) = at(r - 1, c);
    for (int c = 0; c < columns_; ++c) at(top, c) = blank();
  }
}

// Both ends are inclusive and cut to the row, so a caller may pass a count that reaches past the
// right edge.
void VtScreen::eraseCells(int row, int from, int to) {
  for (int c = std::max(0, from); c <= std::min(columns_ - 1, to); ++c) at(row, c) = blank();
}

// Scrolls only when the cursor stands on the last row of the scrolling region. Below the region it
// moves down and then stays on the last screen row. The column is left alone; a carriage return is
// a separate byte.
void VtScreen::lineFeed() {
  if (cursorRow_ == scrollBottom_) {
    scrollUp(scrollTop_, scrollBottom_, 1);
  } else if (cursorRow_ < rows_ - 1) {
    ++cursorRow_;
  }
}

void VtScreen::reverseIndex() {
  if (cursorRow_ == scrollTop_) {
    scrollDown(scrollTop_, scrollBottom_, 1);
  } else if (cursorRow_ > 0) {
    --cursorRow_;
  }
}

void VtScreen::put(char32_t c) {
  if (shiftedOut_ ? g1LineDrawing_ : g0LineDrawing_) c = lineDrawing(c);
  // The wrap held back by the previous character happens only now that another one follows. On 80
  // columns the 80th character leaves the cursor on its cell and the 81st starts the next row, so
  // filling the bottom right corner does not scroll the screen.
  if (wrapPending_ && autoWrap_) {
    cursorColumn_ = 0;
    lineFeed();
    wrapPending_ = false;
  }
  VtCell cell = pen_;
  cell.character = c;
  at(cursorRow_, cursorColumn_) = cell;
  last_ = c;
  if (cursorColumn_ == columns_ - 1) {
    wrapPending_ = true;
  } else {
    ++cursorColumn_;
  }
}

// Applies the attributes from left to right to the pen, which put copies into each cell it writes.
// An omitted value counts as 0, so a bare "ESC [ m" resets everything.
void VtScreen::sgr(const std::vector<int>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i] < 0 ? 0 : p[i];
    if (v == 0) {
      pen_ = VtCell{};
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 2) {
      pen_.dim = true;
    } else if (v == 5) {
      pen_.blink = true;
    } else if (v == 7) {
      pen_.reverse = true;
    } else if (v == 22) {
      pen_.bold = pen_.dim = false;
    } else if (v == 25) {
      pen_.blink = false;
    } else if (v == 27) {
      pen_.reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen_.foreground = v - 30;
    } else if (v == 39) {
      pen_.foreground = -1;
    } else if (v >= 40 && v <= 47) {
      pen_.background = v - 40;
    } else if (v == 49) {
      pen_.background = -1;
    } else if (v >= 90 && v <= 97) {
      pen_.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      // Bright backgrounds fall back to their plain colour (104 becomes 4), since the attribute
      // byte has three bits for the background and uses the fourth for blink.
      pen_.background = v - 100;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      // Of the 256-colour palette only the first 16 are kept; anything higher becomes 7. "38;5;12"
      // gives foreground 12, "48;5;12" background 4.
      int colour = p[i + 2] < 16 ? p[i + 2] : 7;
      if (v == 38)
        pen_.foreground = colour;
      else
        pen_.background = colour & 7;
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      // A direct RGB colour is not shown, but its numbers must be skipped: in "38;2;1;5;7" the
      // last three would otherwise be taken for bold, blink and reverse.
      i += 4;
    }
  }
}

// Carries out one complete control sequence; feed has already taken the private mark off params
// and held back sequences with intermediate bytes.
void VtScreen::csi(const std::string& params, char final, char privateMark) {
  std::vector<int> p = numbers(params);
  // An omitted parameter and a 0 both give the fallback, so "ESC [ A" and "ESC [ 0 A" each move up
  // one row.
  auto arg = [&](size_t k, int fallback) { return k < p.size() && p[k] > 0 ? p[k] : fallback; };
  auto clampCursor = [&] {
    cursorRow_ = std::clamp(cursorRow_, 0, rows_ - 1);
    cursorColumn_ = std::clamp(cursorColumn_, 0, columns_ - 1);
  };
  if (privateMark == '?') {
    bool on = final == 'h';
    if (final != 'h' && final != 'l') return;
    for (int mode : p) {
      if (mode == 25) cursorVisible_ = on;
      if (mode == 7) autoWrap_ = on;
      if (mode == 1049 || mode == 47 || mode == 1047) {
        // Entering twice must not save again, or the alternate picture would replace the main one
        // in mainCells_.
        if (on && !alternate_) {
          mainCells_ = cells_;
          savedRow_ = cursorRow_;
          savedColumn_ = cursorColumn_;
          std::fill(cells_.begin(), cells_.end(), VtCell{});
          alternate_ = true;
        } else if (!on && alternate_) {
          // After a resize mainCells_ is empty, so the current cells stay and the program is left
          // to redraw.
          if (mainCells_.size() == cells_.size()) cells_ = mainCells_;
          cursorRow_ = savedRow_;
          cursorColumn_ = savedColumn_;
          alternate_ = false;
        }
      }
    }
    return;
  }
  if (privateMark != 0) return;  // ">" and "=" queries and settings
  wrapPending_ = false;
  switch (final) {
    case '@': {
      int n = arg(0, 1);
      // Runs from the right edge back to the cursor, so that each cell is read before it is
      // overwritten. With the cursor at column 2 and n = 3, column 5 takes column 2, and columns 2
      // to 4 become blank.
      for (int c = columns_ - 1; c >= cursorColumn_; --c)
        at(cursorRow_, c) = c - n >= cursorColumn_ ? at(cursorRow_, c - n) : blank();
      break;
    }
    case 'A':
      cursorRow_ -= arg(0, 1);
      clampCursor();
      break;
    case 'B':
    case 'e':
      cursorRow_ += arg(0, 1);
      clampCursor();
      break;
    case 'C':
    case 'a':
      cursorColumn_ += arg(0, 1);
      clampCursor();
      break;
    case 'D':
      cursorColumn_ -= arg(0, 1);
      clampCursor();
      break;
    case 'E':
      cursorRow_ += arg(0, 1);
      cursorColumn_ = 0;
      clampCursor();
      break;
    case 'F':
      cursorRow_ -= arg(0, 1);
      cursorColumn_ = 0;
      clampCursor();
      break;
    case 'G':
    case '`':
      cursorColumn_ = arg(0, 1) - 1;
      clampCursor();
      break;
    case 'H':
    case 'f':
      // The sequence counts from 1: "5;10" puts the cursor at row 4, column 9, and no parameters
      // at all mean the top left corner.
      cursorRow_ = arg(0, 1) - 1;
      cursorColumn_ = arg(1, 1) - 1;
      clampCursor();
      break;
    case 'd':
      cursorRow_ = arg(0, 1) - 1;
      clampCursor();
      break;
    case 'J': {
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0) {
        eraseCells(cursorRow_, cursorColumn_, columns_ - 1);
        for (int r = cursorRow_ + 1; r < rows_; ++r) eraseCells(r, 0, columns_ - 1);
      } else if (mode == 1) {
        for (int r = 0; r < cursorRow_; ++r) eraseCells(r, 0, columns_ - 1);
        eraseCells(cursorRow_, 0, cursorColumn_);
      } else {
        for (int r = 0; r < rows_; ++r) eraseCells(r, 0, columns_ - 1);
      }
      break;
    }
    case 'K': {
      int mode = p.empty() || p[0] < 0 ? 0 : p[0];
      if (mode == 0)
        eraseCells(cursorRow_, cursorColumn_, columns_ - 1);
      else if (mode == 1)
        eraseCells(cursorRow_, 0, cursorColumn_);
      else
        eraseCells(cursorRow_, 0, columns_ - 1);
      break;
    }
    case 'L':
      // Inserting lines is a scroll of the part of the region from the cursor down; rows above the
      // cursor and below the region keep their place. Outside the region nothing happens.
      if (cursorRow_ >= scrollTop_ && cursorRow_ <= scrollBottom_)
        scrollDown(cursorRow_, scrollBottom_, arg(0, 1));
      break;
    case 'M':
      if (cursorRow_ >= scrollTop_ && cursorRow_ <= scrollBottom_)
        scrollUp(cursorRow_, scrollBottom_, arg(0, 1));
      break;
    case 'P': {
      int n = arg(0, 1);
      for (int c = cursorColumn_; c < columns_; ++c)
        at(cursorRow_, c) = c + n < columns_ ? at(cursorRow_, c + n) : blank();
      break;
    }
    case 'S': scrollUp(scrollTop_, scrollBottom_, arg(0, 1)); break;
    case 'T': scrollDown(scrollTop_, scrollBottom_, arg(0, 1)); break;
    case 'X': eraseCells(cursorRow_, cursorColumn_, cursorColumn_ + arg(0, 1) - 1); break;
    case 'b': {
      int n = arg(0, 1);
      // last_ was stored after translation, so a repeated line-drawing character is already a box
      // character and passes through lineDrawing unchanged.
      for (int i = 0; i < n; ++i) put(last_);
      break;
    }
    case 'm': sgr(p); break;
    case 'r':
      scrollTop_ = arg(0, 1) - 1;
      scrollBottom_ = arg(1, rows_) - 1;
      // A region needs at least two rows and must end on the screen; otherwise the whole screen
      // scrolls. On 25 rows "5;20" gives rows 4 to 19.
      if (scrollTop_ >= scrollBottom_ || scrollBottom_ >= rows_) {
        scrollTop_ = 0;
        scrollBottom_ = rows_ - 1;
      }
      cursorRow_ = 0;
      cursorColumn_ = 0;
      break;
    case 's':
      savedRow_ = cursorRow_;
      savedColumn_ = cursorColumn_;
      break;
    case 'u':
      cursorRow_ = savedRow_;
      cursorColumn_ = savedColumn_;
      break;
    default: break;  // modes, reports and window operations change nothing shown
  }
}

// Takes the output in pieces of any length. The state, the sequence gathered so far and a
// half-read UTF-8 character are members, so a sequence cut by the end of one read goes on with the
// next.
void VtScreen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    uint8_t b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::Escape:
        // Set first, so an escape not listed below is dropped with its one byte and text continues
        // after it.
        state_ = State::Ground;
        if (b == '[') {
          state_ = State::Csi;
          sequence_.clear();
        } else if (b == ']') {
          state_ = State::Osc;
        } else if (b == 'P') {
          state_ = State::Dcs;
        } else if (b == '(' || b == ')' || b == '*' || b == '+') {
          state_ = State::Charset;
          sequence_.assign(1, static_cast<char>(b));
        } else if (b == '7') {
          savedRow_ = cursorRow_;
          savedColumn_ = cursorColumn_;
        } else if (b == '8') {
          cursorRow_ = savedRow_;
          cursorColumn_ = savedColumn_;
        } else if (b == 'D') {
          lineFeed();
        } else if (b == 'E') {
          cursorColumn_ = 0;
          lineFeed();
        } else if (b == 'M') {
          reverseIndex();
        } else if (b == 'c') {
          *this = VtScreen(rows_, columns_);
        }
        continue;
      case State::Csi:
        // Bytes from 0x40 to 0x7E end the sequence and name its function; those before are
        // gathered in sequence_. For "ESC [ 5 ; 1 0 H" that is "5;10" with the final byte 'H'.
        if (b >= 0x40 && b <= 0x7E) {
          char privateMark = 0;
          std::string params = sequence_;
          if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) {
            privateMark = params[0];
            params.erase(0, 1);
          }
          // An intermediate byte (" q", "$p") marks settings that change
          // nothing shown.
          bool intermediate = params.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos;
          if (!intermediate) csi(params, static_cast<char>(b), privateMark);
          state_ = State::Ground;
        } else {
          sequence_.push_back(static_cast<char>(b));
        }
        continue;
      case State::Osc:
        // The string, a window title for instance, is discarded up to BEL or "ESC \". An escape
        // followed by anything else leaves the parser inside the string.
        if (b == 0x07)
          state_ = State::Ground;
        else if (b == 0x1B)
          state_ = State::OscEscape;
        continue;
      case State::OscEscape: state_ = b == '\\' ? State::Ground : State::Osc; continue;
      case State::Dcs:
        if (b == 0x1B) state_ = State::DcsEscape;
        continue;
      case State::DcsEscape: state_ = b == '\\' ? State::Ground : State::Dcs; continue;
      case State::Charset:
        if (sequence_ == "(") g0LineDrawing_ = b == '0';
        if (sequence_ == ")") g1LineDrawing_ = b == '0';
        state_ = State::Ground;
        continue;
      case State::Ground: break;
    }
    // Joins the six payload bits of each continuation byte. E2 94 80 starts as 2, becomes 0x94,
    // then 0x2500, and is drawn when utf8Left_ reaches 0.
    if (utf8Left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) put(utf8_);
        continue;
      }
      // A character broken off is forgotten, and the byte that broke it is handled below as the
      // start of something new.
      utf8Left_ = 0;
    }
    if (b >= 0xC0) {
      utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      // The longer the sequence, the fewer payload bits its first byte has: the masks are 0x1F,
      // 0x0F and 0x07 for two, three and four bytes.
      utf8_ = b & (0x3F >> utf8Left_);
      continue;
    }
    if (b >= 0x80) continue;
    switch (b) {
      case 0x1B: state_ = State::Escape; break;
      case '\r':
        cursorColumn_ = 0;
        wrapPending_ = false;
        break;
      case '\n':
      case 0x0B:
      case 0x0C:
        lineFeed();
        wrapPending_ = false;
        break;
      case '\b':
        if (cursorColumn_ > 0) --cursorColumn_;
        wrapPending_ = false;
        break;
      // Tab stops lie at every eighth column: column 3 goes to 8, column 8 to 16, and the last
      // stop is the right edge.
      case '\t': cursorColumn_ = std::min(columns_ - 1, (cursorColumn_ / 8 + 1) * 8); break;
      case 0x07: ++bells_; break;
      case 0x0E: shiftedOut_ = true; break;
      case 0x0F: shiftedOut_ = false; break;
      default:
        if (b >= 0x20 && b < 0x7F) put(b);
        break;
    }
  }
}

PtySession::PtySession() : screen_(25, 80) {}

PtySession::~PtySession() {
  // Once waitpid has collected the child, its number may belong to another process, so the kill is
  // limited to a child not yet seen to end. The wait after it leaves no zombie.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

// True means only that the fork succeeded. A directory that cannot be entered shows up later as
// exit code 126, a program that cannot be executed as 127. The program needs a path in argv[0], as
// execv does not search PATH.
bool PtySession::start(const Options& options) {
  screen_ = VtScreen(options.rows, options.columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ::setenv("TERM", "xterm", 1);
    // A UTF-8 terminal, as the emulator is, whatever locale the tests run in.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // Applied last, so a test can override TERM and LC_ALL set above. An entry without '=' is
    // ignored.
    for (const std::string& e : options.environment) {
      size_t eq = e.find('=');
      if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // The master does not block, so a full input queue gives EAGAIN. Reading meanwhile keeps the
      // program from being stuck on its own output while it should be taking input. Any other
      // error drops the rest of the bytes.
      if (errno == EAGAIN || errno == EINTR) {
        readSome(10);
        continue;
      }
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void PtySession::pressKey(int code) { send(keyBytes(code)); }

void PtySession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
  // The terminal's size is set before the signal goes out, so that a program asking for it in
  // response gets the new one.
  screen_.resize(rows, columns);
  if (pid_ > 0) ::kill(pid_, SIGWINCH);
}

namespace {
// The longest pause within one picture the program sends.
constexpr int kPictureGapMillis = 10;
}  // namespace

// Waits up to the timeout for output and takes at most one buffer of it. False covers a timeout,
// an error and the end of the output alike; callers tell them apart by asking waitpid.
bool PtySession::readSome(int timeoutMillis) {
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMillis) <= 0) return false;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  screen_.feed(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

// Judges the screen first, so a condition already met returns at once, even with a timeout of 0.
// Waiting goes in steps of at most 50 ms, so the end of the program is noticed well before a long
// deadline.
bool PtySession::waitUntil(const std::function<bool(const VtScreen&)>& done, int timeoutMillis) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  for (;;) {
    if (done(screen_)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    if (readSome(static_cast<int>(std::min<long long>(left, 50)))) {
      // The rest of a picture in flight follows at once: the screen is
      // judged when the program pauses, not half-way through a picture.
      while (std::chrono::steady_clock::now() < deadline && readSome(kPictureGapMillis)) {}
      continue;
    }
    // A child can be collected only once. ended_ and status_ keep the result for waitExit and the
    // destructor.
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    if (ended_) {
      // What the program wrote just before ending may still be in the terminal, so it is read
      // before the last judgement.
      while (readSome(0)) {}
      return done(screen_);
    }
  }
}

bool PtySession::waitForText(std::string_view utf8, int timeoutMillis) {
  std::string wanted(utf8);
  return waitUntil([&](const VtScreen& s) { return s.contains(wanted); }, timeoutMillis);
}

// Gives the exit code, 128 plus the signal number for a killed program (137 for SIGKILL), or -1 if
// it is still running at the deadline; it is then left running.
int PtySession::waitExit(int timeoutMillis) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (!ended_) {
    // Reading goes on during the wait, because a program whose output nobody takes would block in
    // its write and never end.
    readSome(20);
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  if (!ended_) return -1;
  while (readSome(0)) {}
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

// Translates a key code into what an xterm sends for it. An unknown code gives an empty string, so
// pressKey then sends nothing.
std::string keyBytes(int code) {
  namespace key = platform::key;
  if (code >= 32 && code < 127) return std::string(1, static_cast<char>(code));
  switch (code) {
    case key::kEsc: return "\x1b";
    case key::kEnter: return "\r";
    case key::kBackspace: return "\x7f";
    case key::kTab: return "\t";
    case key::kShiftTab: return "\x1b[Z";
    case key::kUp: return "\x1b[A";
    case key::kDown: return "\x1b[B";
    case key::kRight: return "\x1b[C";
    case key::kLeft: return "\x1b[D";
    case key::kHome: return "\x1b[H";
    case key::kEnd: return "\x1b[F";
    case key::kIns: return "\x1b[2~";
    case key::kDel: return "\x1b[3~";
    case key::kPgUp: return "\x1b[5~";
    case key::kPgDn: return "\x1b[6~";
    default: break;
  }
  // Indexed by the distance from F1. The numbers in the sequences have gaps (no 16 and no 22), so
  // they are listed rather than computed.
  static const char* const kFunction[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",
                                          "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
                                          "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
  if (code >= key::f(1) && code <= key::f(12)) return kFunction[code - key::f(1)];
  // Control letters are the bytes 1 to 26: Ctrl-C is the third letter, so 3. Alt letters, below,
  // are an escape followed by the lower-case letter.
  if (code >= key::ctrlLetter('A') && code <= key::ctrlLetter('Z'))
    return std::string(1, static_cast<char>(code - key::ctrlLetter('A') + 1));
  if (code >= key::altLetter('A') && code <= key::altLetter('Z'))
    return std::string("\x1b") + static_cast<char>(code - key::altLetter('A') + 'a');
  return std::string();
}

}  // namespace hv::testing
