/*
 * Hands the runtime the callbacks through which it reaches the data file engine: a snapshot of the
 * open file table for reports, and the closing of files at exit. The snapshot is built afresh from
 * the table at each call.
 */
#include "datafile/engine_hooks.h"

#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "runtime/base/control_break.h"
#include "runtime/base/exit.h"

namespace hv::datafile {

std::vector<runtime::OpenFileInfo> describeOpenFiles() {
  std::vector<runtime::OpenFileInfo> out;
  for (const OpenFileEntry& e : openFileTable().entries()) {
    runtime::OpenFileInfo info;
    info.handle = e.handle;
    info.name = e.path;
    switch (e.kind) {
      case OpenFileKind::kData: info.kind = "FILE"; break;
      case OpenFileKind::kKey: info.kind = "KEY"; break;
      case OpenFileKind::kIndex: info.kind = "INDX"; break;
      case OpenFileKind::kMemo: info.kind = "MEMO"; break;
      case OpenFileKind::kOther: info.kind = "OTHR"; break;
    }
    // Only a data file with a declaration has an OpenFile to read the state from; other entries
    // keep the default state of OpenFileInfo.
    if (e.kind == OpenFileKind::kData && e.declaration != nullptr) {
      const OpenFile& f = openFileOf(*e.declaration);
      info.state[0] = f.state == OpenState::kExclusive ? 'O'
                      : f.state == OpenState::kShared  ? 'S'
                                                       : 'C';
      info.state[1] = f.locked ? 'L' : ' ';
      info.state[2] = f.readOnly ? 'R' : ' ';
    }
    out.push_back(std::move(info));
  }
  return out;
}

void installEngineHooks(CloseFailureHook onCloseFailure) {
  // Keeps the exit handler from being added twice. A later call returns at once, and the
  // `onCloseFailure` it brings is not used.
  static bool installed = false;
  if (installed) return;
  installed = true;
  runtime::setOpenFilesHook(describeOpenFiles);
  setCloseFailureHook(std::move(onCloseFailure));
  runtime::addExitHandler(closeAllOpenFilesAtEnd);
  // A pending Ctrl-Break is acted on while the engine waits for a file and
  // when it reads records.
  setBreakCheck(runtime::checkBreak);
}

}  // namespace hv::datafile
