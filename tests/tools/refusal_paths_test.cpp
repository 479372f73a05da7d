// Every way hvconv refuses a damaged file leads somewhere: the check gives
// the database up with words that name the command that mends it (or the
// backup), `hvdat verify` of the installation names the same fault, the
// command the words name mends it, and the conversion then carries every
// record an undamaged installation carries.
//
// Each case damages one file of a small demo installation (hvdat mkdemo,
// three databases) of one release and walks that path with the built
// programs, as an operator would.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

namespace fs = std::filesystem;
using testing::bin;
using testing::readFile;
using testing::runApart;
using testing::writeFile;

void patch(const fs::path& file, size_t at, const std::string& bytes) {
  std::string b = readFile(file);
  ASSERT_LE(at + bytes.size(), b.size()) << file;
  b.replace(at, bytes.size(), bytes);
  writeFile(file, b);
}

void patchU16(const fs::path& file, size_t at, uint16_t v) {
  uint8_t b[2];
  encodeU16(b, v);
  patch(file, at, std::string(reinterpret_cast<char*>(b), 2));
}

uint32_t u32At(const fs::path& file, size_t at) {
  const std::string b = readFile(file);
  return decodeU32(reinterpret_cast<const uint8_t*>(b.data()) + at);
}

// Writes `name` over a name field of a profile record (record from 1;
// field 0 D_NAME, 1 L_NAME, 2 R_NAME): records of 66 bytes, the 5-byte
// slot prefix, then the three names of 12 characters.
void patchProfileName(const fs::path& dir, uint32_t record, int field, const std::string& name) {
  const uint32_t slots = u32At(dir / "HVLPRO.DAT", 21);
  patch(dir / "HVLPRO.DAT", slots + (record - 1) * 66 + 5 + field * 12, name);
}

// The last line of a conversion's summary: "hvconv: 3 databases, N records
// converted".
std::string totalLine(const std::string& out) {
  const size_t at = out.rfind("hvconv: ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// The first line of a --check report's "not convertible" and the lines of
// words under it.
std::string refusalOf(const std::string& report) {
  const size_t at = report.find("not convertible: ");
  if (at == std::string::npos) return "";
  size_t end = report.find("\ndatabase ", at);
  if (end == std::string::npos) end = report.find("\nhvconv --check: ", at);
  return report.substr(at, end - at);
}

struct Case {
  const char* what;
  const char* release;
  std::function<void(const fs::path& dir)> damage;
  const char* refused;  // in the check's refusal: the report line
  const char* mends;    // in the check's words: the command they name
  const char* found;    // in hvdat verify's findings
  // The command the words name, run in the installation; empty when the
  // words send the operator to the backup, which the case then copies back.
  const char* mend;
  const char* restore;  // the file the backup gives back, for those
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"picture count 0 -> 1", "2.X", [](const fs::path& d) { patchU16(d / "CEM1.DAT", 15, 1); },
       "CEM1.DAT: ERROR CODE:36 INVALID DATA FILE", "hvdat repair CEM1.DAT",
       "CEM1.DAT: data offset", "hvdat repair CEM1.DAT", ""},
      {"array count 0 -> 1", "3.X", [](const fs::path& d) { patchU16(d / "CEM1.DAT", 17, 1); },
       "CEM1.DAT: ERROR CODE:36 INVALID DATA FILE", "hvdat repair CEM1.DAT",
       "CEM1.DAT: data offset", "hvdat repair CEM1.DAT", ""},
      {"data offset one byte on", "2.X",
       [](const fs::path& d) {
         patch(d / "LOC2.DAT", 21, [&] {
           uint8_t b[4];
           encodeU32(b, u32At(d / "LOC2.DAT", 21) + 1);
           return std::string(reinterpret_cast<char*>(b), 4);
         }());
       },
       "LOC2.DAT: ERROR CODE:36 INVALID DATA FILE", "hvdat repair LOC2.DAT",
       "LOC2.DAT: data offset", "hvdat repair LOC2.DAT", ""},
      {"memo length 700 -> 572", "2.X",
       [](const fs::path& d) { patchU16(d / "LOC2.DAT", 67, 572); },
       "LOC2.MEM: ERROR CODE:47 INVALID RECORD DECLARATION", "hvdat repair LOC2.DAT",
       "LOC2.DAT: memo length 572, but the old location layout has 700", "hvdat repair LOC2.DAT",
       ""},
      {"memo length 350 -> 300", "3.X",
       [](const fs::path& d) { patchU16(d / "CEM2.DAT", 67, 300); },
       "CEM2.MEM: ERROR CODE:47 INVALID RECORD DECLARATION", "hvdat repair CEM2.DAT",
       "CEM2.DAT: memo length 300, but the 3.X cemetery layout has 350", "hvdat repair CEM2.DAT",
       ""},
      {"locked, protected and enciphered bits, memo bit gone", "3.X",
       [](const fs::path& d) { patchU16(d / "CEM1.DAT", 2, 0xA7); },
       "CEM1.DAT: ERROR CODE:36 INVALID DATA FILE", "hvdat repair CEM1.DAT",
       "CEM1.DAT: its header is enciphered", "hvdat repair CEM1.DAT", ""},
      {"reclaim bit cleared", "2.X", [](const fs::path& d) { patchU16(d / "CEM2.DAT", 2, 0x0088); },
       "CEM2.DAT: ERROR CODE:47 INVALID RECORD DECLARATION", "hvdat repair CEM2.DAT",
       "CEM2.DAT: the reclaim attribute is clear, but the 2.X cemetery layout has it set",
       "hvdat repair CEM2.DAT", ""},
      {"profile record length 66 -> 70", "2.X",
       [](const fs::path& d) { patchU16(d / "HVLPRO.DAT", 19, 70); },
       "HVLPRO.DAT: ERROR CODE:47 INVALID RECORD DECLARATION", "hvdat repair HVLPRO.DAT",
       "HVLPRO.DAT: record length 70, but the database profile layout has 66",
       "hvdat repair HVLPRO.DAT", ""},
      {"remarks-name key file missing", "2.X",
       [](const fs::path& d) { fs::remove(d / "REM1.K01"); },
       "REM1.K01: ERROR CODE:46 KEY FILE MUST BE REBUILT", "hvdat repair REM1.DAT",
       "REM1.K01: there is no such file", "hvdat repair REM1.DAT", ""},
      {"cemetery key file missing", "3.X", [](const fs::path& d) { fs::remove(d / "CEM2.K02"); },
       "CEM2.K02: ERROR CODE:46 KEY FILE MUST BE REBUILT", "hvdat repair CEM2.DAT",
       "CEM2.K02: there is no such file", "hvdat repair CEM2.DAT", ""},
      {"busy word left set", "2.X",
       [](const fs::path& d) { patch(d / "LOC1.DAT", 71, std::string("\x07\0\0\0", 4)); },
       "LOC1.DAT: ERROR CODE:36 INVALID DATA FILE", "hvdat repair LOC1.DAT",
       "LOC1.DAT: busy word 7 is set", "hvdat repair LOC1.DAT", ""},
      {"memo file's signature", "2.X", [](const fs::path& d) { patch(d / "CEM2.MEM", 0, "A"); },
       "CEM2.MEM: ERROR CODE:60 INVALID MEMO FILE", "hvdat repair CEM2.DAT",
       "CEM2.MEM: it does not start with a memo file's signature", "hvdat repair CEM2.DAT", ""},
      {"memo file missing", "3.X", [](const fs::path& d) { fs::remove(d / "LOC1.MEM"); },
       "LOC1.MEM: ERROR CODE:2 FILE NOT FOUND", "put it back from the backup",
       "LOC1.MEM: there is no such file", "", "LOC1.MEM"},
      {"refused mark", "3.X", [](const fs::path& d) { patchU16(d / "REM2.DAT", 2, 0x00B0); },
       "REM2.DAT: ERROR CODE:27 DATA FILE DOES NOT MATCH PROGRAM", "hvdat repair REM2.DAT",
       "REM2.DAT: the refused attribute is set", "hvdat repair REM2.DAT", ""},
      {"a transaction log left beside a data file", "2.X",
       [](const fs::path& d) { writeFile(d / "CEM3.LOG", "left over"); },
       "CEM3.LOG: ERROR CODE:59 LOGOUT ALREADY ACTIVE", "move CEM3.LOG out of the directory",
       "CEM3.DAT: a transaction log, CEM3.LOG, lies beside it", "mv CEM3.LOG ..", ""},
      {"profile name of 12 characters", "2.X",
       [](const fs::path& d) { patchProfileName(d, 2, 0, "CEMETERY1234"); },
       "CEMETERY1234: ERROR CODE:45 INVALID FILENAME", "or restore HVLPRO.DAT from the backup",
       "its D_NAME \"CEMETERY1234\" is a name no file of the system can have", "", "HVLPRO.DAT"},
      {"profile name with a companion's extension", "2.X",
       [](const fs::path& d) { patchProfileName(d, 3, 2, "REM3.K02"); },
       "REM3.K02: ERROR CODE:66 INVALID FILE EXTENSION", "or restore HVLPRO.DAT from the backup",
       "its R_NAME REM3.K02 has an extension the system keeps", "", "HVLPRO.DAT"},
      {"profile name with a blank and a byte beyond ASCII", "3.X",
       [](const fs::path& d) { patchProfileName(d, 1, 1, "LOC 1\xE9"); },
       "ERROR CODE:45 INVALID FILENAME", "or restore HVLPRO.DAT from the backup",
       "its L_NAME \"LOC 1\\xE9\" is a name no file of the system can have", "", "HVLPRO.DAT"},
  };
  return all;
}

class RefusalPaths : public ::testing::Test {
 protected:
  // An undamaged demo installation of the release, and the last line of its
  // conversion's summary.
  static void makeDemo(const fs::path& dir, const std::string& release) {
    const std::string line = bin("hvdat") + " mkdemo '" + dir.string() + "' --release " + release +
                             " --databases 3 --records 30 --seed 11 >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }
};

// Every data file of a converted installation as hvdat dump shows it: its
// live records, field by field, with their memos.
std::map<std::string, std::string> dumps(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".DAT") continue;
    const testing::Ran d = runApart(dir, bin("hvdat") + " dump " + name);
    out[name] = std::to_string(d.code) + "\n" + d.out;
  }
  return out;
}

TEST_F(RefusalPaths, EveryRefusalLeadsToACommandThatMendsItOrToTheBackup) {
  // The undamaged installations, converted.
  testing_support::ScratchDir undamaged("hvrefusal");
  std::map<std::string, std::string> undamagedTotal;
  std::map<std::string, std::map<std::string, std::string>> undamagedFiles;
  for (const char* release : {"2.X", "3.X"}) {
    const fs::path dir = fs::path(undamaged.path()) / release;
    makeDemo(dir, release);
    const testing::Ran converted = runApart(dir, bin("hvconv") + " --from=" + release);
    ASSERT_EQ(converted.code, 0) << converted.err;
    undamagedTotal[release] = totalLine(converted.out);
    ASSERT_NE(undamagedTotal[release], "") << converted.out;
    undamagedFiles[release] = dumps(dir);
  }

  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.what) + " (" + c.release + ")");
    testing_support::ScratchDir scratch("hvrefusal");
    const fs::path backup = fs::path(scratch.path()) / "backup";
    const fs::path dir = fs::path(scratch.path()) / "installation";
    makeDemo(backup, c.release);
    fs::copy(backup, dir);
    c.damage(dir);
    const std::string from = std::string("--from=") + c.release;

    // Refused, with words that lead somewhere.
    const testing::Ran check = runApart(dir, bin("hvconv") + " --check " + from);
    EXPECT_EQ(check.code, 255) << check.out;
    const std::string refusal = refusalOf(check.out);
    EXPECT_NE(refusal.find(c.refused), std::string::npos) << check.out;
    EXPECT_NE(refusal.find(c.mends), std::string::npos) << check.out;
    // The words stand under the report line, not only the bare report.
    EXPECT_NE(refusal.find('\n'), std::string::npos) << check.out;

    // Verify names the same fault.
    const testing::Ran verify = runApart(dir, bin("hvdat") + " verify .");
    EXPECT_EQ(verify.code, 1) << verify.out;
    EXPECT_NE(verify.out.find(c.found), std::string::npos) << verify.out;

    // The way out the words name.
    const std::string mend = c.mend;
    if (mend.rfind("hvdat ", 0) == 0) {
      const testing::Ran mended = runApart(dir, bin("hvdat") + " " + mend.substr(6));
      EXPECT_EQ(mended.code, 0) << mended.out << mended.err;
      EXPECT_NE(mended.out.find(": repaired: "), std::string::npos) << mended.out;
    } else if (!mend.empty()) {
      EXPECT_EQ(runApart(dir, mend).code, 0) << mend;
    } else {
      fs::copy_file(backup / c.restore, dir / c.restore, fs::copy_options::overwrite_existing);
    }
    const testing::Ran clean = runApart(dir, bin("hvdat") + " verify .");
    EXPECT_EQ(clean.code, 0) << clean.out;

    // And the conversion carries every record.
    const testing::Ran run = runApart(dir, bin("hvconv") + " " + from);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(totalLine(run.out), undamagedTotal[c.release]) << run.out;
    // Record for record and field for field what the undamaged installation
    // converts to: a repair that read the slots from the wrong place would
    // carry as many records, but not these.
    const std::map<std::string, std::string> files = dumps(dir);
    EXPECT_EQ(files.size(), undamagedFiles[c.release].size());
    for (const auto& [name, dump] : undamagedFiles[c.release]) {
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << name;
      EXPECT_EQ(it->second, dump) << name;
    }
  }
}

// Every file bytes-for-bytes below a folder, by its path there.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink())
      out[fs::relative(e.path(), dir).string()] = readFile(e.path());
  return out;
}

// A profile name that leads out of the installation's directory (a ".."
// component, or a folder that is a link to elsewhere) is refused before any
// file of its database moves, and verify names it; a real folder within the
// installation is taken.
TEST_F(RefusalPaths, AProfileNameThatLeadsOutOfTheInstallationIsRefused) {
  struct Case {
    const char* what;
    const char* name;  // the first database's D_NAME
    bool link;         // SUB is a link to the folder outside
    bool refused;
  };
  const Case cases[] = {
      {"a .. component", "../OUT/CEM1", false, true},
      {"a folder that is a link to elsewhere", "SUB/CEM1", true, true},
      {"a real folder in the installation", "SUB/CEM1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScratchDir scratch("hvinside");
    const fs::path dir = fs::path(scratch.path()) / "installation";
    const fs::path out = fs::path(scratch.path()) / "out";
    makeDemo(dir, "2.X");
    const fs::path files = c.refused ? out : dir / "sub";
    fs::create_directories(files);
    for (const char* ext : {".DAT", ".K01", ".K02", ".MEM"})
      fs::rename(dir / (std::string("CEM1") + ext), files / (std::string("CEM1") + ext));
    if (c.link) fs::create_directory_symlink("../out", dir / "sub");
    std::string name = c.name;
    name.resize(12, ' ');
    patchProfileName(dir, 1, 0, name);
    // The profile's name key follows the new name (repair builds it again,
    // and says what it cannot mend).
    const int repaired = runApart(dir, bin("hvdat") + " repair HVLPRO.DAT").code;
    ASSERT_EQ(repaired, c.refused ? 1 : 0);

    auto before = filesBelow(scratch.path());
    const testing::Ran check = runApart(dir, bin("hvconv") + " --check --from=2.X");
    const testing::Ran verify = runApart(dir, bin("hvdat") + " verify .");
    const testing::Ran run = runApart(dir, bin("hvconv") + " --from=2.X");
    if (!c.refused) {
      EXPECT_EQ(check.code, 0) << check.out;
      EXPECT_EQ(run.code, 0) << run.err;
      // Converted where the name leads: the new layout's eighth key is there.
      EXPECT_TRUE(fs::exists(dir / "sub" / "CEM1.K08")) << run.out;
      continue;
    }
    for (const testing::Ran* r : {&check, &run}) {
      EXPECT_EQ(r->code, 255);
      EXPECT_NE((r->out + r->err).find("ERROR CODE:45 INVALID FILENAME"), std::string::npos)
          << r->out << r->err;
      EXPECT_NE((r->out + r->err).find("which names a file outside this installation's directory"),
                std::string::npos)
          << r->out << r->err;
    }
    EXPECT_EQ(verify.code, 1);
    EXPECT_NE(verify.out.find("names a file outside the installation's directory"),
              std::string::npos)
        << verify.out;
    // Nothing moved, inside or out (the run's log and dump aside).
    auto after = filesBelow(scratch.path());
    for (const char* written : {"installation/HVCONV.LOG", "installation/VORLANE.DMP",
                                "installation.out", "installation.err"})
      after.erase(written);
    for (const char* written : {"installation.out", "installation.err"}) before.erase(written);
    EXPECT_TRUE(after == before);
  }
}

}  // namespace
}  // namespace hv::tools
