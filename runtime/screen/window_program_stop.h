// The Program Stop prompt that a Ctrl-Break brings up on the terminal.
//
// A framed window with a shadow at rows 10 to 16, columns 16 to 65, what it
// covers saved, titled "Program Stop  Version 2.1 Release 2105" centred on
// row 11; the text (as prepared by the Ctrl-Break handling) on row 13 and
// "Press Esc to quit program, Enter to continue" on row 15, each centred in
// the 46 columns from column 18 (a text of n characters starts at column
// 18 + (47 - n) / 2).  Esc or Ctrl-Q restores the screen and ends the
// program with exit code 0; Enter or Ctrl-Enter restores the screen and
// returns; any other key is refused with the beep.
#pragma once

#include <string_view>

namespace hv::runtime {

void programStopPrompt(std::string_view text);

}  // namespace hv::runtime
