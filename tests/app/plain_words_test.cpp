// The plain words after a fatal report, for the failures an operator meets:
// each case sets up an installation that one thing is wrong with, runs the
// conversion without a terminal and reads standard error: the report names
// what the program stopped on, and the lines after it say what happened and
// what to do.  No file of a database may have changed.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/expectations.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// One database of the 2.X installation with the names given.
void writeProfile(const std::string& dir, const std::string& d, const std::string& l,
                  const std::string& r) {
  writeDataFile(dir, "HVLPRO", profile(), {database(d, l, r, "First Board")});
}

// The installation's files but the dump and the profile's key files, which
// every run rebuilds before its first database.
Files oldFiles(Files files) {
  files.erase("VORLANE.DMP");
  for (auto it = files.begin(); it != files.end();)
    it = it->first.rfind("HVLPRO.K", 0) == 0 ? files.erase(it) : std::next(it);
  return files;
}

TEST(PlainWords, EachFailureAnOperatorMeetsIsToldInPlainWords) {
  struct Case {
    const char* what;
    const char* from;
    std::function<void(const testfiles::ScratchDirectory&)> arrange;
    std::string reportLine;          // the report's operation line
    std::string errorLine;           // its code line
    std::vector<std::string> words;  // lines of the note, in order
  };
  const Case cases[] = {
      {"the wrong release chosen",
       "--from=3.X",
       [](const testfiles::ScratchDirectory& d) { write2xInstallation(d.path()); },
       "CEM1.DAT",
       "ERROR CODE:47 INVALID RECORD DECLARATION",
       {"hvconv: CEM1.DAT holds the records of release 2.X, not of 3.X as chosen; nothing was "
        "changed",
        "hvconv: run hvconv again and choose 2.X (hvconv --from=2.X)"}},
      {"a file the profile names is missing",
       "--from=2.X",
       [](const testfiles::ScratchDirectory& d) {
         write2xInstallation(d.path());
         writeProfile(d.path(), "CEM5", "LOC1", "REM1");
       },
       "CEM5.DAT",
       "ERROR CODE:2 FILE NOT FOUND",
       {"hvconv: database 1 (First Board): CEM5.DAT, which its D_NAME in HVLPRO.DAT names, is not "
        "in this directory; nothing of the database was changed",
        "hvconv: put the file (with its key and memo files) here, or correct the name in "
        "HVLPRO.DAT; then run hvconv again"}},
      {"a name with a drive and a directory",
       "--from=2.X",
       [](const testfiles::ScratchDirectory& d) {
         write2xInstallation(d.path());
         writeProfile(d.path(), "C:\\HV\\CEM1", "LOC1", "REM1");
       },
       "C:\\HV\\CEM1",
       "ERROR CODE:45 INVALID FILENAME",
       {"hvconv: database 1 (First Board): its D_NAME in HVLPRO.DAT is \"C:\\HV\\CEM1\", a name "
        "with a drive or directory of the older system; nothing of the database was changed",
        "hvconv: hvconv converts the files of the directory it is started in: change the name to "
        "CEM1 and run hvconv in the directory that holds CEM1.DAT; then run hvconv again"}},
      {"a location name that is a temporary name",
       "--from=2.X",
       [](const testfiles::ScratchDirectory& d) {
         write2xInstallation(d.path());
         renameBase(d.path(), "LOC1", "LOC_TMP");
         writeProfile(d.path(), "CEM1", "LOC_TMP", "REM1");
       },
       "LOC_TMP",
       "ERROR CODE:45 INVALID FILENAME",
       {"hvconv: database 1 (First Board): its L_NAME in HVLPRO.DAT is LOC_TMP, a name hvconv "
        "keeps old files under while it converts them; nothing of the database was changed",
        "hvconv: give the file (with its key and memo files) another name, and the profile with "
        "it; then run hvconv again"}},
      {"a blank cemetery name",
       "--from=2.X",
       [](const testfiles::ScratchDirectory& d) {
         write2xInstallation(d.path());
         writeProfile(d.path(), "", "LOC1", "REM1");
       },
       "HVLPRO.DAT DATABASE 1 D_NAME",
       "ERROR CODE:45 INVALID FILENAME",
       {"hvconv: database 1 (First Board): its D_NAME in HVLPRO.DAT is blank; nothing of the "
        "database was changed",
        "hvconv: put the name of its cemetery file there; then run hvconv again"}},
      {"a damaged key file",
       "--from=2.X",
       [](const testfiles::ScratchDirectory& d) {
         write2xInstallation(d.path());
         std::filesystem::resize_file(d.file("CEM1.K01"), 700);
       },
       "CEM1.K01",
       "ERROR CODE:38 INVALID KEY FILE",
       {"hvconv: CEM1.K01 is damaged (INVALID KEY FILE); the file is left as it is",
        "hvconv: \"hvdat verify CEM1.DAT\" shows what is wrong, \"hvdat repair CEM1.DAT\" mends "
        "it (after a backup); then run hvconv again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    c.arrange(dir);
    const Files before = snapshot(dir.path());
    const RunResult r = runHvconv(dir.path(), {c.from});
    EXPECT_EQ(r.exitCode, 255) << r.err;
    // The report names the file by its full path, the profile's own name
    // as it stands.
    const std::string shown =
        c.reportLine.find('.') != std::string::npos && c.reportLine.find(' ') == std::string::npos
            ? dir.file(c.reportLine)
            : c.reportLine;
    EXPECT_NE(r.err.find("\n" + shown + "\n" + c.errorLine + "\n"), std::string::npos) << r.err;
    std::string note;
    for (const std::string& line : c.words) note += line + "\n";
    const size_t at = r.err.find(note);
    EXPECT_NE(at, std::string::npos) << r.err;
    // The note comes after the report, followed only by the line that
    // says the whole installation was checked before the first change.
    if (at != std::string::npos) {
      const std::string rest = r.err.substr(at + note.size());
      EXPECT_TRUE(rest.empty() ||
                  rest.rfind("hvconv: every database was checked before the first change", 0) == 0)
          << r.err;
      EXPECT_LE(std::count(rest.begin(), rest.end(), '\n'), 1) << r.err;
    }
    expectSameFiles(oldFiles(snapshot(dir.path())), oldFiles(before));
  }
}

}  // namespace
}  // namespace hv::fixtures
