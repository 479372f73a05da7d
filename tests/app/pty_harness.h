// A pseudo-terminal for end-to-end tests: runs a program in a terminal of
// a chosen size with TERM=xterm and LC_ALL=C.UTF-8 (unless the options say
// otherwise), types keys into it, and reads what the terminal shows through
// a small xterm emulator (VtScreen) that follows the program's output:
// characters, cursor movement, erasing, scrolling, colours, the alternate
// screen, the line-drawing character set and the cursor's visibility.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::testing {

struct VtCell {
  char32_t character = U' ';
  int foreground = -1;  // 0-7 (terminal colour numbers), 8-15 bright; -1 default
  int background = -1;
  bool bold = false;
  bool dim = false;
  bool blink = false;
  bool reverse = false;
};

class VtScreen {
 public:
  VtScreen(int rows, int columns);

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row r (from 1) as UTF-8 text, trailing blanks kept.
  std::string rowText(int row) const;
  // columns from (row, column), both from 1, as UTF-8.
  std::string text(int row, int column, int length) const;
  bool contains(std::string_view utf8) const;
  const VtCell& cell(int row, int column) const;
  // The cell's colours as a display attribute byte (PC colour numbers,
  // bold as intensity, blink as bit 7; the default colours as light grey
  // on black).
  uint8_t attribute(int row, int column) const;
  int cursorRow() const { return cursorRow_ + 1; }
  int cursorColumn() const { return cursorColumn_ + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  bool alternateScreen() const { return alternate_; }
  int bells() const { return bells_; }

 private:
  void put(char32_t c);
  void lineFeed();
  void reverseIndex();
  void scrollUp(int top, int bottom, int n);
  void scrollDown(int top, int bottom, int n);
  void eraseCells(int row, int from, int to);
  void csi(const std::string& params, char final, char privateMark);
  void sgr(const std::vector<int>& p);
  VtCell blank() const;
  VtCell& at(int row, int column) { return cells_[static_cast<size_t>(row * columns_ + column)]; }

  int rows_;
  int columns_;
  std::vector<VtCell> cells_;
  std::vector<VtCell> mainCells_;
  VtCell pen_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int savedRow_ = 0;
  int savedColumn_ = 0;
  bool wrapPending_ = false;
  bool autoWrap_ = true;
  bool cursorVisible_ = true;
  bool alternate_ = false;
  // The character sets G0 and G1 ("ESC ( 0", "ESC ) 0": the line-drawing
  // set; "B" ASCII) and which of them is in use (SO G1, SI G0).
  bool g0LineDrawing_ = false;
  bool g1LineDrawing_ = false;
  bool shiftedOut_ = false;
  int scrollTop_ = 0;
  int scrollBottom_ = 0;
  int bells_ = 0;
  char32_t last_ = U' ';
  // Parser state.
  enum class State {
    Ground,
    Escape,
    Csi,
    Osc,
    OscEscape,
    Charset,
    Dcs,
    DcsEscape
  } state_ = State::Ground;
  std::string sequence_;
  uint32_t utf8_ = 0;
  int utf8Left_ = 0;
};

class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::string directory;                 // empty: the current one
    std::vector<std::string> environment;  // NAME=VALUE added to the process's own
    int rows = 25;
    int columns = 80;
  };

  PtySession();
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool start(const Options& options);
  void send(std::string_view bytes);
  // Types the key with the runtime's key code as an xterm sends it.
  void pressKey(int code);
  void resize(int rows, int columns);

  // Reads the program's output until done(screen) holds, the program ends
  // or the time runs out; true when done held.
  bool waitUntil(const std::function<bool(const VtScreen&)>& done, int timeoutMillis);
  bool waitForText(std::string_view utf8, int timeoutMillis);
  // Waits for the program to end: its exit code, 128 + the signal that
  // ended it, or -1 when it is still running after the time.
  int waitExit(int timeoutMillis);

  const VtScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(int timeoutMillis);

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  VtScreen screen_;
  std::string output_;
};

// The bytes an xterm sends for a key code of the runtime.
std::string keyBytes(int code);

}  // namespace hv::testing
