// File names on Linux answer to any letter case, as they did on the older
// system: two names that differ only in the case of the letters a-z name the
// same file.
#pragma once

#include <string>

namespace hv::platform {

bool sameNameIgnoringCase(const std::string& a, const std::string& b);

// True when the absolute `path` names a file in the folder `dir` or in a
// folder below it, every folder on the way being a real folder there, not a
// link that leads elsewhere.  The file itself need not exist; folders that
// do not exist are judged by the name alone.
bool liesWithin(const std::string& dir, const std::string& path);

}  // namespace hv::platform
