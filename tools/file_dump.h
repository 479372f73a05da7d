// hvdat dump: every live record of a data file with its fields decoded by
// type (field_values.h) and its memo text, as CSV or as JSON lines, texts
// turned into UTF-8 from the code page the data was typed in.
//
// CSV follows RFC 4180: a header row of the field names (and the memo's
// name), then one row per record, CRLF line ends, a value quoted when it
// holds a comma, a double quote or a line break (a double quote doubled).
// JSON is one object per line: "record" (the record number), each field by
// name, the memo by its name.  With deleted slots asked for, every row or
// object says whether it is a deleted slot (CSV: a first column DELETED, 1
// or 0; JSON: "deleted": true or false), a deleted slot's fields are the
// bytes it still holds, and its memo is empty.
//
// The file is read in large pieces and each row is built in one reused
// buffer, so a dump of a million records costs little more than reading the
// file.  A memo chain that leaves the memo file or comes back on itself is
// reported on the error stream with the record number; that record is
// dumped with an empty memo and the dump goes on.
#pragma once

#include <cstdio>
#include <string>

#include "tools/text_encoding.h"

namespace hv::tools {

enum class DumpFormat : uint8_t { kCsv, kJson };

struct DumpOptions {
  DumpFormat format = DumpFormat::kCsv;
  bool deleted = false;  // the deleted slots too, marked
  CodePage codePage = CodePage::k437;
};

// Dumps the data file an operator names (".DAT" added without extension,
// found in any letter case).  Returns 0 when every record was dumped whole,
// 1 when the file cannot be read, a memo could not be read or the output
// could not be written (each said on `err`).
int dumpDataFile(const std::string& name, const DumpOptions& options, std::FILE* out,
                 std::FILE* err);

}  // namespace hv::tools
