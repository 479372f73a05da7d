// The display and the keyboard on the process's terminal.
//
// startTerminalDisplay opens the terminal when standard input and output
// are one, attaches it to the display, makes it the key source, shows the
// fatal error report in the Program Halt window, and registers with the
// exit routine the giving back of the terminal (the fatal report, when one
// was shown, is written to standard error once the terminal is back, so
// that it stays readable after the program).  Without a terminal nothing
// changes: the display is kept in memory only and the fatal report goes to
// standard error.
#pragma once

namespace hv::runtime {

// True when a terminal is in use (now or from an earlier call).
bool startTerminalDisplay();
// Gives the terminal back; the exit routine calls this.  Safe to call more
// than once.
void stopTerminalDisplay();

}  // namespace hv::runtime
