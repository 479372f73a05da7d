#include "app/run_log.h"

#include <cstdio>

#include "datafile/disk_names.h"
#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::app {

void appendRunLog(const std::string& release, const std::string& text) {
  platform::Env& env = platform::env();
  const platform::LocalTime t = env.localTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "== hvconv %04d-%02d-%02d %02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute);
  std::string entry = stamp;
  if (release.find_first_not_of(' ') != std::string::npos) entry += ", from " + release;
  entry += "\n";
  entry += runtime::withLineFeeds(text);
  if (!entry.empty() && entry.back() != '\n') entry.push_back('\n');

  // The program is ending: a disk error on the log only drops the entry,
  // it brings up no prompt and makes no second report.  A full disk is
  // told, with the error taken from the call that met it.
  platform::setDeviceErrorHandler({});
  const std::string path = datafile::resolveOnDisk(kRunLogName);
  auto dropped = [&path](const platform::SystemErrorRecord& cause) {
    if (!cause.diskFull()) return;
    runtime::writeStandardError(
        "hvconv: the disk is full (or a file reached the size limit) while " + path +
        " was written; the entry of this run is not in it\n");
  };
  platform::FileHandle h = platform::kNoHandle;
  const int opened = env.exists(path) ? env.open(path, platform::Access::ReadWrite,
                                                 platform::Sharing::Exclusive, &h)
                                      : env.create(path, &h);
  if (opened != 0) return dropped(platform::takeSystemError());
  uint64_t end = 0;
  size_t written = 0;
  int rc = env.size(h, &end);
  if (rc == 0) rc = env.write(h, end, entry.data(), entry.size(), &written);
  if (rc == 0 && written != entry.size()) {
    // A write cut short leaves no part of the entry behind.
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)env.truncate(h, end);
    (void)env.close(h);
    return dropped(cause);
  }
  if (rc == 0) rc = env.commit(h);
  const platform::SystemErrorRecord cause = platform::takeSystemError();
  (void)env.close(h);
  if (rc != 0) dropped(cause);
}

}  // namespace hv::app
