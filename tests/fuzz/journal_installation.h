// The directory a journal describes, for the journal target and its seeds:
// one database ("CEM1", "LOC1", "REM1") caught in the middle of its
// cemetery step, so that every file any step records is there: the new
// location file and the old one under its temporary name, the old cemetery
// and remarks-name files under their temporary names, and the new cemetery
// and remarks-name files.  The sample records are the same every time and
// the fingerprints leave the data file headers (with their change stamps)
// out, so a journal recorded over one such directory matches another.
#pragma once

#include "app/declarations.h"
#include "app/program_variables.h"
#include "fuzz_support.h"

namespace hv::fuzz {

inline void setJournalDatabase(const std::string& release) {
  app::ProgramVariables& v = app::programVariables();
  v.DATA_FILE_NAME = "CEM1        ";
  v.LOCATION_FILE_NAME = "LOC1        ";
  v.REMARKS_FILE_NAME = "REM1        ";
  v.FROM_VERSION = release;
}

// Writes the installation into the working directory.  False when the
// engine refused.
inline bool writeJournalInstallation() {
  setJournalDatabase("2.X");
  app::FileDeclarations f = app::makeFileDeclarations();
  bool ok = true;
  auto write = [&](datafile::FileDeclaration& d, const std::string& name, uint32_t records) {
    datafile::FileDeclaration c = declared(d, name);
    ok = writeSampleFile(c, records) && ok;
  };
  write(f.CLC, "LOC1.DAT", 6);
  write(f.CLX, "LOC_TMP.DAT", 6);
  write(f.CMP, "CEMTEMP.DAT", 9);
  write(f.CT3, "CEMTEMP3.DAT", 5);
  write(f.RMT, "REMTEMP.DAT", 4);
  write(f.CMT, "CEM1.DAT", 3);
  write(f.RMX, "REM1.DAT", 2);
  return ok;
}

}  // namespace hv::fuzz
