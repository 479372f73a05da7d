// hvdat export: every database of an installation's profile into one
// SQLite file, written by the SQLite library in one transaction.
//
// One table per kind of file: profile (the profile file HVLPRO.DAT itself),
// cemetery, location and remarks_name.  Every table starts with the columns
// database (the database's number, its place among the profile's live
// records as the conversion numbers it) and
// record (the record number in its data file); then one column per field,
// named as the field and typed by its shape (field_values.h): INTEGER, REAL,
// TEXT (UTF-8 from the code page the data was typed in), or BLOB for the
// types shown in hexadecimal elsewhere; then the memo text as TEXT, named as
// the memo; last the column file, the name of the data file the row comes
// from as on disk, after the installation's folder ("LOC2.DAT").  The
// columns come from each file's own header: files of one kind with other
// layouts (a partly converted installation) add the columns they have that
// the table lacks, and fill the ones they lack with NULL.  A file that two
// databases share (a location file, mostly) is exported once, its database
// column the first database that names it; the table databases (database,
// cemetery_file, location_file, remarks_name_file) names the three files of
// every database as the file column does, so each database finds the rows
// of its files by their name:
//
//   cemetery JOIN databases ON cemetery.file = databases.cemetery_file
//   LEFT JOIN location ON location.file = databases.location_file
//                     AND location.CEMT_ID_NUM = cemetery.CEMETERY_NUM
//
// Every key and index of a file becomes an index on its table over the
// database column and the key's fields (text compared without regard to
// letter case for a key that upper-cases).
//
// The output is written under a temporary name beside it and given its name
// only when the transaction is committed, so a failed export leaves nothing
// behind; an existing file of that name is replaced only when asked.
#pragma once

#include <cstdio>
#include <string>

#include "tools/text_encoding.h"

namespace hv::tools {

struct ExportOptions {
  bool force = false;  // replace an existing output file
  CodePage codePage = CodePage::k437;
};

// Exports the installation in `dir` into the SQLite file `output`.  The rows
// written per table go to `out`; failures and lost memos to `err`.  Returns
// 0 when everything was exported, 1 when the export failed (nothing is left
// behind) or a memo could not be read (the file is written, that memo NULL).
int exportInstallation(const std::string& dir, const std::string& output,
                       const ExportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace hv::tools
