// Handles closed behind the program.
//
// Two kinds of handle are better let go of by a background thread than by
// the program itself:
//
// - The second opening of a file being written, made for its early
//   write-back (early_sync.h): the thread makes the file durable, then
//   closes the opening.
// - The last handle of a file just removed: its close gives the file's
//   pages and blocks back to the system, which for a file of a hundred
//   megabytes (a converted database's old files, key building's work file)
//   takes tens of milliseconds.  The name is gone when the removal returns;
//   only the space comes back a moment later.  Whatever needs that space
//   waits for it: a write that finds the disk full while handles are
//   pending here waits for them all and is tried once more, so that a
//   nearly full disk sees the space as it did before.  (The system takes
//   the space of a write at the write; a commit that fails is reported, as
//   a second one could succeed over pages already dropped.)
//
// One thread takes the handles in the order they were handed over; every
// failure of its work is ignored.
#pragma once

#include <cstddef>

namespace hv::platform {

// Hands fd over to be closed in the background, made durable first when
// syncFirst.  False, with fd left as it is, when no thread can be had.
bool closeInBackground(int fd, bool syncFirst);

// Closes fd, the last handle of a file already removed, in the background
// (at once when no thread can be had).
void releaseBehind(int fd);

// Handles handed over and not yet closed.
size_t handlesClosingBehind();

// Until every handle handed over so far is closed.
void waitForHandlesClosingBehind();

}  // namespace hv::platform
