// hvdat list: shows a data file as it stands, read with the layout its own
// header and descriptors describe (no declaration of the program is needed):
// the header's counts and texts, then every live record with its fields by
// name, and its memo text when it has one.
#pragma once

#include <cstdio>
#include <string>

namespace hv::tools {

// Returns 0, or the error code of the engine operation that failed.
int listDataFile(const std::string& diskName, long limit, std::FILE* out);

}  // namespace hv::tools
