// The runtime's key codes and the decoding of what a terminal sends.
//
// Key codes are 16-bit numbers, the same for every keyboard: printable
// characters are their own code (32 to 126), named keys have fixed codes
// (Esc 256, Enter 257, F1 to F12 2049 to 2060, ...), and 0 means a key or
// combination that has no code, which the key wait ignores.
//
// A terminal reports keys as bytes: plain characters, control characters
// and escape sequences (CSI and SS3 forms of the xterm family and the Linux
// console, with the xterm modifier parameter 1 + Shift 1 + Alt 2 + Ctrl 4).
// KeyDecoder turns such bytes into key codes.  A key that a terminal cannot
// tell apart from another simply never occurs: Backspace and Ctrl-H both
// arrive as Backspace, the keypad's "*", "-" and "+" arrive as the
// characters unless the terminal is in its application keypad mode.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace hv::platform::key {

constexpr int kNone = 0;
constexpr int kEsc = 256;
constexpr int kEnter = 257;
constexpr int kBackspace = 258;
constexpr int kTab = 259;
constexpr int kPadStar = 260;
constexpr int kHome = 261;
constexpr int kUp = 262;
constexpr int kPgUp = 263;
constexpr int kPadMinus = 264;
constexpr int kLeft = 265;
constexpr int kRight = 266;
constexpr int kPadPlus = 267;
constexpr int kEnd = 268;
constexpr int kDown = 269;
constexpr int kPgDn = 270;
constexpr int kIns = 271;
constexpr int kDel = 272;
constexpr int kShiftEsc = 273;
constexpr int kShiftEnter = 274;
constexpr int kShiftBackspace = 275;
constexpr int kShiftTab = 276;
constexpr int kShiftPadMinus = 277;
constexpr int kShiftPadPlus = 278;
constexpr int kCtrlEsc = 279;
constexpr int kCtrlEnter = 280;
constexpr int kCtrlBackspace = 281;
constexpr int kCtrlPrtSc = 282;
constexpr int kCtrlHome = 283;
constexpr int kCtrlPgUp = 284;
constexpr int kCtrlLeft = 285;
constexpr int kCtrlRight = 286;
constexpr int kCtrlEnd = 287;
constexpr int kCtrlPgDn = 288;
constexpr int kShiftSpace = 289;
constexpr int kCtrlSpace = 290;
constexpr int kCtrl2 = 562;
constexpr int kCtrl6 = 566;
constexpr int kCtrlMinus = 557;
constexpr int kCtrlLeftBracket = 603;
constexpr int kCtrlBackslash = 604;
constexpr int kCtrlRightBracket = 605;

// Ctrl-A to Ctrl-Z: 577 to 602 (0x200 + the letter's character code, so
// 0x240 + its place in the alphabet).
constexpr int ctrlLetter(char upper) { return 0x200 + upper; }
// Alt-A to Alt-Z: 1089 to 1114 (0x400 + the letter's character code).
constexpr int altLetter(char upper) { return 0x400 + upper; }
// Alt-0 to Alt-9, Alt-- and Alt-=: 0x400 + the character (1072 to 1081,
// 1069, 1085).
constexpr int altDigit(char c) { return 0x400 + c; }

// F1 to F12 (n from 1): 2049 to 2060; with Ctrl 2561.., Alt 3073..,
// Shift 3585...
constexpr int f(int n) { return 0x800 + n; }
constexpr int ctrlF(int n) { return 0xA00 + n; }
constexpr int altF(int n) { return 0xC00 + n; }
constexpr int shiftF(int n) { return 0xE00 + n; }
constexpr int kF10 = 0x80A;

}  // namespace hv::platform::key

namespace hv::platform {

// Turns the bytes a terminal sends into key codes.  Bytes are fed as they
// arrive; a lone Esc (or an unfinished sequence) stays pending until more
// bytes come or the caller says that the input went quiet (flushPending).
class KeyDecoder {
 public:
  void feed(uint8_t byte);
  // The input has been quiet long enough that a pending Esc is the Esc key
  // itself (and an unfinished sequence is dropped).
  void flushPending();
  bool hasPending() const { return !pending_.empty(); }
  // Decoded keys, in order; codes 0 (keys without a code) are included so
  // that the caller can tell that a key was pressed.
  bool hasKey() const { return !keys_.empty(); }
  int takeKey();

 private:
  void decodePending();
  bool decodeEscape(size_t* used, int* code) const;
  void emit(int code) { keys_.push_back(code); }

  std::string pending_;
  std::deque<int> keys_;
};

// Key code of one byte that is not part of an escape sequence (a
// character or a control character).  Bytes of 128 and above give 0.
int keyOfByte(uint8_t byte);

}  // namespace hv::platform
