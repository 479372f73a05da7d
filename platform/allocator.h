// How the C library's allocator keeps the memory the program frees.
//
// The allocator gives every thread that allocates an arena of its own, and
// memory freed into such an arena stays with the process for that arena's
// next use.  Key building sorts on several worker threads, one set of them
// for each data file; without a limit each set leaves its sort lists' memory
// in arenas the next file's workers may not reuse, so an installation of
// several databases peaked some 40 % higher than one database holding all
// their records.  With one arena for every thread, what one key building
// frees is what the next one allocates.  The workers allocate a list once
// per run of the sort, never per entry, so they do not contend for it.
#pragma once

namespace hv::platform {

// Every thread allocates from the one arena of the process.  Called at
// start, before any thread other than the main one exists.
void shareOneAllocatorArena();

}  // namespace hv::platform
