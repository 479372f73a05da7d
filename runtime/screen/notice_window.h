// Notices on the screen that ask for no key: a framed window with a shadow,
// seven rows from a given top row and columns 12 to 65, in the runtime's
// window colours, with up to three lines centred between columns 14 and 63
// from its third row (each cut at the end to fit).  What the window and its
// shadow cover is saved when it is shown and restored when it goes; the
// cursor is left as it is.  The work goes on under a notice.
//
// Two notices are kept: the busy-file notice (busy_file_notice.h) at rows
// 17 to 23, below the progress screens, and the run notice at rows 2 to 8,
// above them, which the conversion shows while it finishes an interrupted
// run of the other release.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/screen/window.h"

namespace hv::runtime {

inline constexpr int kNoticeTextWidth = 50;  // columns 14 to 63

// Shows a notice at `top` into the area kept in `covered` (one already up
// there is replaced), and sends the screen.
void showNotice(std::optional<SavedArea>& covered, int top, const std::vector<std::string>& lines);
// Removes it, when one is up.
void removeNotice(std::optional<SavedArea>& covered);

// The run notice.
void showRunNotice(const std::vector<std::string>& lines);
void removeRunNotice();
bool runNoticeShown();

}  // namespace hv::runtime
