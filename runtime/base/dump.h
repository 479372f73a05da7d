// The dump file: "VORLANE.DMP" in the current directory, to which every
// fatal error appends its report and a block of system information
// (system_info.h).  It is only ever appended to; lines end with CR LF.
#pragma once

#include <string>
#include <string_view>

namespace hv::runtime {

inline constexpr char kDumpFileName[] = "VORLANE.DMP";

// The dump file's name; start-up sets it to "VORLANE.DMP".
const std::string& dumpFileName();
void setDumpFileName(std::string name);

// Appends text at the end of the dump file, creating the file when it is
// missing or cannot be opened for appending.  Returns the system error of a
// failure, which the fatal report ignores.
int appendToDump(std::string_view text);

}  // namespace hv::runtime
