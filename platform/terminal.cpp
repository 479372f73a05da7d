#include "platform/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/machine_info.h"
#include "platform/terminal_charset.h"

namespace hv::platform {
namespace {

// How long the bytes of one escape sequence may lie apart: an Esc that
// nothing follows within this time is the Esc key.
constexpr int kEscapeWaitMillis = 40;

constexpr const char* kTooSmall[] = {
    "This program needs a terminal window",
    "of at least 80 columns and 24 rows.",
    "Please make the window larger.",
};

// What a signal handler needs to give the terminal back: the terminal modes
// found at start and the byte strings that leave the alternate screen, show
// the cursor and reset the colours; and to take it again after a stop: the
// modes the program set and the bytes that enter the alternate screen and
// hide the cursor.  Written once before any handler can run; read only by
// handlers.
struct AsyncRestore {
  std::atomic<bool> active{false};
  int outputFd = STDOUT_FILENO;  // where the screens are drawn
  termios modes{};
  bool haveModes = false;
  char bytes[256] = {};
  size_t length = 0;
  termios programModes{};
  bool haveProgramModes = false;
  char resumeBytes[256] = {};
  size_t resumeLength = 0;
};
AsyncRestore gAsync;
std::atomic<bool> gResized{false};
// Set when the process was continued after a stop and has taken the
// terminal again: the screen is to be drawn whole.
std::atomic<bool> gContinued{false};
// Whether the stop handler is installed (SIGTSTP was at its default).
bool gStopHandled = false;

void writeAll(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(gAsync.outputFd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// True when the terminal was in use and has been given back.
bool restoreFromSignal() {
  if (!gAsync.active.exchange(false)) return false;
  writeAll(gAsync.bytes, gAsync.length);
  if (gAsync.haveModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gAsync.modes);
  return true;
}

void onFatalSignal(int sig) {
  restoreFromSignal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onResize(int) { gResized.store(true); }

void onStop(int);

void setStopAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The files' reads and writes go on where the stop found them.
  if (handler != SIG_DFL) action.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &action, nullptr);
}

// The suspend key (Ctrl-Z) or SIGTSTP: the terminal is given back and the
// process stops; once continued it takes the terminal again, and the next
// key wait or picture draws the whole screen.  A process group that no
// shell controls is not stopped (the kernel drops the stop): the terminal
// is then taken again at once.  Only async-signal-safe calls.
void onStop(int) {
  const int savedErrno = errno;
  const bool gaveBack = restoreFromSignal();
  setStopAction(SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stopped here until continued
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // A terminal given back by the program stays given back.
  if (gaveBack) {
    setStopAction(onStop);
    if (gAsync.haveProgramModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gAsync.programModes);
    writeAll(gAsync.resumeBytes, gAsync.resumeLength);
    gAsync.active.store(true);
    gContinued.store(true);
  }
  errno = savedErrno;
}

// Signals that end the process by default: while the terminal is in use
// they give it back first.  A handler someone else installed is left alone.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                  SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

void installSignalHandlers() {
  for (int sig : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = onFatalSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(sig, &action, nullptr);
    }
  }
  struct sigaction resize {};
  resize.sa_handler = onResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
  // Installed before the terminal library starts, which then leaves the
  // stop alone; an ignore the process was started with is kept.
  struct sigaction stop {};
  if (::sigaction(SIGTSTP, nullptr, &stop) == 0 && !(stop.sa_flags & SA_SIGINFO) &&
      stop.sa_handler == SIG_DFL) {
    gStopHandled = true;
    setStopAction(onStop);
  }
}

void appendCapability(std::string* out, const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) out->append(value);
}

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4, ...) as the
// terminal's (red 1, green 2, yellow 3, blue 4, ...).
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's own line-drawing character (from its description; the
// terminal library puts an ASCII one in its place when it has none).  Valid
// once the terminal library has started.
chtype lineDrawingCharacter(LineDrawing d) {
  switch (d) {
    case LineDrawing::kNone: break;
    case LineDrawing::kVertical: return ACS_VLINE;
    case LineDrawing::kHorizontal: return ACS_HLINE;
    case LineDrawing::kUpperLeft: return ACS_ULCORNER;
    case LineDrawing::kUpperRight: return ACS_URCORNER;
    case LineDrawing::kLowerLeft: return ACS_LLCORNER;
    case LineDrawing::kLowerRight: return ACS_LRCORNER;
    case LineDrawing::kLeftTee: return ACS_LTEE;
    case LineDrawing::kRightTee: return ACS_RTEE;
    case LineDrawing::kTopTee: return ACS_TTEE;
    case LineDrawing::kBottomTee: return ACS_BTEE;
    case LineDrawing::kCross: return ACS_PLUS;
    case LineDrawing::kCheckerboard: return ACS_CKBOARD;
    case LineDrawing::kBlock: return ACS_BLOCK;
    case LineDrawing::kDegree: return ACS_DEGREE;
    case LineDrawing::kPlusMinus: return ACS_PLMINUS;
    case LineDrawing::kBullet: return ACS_BULLET;
    case LineDrawing::kLessEqual: return ACS_LEQUAL;
    case LineDrawing::kGreaterEqual: return ACS_GEQUAL;
    case LineDrawing::kPi: return ACS_PI;
    case LineDrawing::kSterling: return ACS_STERLING;
    case LineDrawing::kDiamond: return ACS_DIAMOND;
    case LineDrawing::kArrowUp: return ACS_UARROW;
    case LineDrawing::kArrowDown: return ACS_DARROW;
    case LineDrawing::kArrowLeft: return ACS_LARROW;
    case LineDrawing::kArrowRight: return ACS_RARROW;
  }
  return '?';
}

class CursesTerminal : public Terminal {
 public:
  CursesTerminal() : shown_(kTerminalRows * kTerminalColumns), frameCells_(shown_.size()) {}
  ~CursesTerminal() override { restore(); }

  bool start();
  void show(const TerminalFrame& frame) override;
  bool readKey(int timeoutMillis, int* code) override;
  void bell() override {
    if (active_) ::beep();
  }
  bool monochrome() const override { return !colours_; }
  bool wantsRedraw() const override { return active_ && gContinued.load(); }
  void restore() override;

 private:
  void setupColours();
  void drawCell(int row, int column, const TerminalCell& cell);
  void redrawAll();
  void handleResize();
  void takeBackAfterStop();
  void setupNarrowForms();
  bool tooSmall() const { return LINES < kTerminalRows - 1 || COLS < kTerminalColumns; }
  bool fillInput(int timeoutMillis);

  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool utf8_ = false;
  // Without UTF-8, each cell character as a line-drawing character (0 for
  // none) or else as the wide character of the locale's byte for it.
  chtype narrowLine_[256] = {};
  wchar_t narrowWide_[256] = {};
  bool colours_ = false;
  bool sixteen_ = false;
  std::vector<TerminalCell> shown_;
  bool shownValid_ = false;
  // The last frame asked for, to draw again after a resize.
  std::vector<TerminalCell> frameCells_;
  TerminalFrame frame_;
  bool haveFrame_ = false;
  bool blankedShown_ = false;
  KeyDecoder decoder_;
  bool lost_ = false;
  std::FILE* output_ = nullptr;
};

bool CursesTerminal::start() {
  // Only the character type is taken from the environment, and kept as the
  // operator has it: the cells are drawn as UTF-8 when its character set is
  // UTF-8, and otherwise in the locale's own bytes with the terminal's
  // line-drawing characters.  Number formatting stays in the "C" form
  // everywhere else in the program.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  termios original{};
  gAsync.haveModes = ::tcgetattr(STDIN_FILENO, &original) == 0;
  gAsync.modes = original;

  installSignalHandlers();
  // Standard output when it is the terminal; otherwise (a summary sent to a
  // file or a pipe) the controlling terminal.
  output_ = stdout;
  if (!::isatty(STDOUT_FILENO)) {
    output_ = std::fopen("/dev/tty", "w");
    if (output_ == nullptr) return false;
  }
  gAsync.outputFd = ::fileno(output_);
  screen_ = newterm(nullptr, output_, stdin);
  // A terminal type the terminal database lacks: drawn as the commonest
  // types are, and said so.
  for (const char* common : {"xterm", "vt100"}) {
    if (screen_ != nullptr) break;
    screen_ = newterm(common, output_, stdin);
    if (screen_ != nullptr) {
      const char* type = std::getenv("TERM");
      std::fprintf(
          stderr,
          "hvconv: the terminal type \"%s\" is not known here; the screens are drawn as for %s\n",
          type != nullptr ? type : "", common);
      std::fflush(stderr);
    }
  }
  if (screen_ == nullptr) return false;
  set_term(screen_);
  active_ = true;
  if (!utf8_) setupNarrowForms();

  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Ctrl-C stays the interrupt key (the runtime turns it into Ctrl-Break)
  // and the terminal's suspend key (Ctrl-Z) stops the program; Ctrl-\,
  // Ctrl-S and Ctrl-Q are keys like any other.
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag |= ISIG;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
    // Set again when the program is continued after a stop.
    gAsync.haveProgramModes = ::tcgetattr(STDIN_FILENO, &gAsync.programModes) == 0;
  }
  setupColours();

  std::string bytes;
  appendCapability(&bytes, "sgr0");
  appendCapability(&bytes, "cnorm");
  appendCapability(&bytes, "rmcup");
  bytes.append("\r\n");
  gAsync.length = std::min(bytes.size(), sizeof(gAsync.bytes));
  std::memcpy(gAsync.bytes, bytes.data(), gAsync.length);
  // After a stop: the alternate screen, the line-drawing set as the
  // terminal library chose it (whatever ran meanwhile may have changed it),
  // the cursor hidden as the redrawing expects.
  std::string resume;
  appendCapability(&resume, "smcup");
  appendCapability(&resume, "enacs");
  appendCapability(&resume, "civis");
  gAsync.resumeLength = std::min(resume.size(), sizeof(gAsync.resumeBytes));
  std::memcpy(gAsync.resumeBytes, resume.data(), gAsync.resumeLength);
  gAsync.active.store(true);

  curs_set(0);
  erase();
  refresh();
  return true;
}

void CursesTerminal::setupNarrowForms() {
  for (int c = 0; c < 256; ++c) {
    const NarrowForm form = narrowFormOf(static_cast<uint8_t>(c));
    narrowLine_[c] =
        form.lineDrawing == LineDrawing::kNone ? 0 : lineDrawingCharacter(form.lineDrawing);
    const wint_t wide = std::btowc(static_cast<unsigned char>(form.byte));
    narrowWide_[c] = wide == WEOF ? L'?' : static_cast<wchar_t>(wide);
  }
}

void CursesTerminal::setupColours() {
  if (!has_colors()) return;
  start_color();
  colours_ = true;
  sixteen_ = COLORS >= 16 && COLOR_PAIRS > 128;
  int across = sixteen_ ? 16 : 8;
  if (COLOR_PAIRS <= 8 * across - 1) {
    colours_ = COLOR_PAIRS > 8 * 8 - 1;  // too few pairs: black and white
    sixteen_ = false;
    across = 8;
  }
  if (!colours_) return;
  // Pair bg * across + fg; pair 0 is the terminal's own default, so black
  // on black is drawn with another pair (see drawCell).
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < across; ++fg) {
      int pair = bg * across + fg;
      if (pair == 0) continue;
      short fgColour = static_cast<short>(kTerminalColour[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(pair), fgColour, kTerminalColour[bg]);
    }
  }
}

void CursesTerminal::drawCell(int row, int column, const TerminalCell& cell) {
  if (row >= LINES || column >= COLS) return;
  uint8_t a = cell.attribute;
  int fg = a & 0x0F;
  int bg = (a >> 4) & 7;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  uint8_t character = cell.character;
  if (colours_) {
    int across = sixteen_ ? 16 : 8;
    int shownFg = sixteen_ ? fg : (fg & 7);
    if (!sixteen_ && (fg & 8)) attrs |= A_BOLD;
    int index = bg * across + shownFg;
    if (index == 0) {
      // Black on black: a blank in light grey on black (dark grey, the
      // bright form, as dim light grey).
      index = 7;
      if (fg & 8) {
        attrs = (attrs & ~A_BOLD) | A_DIM;
      } else {
        character = ' ';
      }
    }
    pair = static_cast<short>(index);
  } else {
    // The display has mapped every attribute to black and white already:
    // 0x07 normal, 0x70 reverse, 0x01 underline, 0x00 nothing shown.
    if (bg == 7 && (fg & 7) != 7) attrs |= A_REVERSE;
    if (fg & 8) attrs |= A_BOLD;
    if ((a & 0x77) == 0x01) attrs |= A_UNDERLINE;
    if ((a & 0x77) == 0x00) character = ' ';
  }
  if (a & 0x80) attrs |= A_BLINK;

  if (!utf8_ && narrowLine_[character] != 0) {
    mvaddch(row, column, narrowLine_[character] | attrs | COLOR_PAIR(pair));
    return;
  }
  wchar_t text[2] = {
      utf8_ ? static_cast<wchar_t>(cp437ToUnicode(character)) : narrowWide_[character], 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, column, &cc);
}

void CursesTerminal::redrawAll() {
  shownValid_ = false;
  blankedShown_ = false;
  clearok(curscr, TRUE);
  erase();
  if (haveFrame_) show(frame_);
}

void CursesTerminal::handleResize() {
  gResized.store(false);
  winsize size{};
  if (::ioctl(gAsync.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  redrawAll();
}

// After a stop the terminal shows a fresh alternate screen, and its window
// may have a new size: the screen is drawn whole.
void CursesTerminal::takeBackAfterStop() {
  gContinued.store(false);
  curs_set(0);  // hidden as the terminal was taken back
  handleResize();
}

void CursesTerminal::show(const TerminalFrame& frame) {
  if (!active_) return;
  if (frame.cells != frameCells_.data()) {
    std::copy(frame.cells, frame.cells + frameCells_.size(), frameCells_.begin());
  }
  frame_ = frame;
  frame_.cells = frameCells_.data();
  haveFrame_ = true;
  if (gContinued.load()) {
    takeBackAfterStop();  // draws this frame
    return;
  }

  if (tooSmall()) {
    erase();
    for (int i = 0; i < 3; ++i) mvaddnstr(i, 0, kTooSmall[i], COLS);
    curs_set(0);
    refresh();
    shownValid_ = false;
    return;
  }
  if (frame.blanked) {
    if (!blankedShown_) {
      erase();
      curs_set(0);
      refresh();
      blankedShown_ = true;
      shownValid_ = false;
    }
    return;
  }
  blankedShown_ = false;
  int rows = std::min(kTerminalRows, LINES);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kTerminalColumns; ++c) {
      size_t i = static_cast<size_t>(r) * kTerminalColumns + c;
      if (shownValid_ && shown_[i] == frameCells_[i]) continue;
      drawCell(r, c, frameCells_[i]);
      shown_[i] = frameCells_[i];
    }
  }
  shownValid_ = true;
  bool cursorShown = frame.cursorVisible && frame.cursorRow <= rows;
  if (cursorShown) move(frame.cursorRow - 1, frame.cursorColumn - 1);
  curs_set(cursorShown ? 1 : 0);
  refresh();
}

// Reads what has arrived into the decoder; waits up to timeoutMillis for
// the first byte.  False when nothing came.
bool CursesTerminal::fillInput(int timeoutMillis) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  int n = ::poll(&fd, 1, timeoutMillis);
  if (n <= 0) return false;
  uint8_t buffer[64];
  ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
    // The terminal is gone (its window was closed): end as a hang-up does.
    if (!lost_) {
      lost_ = true;
      std::raise(SIGHUP);
    }
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) decoder_.feed(buffer[i]);
  return got > 0;
}

bool CursesTerminal::readKey(int timeoutMillis, int* code) {
  if (!active_) return false;
  if (lost_) {
    ::poll(nullptr, 0, timeoutMillis);
    return false;
  }
  if (gContinued.load()) takeBackAfterStop();
  if (gResized.load()) handleResize();
  if (!decoder_.hasKey()) {
    fillInput(timeoutMillis);
    // The rest of an escape sequence follows at once; a lone Esc does not.
    while (decoder_.hasPending() && !decoder_.hasKey()) {
      if (!fillInput(kEscapeWaitMillis)) decoder_.flushPending();
    }
  }
  if (gContinued.load()) takeBackAfterStop();
  if (gResized.load()) handleResize();
  if (!decoder_.hasKey()) return false;
  *code = decoder_.takeKey();
  if (tooSmall()) *code = key::kNone;  // nothing can be seen: not taken
  return true;
}

void CursesTerminal::restore() {
  if (!active_) return;
  active_ = false;
  gAsync.active.store(false);
  if (gStopHandled) {
    setStopAction(SIG_DFL);
    gStopHandled = false;
  }
  curs_set(1);
  endwin();
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (output_ != nullptr && output_ != stdout) {
    std::fclose(output_);
    gAsync.outputFd = STDOUT_FILENO;
  }
  output_ = nullptr;
  if (gAsync.haveModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gAsync.modes);
}

}  // namespace

std::unique_ptr<Terminal> openTerminal() {
  if (!terminalAttached()) return nullptr;
  auto terminal = std::make_unique<CursesTerminal>();
  if (!terminal->start()) return nullptr;
  return terminal;
}

}  // namespace hv::platform
