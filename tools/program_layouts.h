// The layouts the conversion program declares (layouts/declarations.h), held
// against a data file's own header and descriptors: which of them the file
// was made with, and where the file departs from it in what hvconv's OPEN
// compares (record length, key count, the memo, protected-header,
// enciphered-records and reclaim bits, the memo length, each key's length
// and flags).  A file matches a layout when it has the layout's prefix (in
// its header, or before the colon of every key name) and exactly its
// fields (types, offsets and lengths; a damaged name does not hide the
// layout); among layouts
// with the same fields (the old and new location files) the one whose keys
// the file carries is taken.
#pragma once

#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/file_format.h"

namespace hv::tools {

struct ProgramLayout {
  const datafile::FileDeclaration* declaration = nullptr;  // null: none matches
  std::string words;  // "the new location layout", "the 2.X cemetery layout", ...
  explicit operator bool() const { return declaration != nullptr; }
};

// `fileLayout` as tools/file_layout.h reads it from the file.
ProgramLayout programLayoutOf(const datafile::FileHeader& header,
                              const datafile::FileDeclaration& fileLayout);

enum class Departure : uint8_t {
  kRecordLength,
  kKeyCount,
  kMemoBit,
  kProtectedHeader,
  kEncipheredRecords,
  kReclaimBit,
  kMemoLength,
  kKey,
};

struct LayoutDeparture {
  Departure what;
  std::string text;  // "memo length 572, but the new location layout has 700"
};

// Where the file departs from the layout in what OPEN compares; each of
// these makes hvconv refuse the file (INVALID RECORD DECLARATION or
// INVALID KEY DECLARATION).
std::vector<LayoutDeparture> departuresFrom(const datafile::FileHeader& header,
                                            const datafile::FileDeclaration& fileLayout,
                                            const ProgramLayout& program);

}  // namespace hv::tools
