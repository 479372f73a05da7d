// The program's twelve data file declarations: the cemetery burial files
// (CMT new, CM3/CT3 release 3.X, CMO/CMP release 2.X), the remarks-name files
// (RMX new, RMO/RMT release 2.X), the location files (CLC new, CL3/CLX old)
// and the database profile PRO.  Files that share a layout are declared
// separately because the same old file is addressed twice: under its own
// disk name (only to move it to a temporary name) and under the temporary
// name (to read it).  Each declaration has its own record buffer and memo
// text; at start they hold blanks in every STRING field and in the memo,
// 0 in every LONG field.
//
// Disk names: CMT, CM3 and CMO are DATA_FILE_NAME, RMX and RMO
// REMARKS_FILE_NAME, CLC and CL3 LOCATION_FILE_NAME (variables, taken at the
// time of each operation from where the maker of the set says: the
// conversion's program variables); CMP "CEMTEMP.DAT", CT3 "CEMTEMP3.DAT",
// RMT "REMTEMP.DAT", CLX "LOC_TMP.DAT", PRO "HVLPRO.DAT".
//
// Beside them, a file of this program's own: DUP, the location records that
// ADD refused as duplicates, kept whole (app/refused_locations.h), named
// like the new location file with the extension ".DUP".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "datafile/declaration.h"

namespace hv::layouts {

struct FileDeclarations {
  datafile::FileDeclaration CMT, CM3, CMO, CMP, CT3;
  datafile::FileDeclaration RMX, RMO, RMT;
  datafile::FileDeclaration CLC, CL3, CLX;
  datafile::FileDeclaration PRO;
  datafile::FileDeclaration DUP;
};

inline constexpr char kRefusedLocationsExtension[] = ".DUP";

// Where the declarations with variable disk names take them: the cemetery
// file's, the remarks-name file's and the location file's name, as a
// profile record holds them.  A name left empty reads as 12 blanks, as the
// conversion's variables hold before a database is taken up.
struct DiskNameVariables {
  std::function<std::string()> data, remarks, location;
};

// A fresh set, with buffers as at start (closed, with their own state).
FileDeclarations makeFileDeclarations(const DiskNameVariables& names = {});

// Blanks in every STRING field and the memo text, 0 in every LONG field.
void initialiseBuffers(datafile::FileDeclaration& decl);

// The index of a field (by its name without prefix) in the declaration's
// field list, or npos.
constexpr size_t kNoField = static_cast<size_t>(-1);
size_t fieldIndex(const datafile::FileDeclaration& decl, std::string_view name);
// The index of a key (by its name without prefix), or -1.
int keyIndex(const datafile::FileDeclaration& decl, std::string_view name);

}  // namespace hv::layouts
