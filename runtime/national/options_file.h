// OPTIONS.CTL: the optional file of national-language tables, read once at
// start-up.
//
// Layout:
//   offset 0, 2 bytes  magic word 0xA786 (little-endian: 0x86 0xA7)
//   offset 2, 2 bytes  zero
//   offset 4, 1359     the table block, laid out as national_tables.h says
//
// The file is looked for in the current directory, then in each directory
// of PATH; a name on disk answers in any letter case.  The first file found
// is the one used.  When its header is right, the bytes that follow (up to
// 1359) are read over the built-in tables as one block; text comparison
// switches to the file's collating table only when all 1359 bytes were read.
// A missing file, or one with another header, is ignored without a message.
#pragma once

#include <cstddef>
#include <string>

namespace hv::runtime {

inline constexpr char kOptionsFileName[] = "OPTIONS.CTL";

struct OptionsFileResult {
  std::string path;  // empty when no file was found
  bool headerValid = false;
  size_t bytesRead = 0;    // table bytes read over the built-in tables
  bool collation = false;  // the collating table was switched on
};

// The path of OPTIONS.CTL along the search order, or empty.
std::string findOptionsFile();

// Finds and reads the file into the national tables, the letter lists and
// the collating table.
OptionsFileResult loadOptionsFile();

// Reads one given file (the same rules, no search).
OptionsFileResult loadOptionsFile(const std::string& path);

// Puts the letter lists of the national tables into the runtime's letter
// tables, and the collating table into use when `collation` is set.
void applyNationalTables(bool collation);

}  // namespace hv::runtime
