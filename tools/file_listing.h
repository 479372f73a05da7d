// hvdat list: shows a data file as it stands, read with the layout its own
// header and descriptors describe (no declaration of the program is needed):
// the header's counts and texts, then every live record with its fields by
// name, and its memo text when it has one.
//
// The file and its memo file are only read, through the read-only readers
// of the inspecting commands (file_reading.h), never through the engine: a
// damaged file is said on the error stream and never stops the program, and
// a header marked busy or locked is said and listed as it stands, without a
// wait.  A memo chain that leaves the memo file or comes back on itself is
// said with the record number; that record is listed without its memo and
// the listing goes on.
#pragma once

#include <cstdio>
#include <string>

namespace hv::tools {

// Lists the data file an operator names (".DAT" added without extension,
// found in any letter case), its first `limit` live records (all of them
// when `limit` is negative).  Returns 0 when every record was listed whole,
// also under a busy or locked mark, which is said; 1 when the file cannot
// be read, a memo could not be read or the output could not be written.
// Each report goes to `err` (to `out` when `err` is null).
int listDataFile(const std::string& name, long limit, std::FILE* out, std::FILE* err = nullptr);

}  // namespace hv::tools
