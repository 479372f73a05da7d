// The Program Halt window, in which the fatal error report is shown on the
// terminal.
//
// A framed window with a shadow at rows 8 to 19, columns 10 to 72, in the
// runtime's window colours, titled "Program Halt" on its first inner row
// (row 9, centred: column 36).  Text is written line by line at row 17 from
// column 12: a line ends at each line feed (carriage returns are dropped)
// or when it would pass column 70, and before each further line the inner
// area (rows 10 to 17, columns 12 to 70) scrolls up by one row.  After
// every eighth line "Press any key to continue" is shown on row 18 from
// column 29; with the pause on (option S) the program waits for a key
// there, then the prompt is cleared and counting starts again.  The window
// keeps its contents between uses during the run; what it covers is saved
// and restored.  When the program ends after text was shown and no key has
// been awaited since, the window is shown once more with the prompt and the
// program waits for a key.
#pragma once

#include <string_view>

namespace hv::runtime {

void showProgramHalt(std::string_view text);

// The wait at the end of the program: shows the window again with the
// prompt and waits for a key, when text was shown and no key has been
// awaited since.  Does nothing otherwise.
void programHaltFinalWait();
bool programHaltPending();

// The pause after every eighth line: on unless switched off here or by
// option S.
void setProgramHaltPause(bool on);

// Registers the window as the display of the fatal error report, and the
// final wait as part of the program's end.  Called once a terminal is in
// use.
void installProgramHalt();

// Forgets the window's contents and state (tests).
void resetProgramHalt();

}  // namespace hv::runtime
