/*
 * Adds text at the end of the dump file named in the base state, opening and closing the file
 * within the call so that no handle is held between reports.
 */
#include "runtime/base/dump.h"

#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/base/base_state.h"

namespace hv::runtime {
namespace {

std::string& name() { return baseState().dumpFileName; }

}  // namespace

const std::string& dumpFileName() { return name(); }
void setDumpFileName(std::string n) { name() = std::move(n); }

int appendToDump(std::string_view text) {
  platform::Env& e = platform::env();
  platform::FileHandle h;
  uint64_t end = 0;
  int rc = e.open(name(), platform::Access::ReadWrite, platform::Sharing::Shared, &h);
  if (rc != 0) {
    // Missing, or not to be opened for appending: a new dump file.
    rc = e.create(name(), &h);
    if (rc != 0) return rc;
  } else if ((rc = e.size(h, &end)) != 0) {
    (void)e.close(h);
    return rc;
  }
  size_t written = 0;
  rc = e.write(h, end, text.data(), text.size(), &written);
  // A write that stores fewer bytes without an error is reported as a full disk.
  if (rc == 0 && written != text.size()) rc = platform::kDiskFull;
  int closed = e.close(h);
  // The write's error wins over one from the close.
  return rc != 0 ? rc : closed;
}

}  // namespace hv::runtime
