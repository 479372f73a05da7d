// Letting go of removed files behind the program.
//
// The last close of a file whose name is gone gives its pages and its
// blocks back to the system; for a file of a hundred megabytes (a
// converted database's old files, key building's work file) that takes the
// closing thread tens of milliseconds.  A removal therefore hands its own
// handle of the removed file to a background thread, which closes it while
// the program goes on.  The name is gone when the removal returns, as
// before; only the space comes back a moment later.  Whatever needs that
// space waits for it: a write or commit that finds the disk full while a
// release is pending waits for every pending release and is tried once
// more, so that a nearly full disk sees what it saw before.
#pragma once

namespace hv::platform {

// Closes fd, the handle of a file already removed, in the background (at
// once when no background thread can be had).
void releaseBehind(int fd);

// True while a handle given to releaseBehind is not yet closed.
bool releasesPending();

// Until every handle given to releaseBehind so far is closed.
void waitForReleases();

}  // namespace hv::platform
