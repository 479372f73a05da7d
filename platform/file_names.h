// File names on Linux answer to any letter case, as they did on the older
// system: two names that differ only in the case of the letters a-z name the
// same file.
#pragma once

#include <string>

namespace hv::platform {

bool sameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace hv::platform
