// hvdat info: everything a data file's own bytes say about it, without
// reading a record's fields: the header's every counter and text, the
// change stamp as a date and time, the attributes by name, what the slots
// show beside the counters, every field and key with its descriptor, the
// memo file's state and each key file's header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hv::tools {

// Shows the data file an operator names (".DAT" added without extension,
// found in any letter case).  Returns 0, or 1 when the data file cannot be
// read (said on `err`); a missing or unreadable memo or key file is said in
// its place and does not fail.
int showFileInfo(const std::string& name, std::FILE* out, std::FILE* err);

// A change stamp in words: "1999-11-30 17:45:00.00"; "none" for 0 and 0,
// "not a valid date and time" when either is out of range.
std::string changeStampText(uint32_t standardTime, uint32_t standardDate);

}  // namespace hv::tools
