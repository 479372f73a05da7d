// The benchmark's own CSV export of a converted cemetery file, for the
// SQLite comparison of bench/run while hvdat has no dump command:
//
//   bench_csv FILE > FILE.csv
//
// FILE is read with the program's declaration of the new cemetery file, in
// physical order.  The output is RFC 4180 CSV: a header row of the field
// names, then one row per live record with every field and the memo text
// (column REMARKS) last; LONG fields as decimal numbers, texts without their
// trailing blanks, quoted when they hold a comma, a quote or a line break;
// rows end with CR LF.  Exit code 0, 1 when the file cannot be read.
#include <cstdio>
#include <string>

#include "app/declarations.h"
#include "datafile/engine_hooks.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/coding.h"
#include "runtime/error.h"

namespace {

using hv::datafile::FileDeclaration;

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void putCsvText(std::string& row, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    row += text;
    return;
  }
  row += '"';
  for (char c : text) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("Usage: bench_csv FILE > FILE.csv  (a converted cemetery file)\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  hv::datafile::installEngineHooks();
  hv::app::FileDeclarations all = hv::app::makeFileDeclarations();
  FileDeclaration decl = all.CMT;
  decl.diskNameVariable = nullptr;
  decl.diskNameConstant = argv[1];
  hv::app::initialiseBuffers(decl);
  // Opened as key building opens a file: the key files are not read.
  int rc = hv::datafile::openDataFile(decl, hv::datafile::OpenPurpose::kBuild);
  if (rc != 0 && rc != hv::runtime::kFileOpenedReadOnly) {
    std::fprintf(stderr, "bench_csv: %s: error %d %s\n", argv[1], rc,
                 hv::runtime::errorText(rc).c_str());
    return 1;
  }
  static char outBuffer[1 << 20];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  std::string row;
  for (const auto& f : decl.fields) {
    if (!row.empty()) row += ',';
    row += f.name;
  }
  row += ',' + trimmed(decl.memoName) + "\r\n";
  std::fwrite(row.data(), 1, row.size(), stdout);

  hv::datafile::setSequence(decl);
  while (hv::datafile::endOfFile(decl) == 0 && hv::datafile::nextRecord(decl) == 0) {
    row.clear();
    for (size_t i = 0; i < decl.fields.size(); ++i) {
      const auto& f = decl.fields[i];
      if (i > 0) row += ',';
      const uint8_t* p = decl.buffer.data() + f.offset;
      if (f.type == hv::datafile::FieldType::kLong)
        row += std::to_string(hv::decodeI32(p));
      else
        putCsvText(row, trimmed(hv::decodeText(p, f.length)));
    }
    row += ',';
    putCsvText(row, trimmed(decl.memo));
    row += "\r\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  hv::datafile::closeDataFile(decl);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
