// The layout a data file's header gives it on disk, as the conversion and
// hvdat hold it against the declarations: its record length and key count.
#pragma once

#include <cstdint>
#include <string>

namespace hv::layouts {

// The layout of a data file's header: record length and key count.  False
// when the file (found on disk in any letter case) cannot be opened or has
// no valid header.
bool readLayout(const std::string& path, uint16_t* recordLength, uint8_t* keyCount);

}  // namespace hv::layouts
