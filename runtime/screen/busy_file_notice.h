// The notice shown on the screen while the program waits for a data file
// that another program has marked as in use.
//
// A notice (notice_window.h) at rows 17 to 23, columns 12 to 65 (below the
// progress screens); what it covers (rows 17 to 24, columns 12 to 66) is
// saved.  Three lines, each centred between columns 14 and 63:
//
//   row 19  "WAITING FOR " and the file's name without its directory, cut
//           at the end to fit
//   row 20  "IT IS MARKED IN USE BY ANOTHER PROGRAM"
//   row 21  "PRESS CTRL-BREAK TO STOP"
//
// The notice asks for no key: the wait goes on under it, and a Ctrl-Break
// brings up the Program Stop prompt over it as anywhere else.  Removing it
// restores the covered area.  The cursor is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace hv::runtime {

// The notice's first line for a data file's path.
std::string busyFileNoticeLine(std::string_view path);

// Shows the notice for the file; a notice already up is replaced.
void showBusyFileNotice(std::string_view path);
// Removes the notice, when one is up.
void removeBusyFileNotice();
bool busyFileNoticeShown();

}  // namespace hv::runtime
