// What each option of the command line does in this program on Linux
// (options.h says how the slots are read).
//
//   X  read, not used.
//   V  the keyboard's blanking time: 0 (or the letter alone) never blanks,
//      1 to 60 minutes, above 60 is 60; the key wait blanks the terminal
//      once that many timer ticks pass without a key.
//   B  sound: with it off the refusal beep rings no terminal bell.
//   E  extended keyboard: without it the key wait ignores F11 and F12 in
//      every shift state, as the standard keyboard services never reported
//      them.  The extra cursor keys of an extended keyboard reach a program
//      on a terminal exactly as the keypad's do, so there is nothing else
//      to tell apart.
//   L  Num Lock control: a program on a terminal can neither read nor set
//      the Num Lock state, which belongs to the terminal; the option is read
//      and changes nothing.
//   S  the Program Halt window's pause after every eighth line: read by the
//      window itself (program_halt.h).
//   M  floating-point errors: a real result that is not a finite number (an
//      overflow, or an operand that holds no number) stops the program with
//      code 26 "FLOATING POINT EXCEPTION ERROR" when the option is on and
//      becomes 0.0 otherwise.
//   C  Ctrl-Break ignored: read by the Program Stop prompt itself
//      (control_break.h).
//   F  fast screen writes (like VORVID): a terminal has no display retrace
//      to wait for, so there is nothing to switch off.
#pragma once

#include "runtime/base/options.h"

namespace hv::runtime {

// Hands the options to the keyboard and the arithmetic (start-up does this
// once the command line is read).
void applyOptionEffects(const Options& options);

}  // namespace hv::runtime
