// Early write-back of the files being written.
//
// A large file written in one go (a converted data file, its memo file, a
// key file being built) would otherwise reach the disk only at its commit,
// and the program would wait there for all of it.  Once kEarlySyncEvery
// bytes have been written to a file through one handle, the file is opened
// once more, read-only, and handed to the background thread of
// background_close.h, which makes what was written so far durable
// (fdatasync) and closes it, while the program goes on writing.  The
// commit that follows then finds little left to do.
// A scratch file (removed without ever being committed, as key building's
// work file) is left out: its pages need never reach the disk at all.
//
// This is no commit point and changes none: what is certainly on disk,
// and when, is still decided by the commit alone, and the system may write
// any changed page out at any time anyway.  The second opening is an open
// file description of its own, so a write error the background meets is
// still reported to the commit of the handle itself, and closing it
// releases no lock of the handle's (locks belong to open file
// descriptions).  Every failure of the background work is ignored.
#pragma once

#include <cstddef>

namespace hv::platform {

inline constexpr size_t kEarlySyncEvery = 16u << 20;

// Counts n bytes written through handle fd; starts the background write-back
// of its file when enough have gathered.
void noteWritten(int fd, size_t n);

// The file open as fd is scratch: it is never written back early.
void keepHandleBack(int fd);

// The handle is being closed: its count starts again for the next file
// opened with the same number.
void forgetHandle(int fd);

// Files handed to the background so far (for the tests).
size_t earlySyncsStarted();

}  // namespace hv::platform
