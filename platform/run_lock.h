// One run per installation.  A run takes an exclusive lock on the
// directory it works in before it reads anything there, and keeps it until
// the process ends.  The lock lives on the directory itself (opened
// read-only), so it creates no file and cannot conflict with the locks of
// the data, key and memo files; the system drops it when the process ends
// in any way, so a run that was killed leaves no obstacle behind.
#pragma once

#include <string>

namespace hv::platform {

// Takes the lock on `dir`.  0 when taken (or taken already by this
// process); 5 (access denied) when another process holds it, with its
// process number in *holder (0 when the system does not tell); another
// system error when the directory cannot be opened.
int lockInstallation(const std::string& dir, int* holder);

}  // namespace hv::platform
