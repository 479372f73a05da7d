#include "app/run_log.h"

#include <cstdio>

#include "datafile/disk_names.h"
#include "platform/env.h"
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
  // it brings up no prompt and makes no second report.
  platform::setDeviceErrorHandler({});
  const std::string path = datafile::resolveOnDisk(kRunLogName);
  platform::FileHandle h = platform::kNoHandle;
  if (env.exists(path)) {
    if (env.open(path, platform::Access::ReadWrite, platform::Sharing::Exclusive, &h) != 0) return;
  } else if (env.create(path, &h) != 0) {
    return;
  }
  uint64_t end = 0;
  size_t written = 0;
  if (env.size(h, &end) == 0) (void)env.write(h, end, entry.data(), entry.size(), &written);
  (void)env.commit(h);
  (void)env.close(h);
}

}  // namespace hv::app
