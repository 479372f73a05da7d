// A data file read with the layout its own header describes: no declaration
// of the program is needed.  `hvdat list` reads records with it and
// `hvdat repair` builds key files with it.
#pragma once

#include <string>

#include "datafile/declaration.h"
#include "datafile/file_format.h"

namespace hv::tools {

// The path on disk of the data file an operator names: ".DAT" is added when
// the name has no extension, the name is made absolute from the current
// directory and each component is matched on disk in any letter case.
std::string dataFileOnDisk(const std::string& name);

// Reads the header and the field and key descriptors of the data file at
// `path` into a declaration that matches it exactly (attributes, texts,
// record length, fields, keys and memo length).  0, 36 when the header or
// the descriptors are not wholly there, or the system error of the open or
// of a read.
int declarationOfFile(const std::string& path, datafile::FileDeclaration* decl);
// The same from a header and the `n` descriptor bytes that follow it.
int declarationOfHeader(const datafile::FileHeader& header, const uint8_t* descriptors, size_t n,
                        datafile::FileDeclaration* decl);

}  // namespace hv::tools
