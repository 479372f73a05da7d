// Connects the data file engine to the runtime at program start: the open
// files listed in the dump file, and the closing of every file still open
// on every way out of the program.
#pragma once

#include <vector>

#include "datafile/open_file.h"
#include "runtime/base/error.h"

namespace hv::datafile {

// Registers the open-file list with the fatal report, the closing of all
// open files with the exit routine, and the runtime's Ctrl-Break check as
// the engine's break hook; a failure of a close the engine makes on its
// own goes to `onCloseFailure` (the program's report).  Called once at
// start.
void installEngineHooks(CloseFailureHook onCloseFailure);

// The engine's open files as the dump lists them, in table order.
std::vector<runtime::OpenFileInfo> describeOpenFiles();

}  // namespace hv::datafile
