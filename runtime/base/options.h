// The program's options: nine slots named by the letters "XVBELSMCF", filled
// from the command line (command_tail.h), and what each one means.
//
//   X  parsed, not used
//   V  minutes without a key before the screen is blanked: a number, 0 (or
//      the option given alone) switches blanking off, above 60 is 60;
//      default 10
//   B  sound: Y/y on; N/n or alone off; default on
//   E  extended keyboard services: on when Yes; default off
//   L  Num Lock control in field entry: Y/y on; N/n or alone off; default on
//   S  the Program Halt window's pause: N/n or alone switches it off;
//      default on
//   M  a floating-point exception stops the program (code 26) when Yes;
//      default: the result becomes 0.0
//   C  Ctrl-Break ignored (the Program Stop prompt returns at once) when Yes
//   F  fast screen writes (no wait for the display's retrace) when Yes
//
// Yes is a slot whose first character is Y or y, or the option given alone
// (a slot of a single blank).  An empty slot leaves the default.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace hv::runtime {

inline constexpr std::string_view kOptionLetters = "XVBELSMCF";
inline constexpr size_t kOptionCount = 9;
inline constexpr size_t kOptionSlotSize = 78;

struct Options {
  // The text of each slot in the order of kOptionLetters: empty when the
  // option was not given, a single blank when it was given without a value.
  std::array<std::string, kOptionCount> slots;

  int blankingMinutes = 10;  // 0: never blanked
  bool sound = true;
  bool enhancedKeyboard = false;
  bool numLockControl = true;
  bool haltPause = true;
  bool floatingPointStops = false;
  bool breakIgnored = false;
  bool fastWrites = false;

  // The slot of an option letter, either case; empty for other letters.
  const std::string& slot(char letter) const;
  // Timer ticks of idleness before blanking (1092 a minute).
  int blankingTicks() const { return blankingMinutes * 1092; }
};

// Index of an option letter in kOptionLetters, either case; -1 for others.
int optionIndex(char letter);

// Sets the meanings from the slots, starting from the defaults.
void interpretOptions(Options* options);

// The options of this run.
Options& options();

}  // namespace hv::runtime
