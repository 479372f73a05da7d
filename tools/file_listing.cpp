/*
 * Prints a data file as text through the engine's own record reading. The layout taken from the
 * header fills a declaration, opening the file ties the two together, and each step to the next
 * record refills the buffer and memo that the fields are then cut from by offset and length.
 */
#include "tools/file_listing.h"

#include "datafile/declaration.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/base/error.h"
#include "tools/file_layout.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

using datafile::FileDeclaration;

// For an all-blank string the search gives npos, and npos + 1 wraps to 0, so the whole string is
// erased.
std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

int listDataFile(const std::string& diskName, long limit, std::FILE* out) {
  FileDeclaration decl;
  decl.diskNameConstant = diskName;
  std::string path = dataFileOnDisk(diskName);
  int rc = declarationOfFile(path, &decl);
  if (rc != 0) return rc;
  // Opened as key building opens a file: its key files are not needed.
  rc = datafile::openDataFile(decl, datafile::OpenPurpose::kBuild);
  // A read-only opening has a code of its own but is enough here: nothing is written.
  if (rc != 0 && rc != runtime::kFileOpenedReadOnly) return rc;
  const datafile::OpenFile& file = datafile::openFileOf(decl);
  std::fprintf(out, "%s: prefix %s, %zu fields, %zu keys, record length %u\n", file.path.c_str(),
               decl.prefix.c_str(), decl.fields.size(), decl.keys.size(), file.header.recordLength);
  std::fprintf(out, "records %u, deleted slots %u, live records %u\n", file.header.recordCount,
               file.header.deletedCount, file.header.liveRecords());
  datafile::setSequence(decl);
  long shown = 0;
  // A negative limit lists without a bound; 0 lists no record.
  while (datafile::endOfFile(decl) == 0 && (limit < 0 || shown < limit)) {
    if (datafile::nextRecord(decl) != 0) break;
    ++shown;
    std::fprintf(out, "\nrecord %u\n", datafile::openFileOf(decl).currentRecord);
    for (const auto& f : decl.fields) {
      // A damaged descriptor may place a field beyond the record.
      if (size_t{f.offset} + f.length > decl.buffer.size()) {
        // Offset 90 and length 20 in a buffer of 100 bytes end at 110, so the field is described
        // instead of read.
        std::fprintf(out, "  %-14s (offset %u, length %u: beyond the record of %zu bytes)\n",
                     f.name.c_str(), f.offset, f.length, decl.buffer.size());
        continue;
      }
      const uint8_t* p = decl.buffer.data() + f.offset;
      // A long whose length is not 4 is shown as text.
      if (f.type == datafile::FieldType::kLong && f.length == 4)
        std::fprintf(out, "  %-14s %d\n", f.name.c_str(), decodeI32(p));
      else
        std::fprintf(out, "  %-14s \"%s\"\n", f.name.c_str(),
                     trimmed(decodeText(p, f.length)).c_str());
    }
    if (decl.hasMemo() && !trimmed(decl.memo).empty())
      std::fprintf(out, "  %-14s \"%s\"\n", trimmed(decl.memoName).c_str(),
                   trimmed(decl.memo).c_str());
  }
  datafile::closeDataFile(decl);
  return 0;
}

}  // namespace hv::tools
