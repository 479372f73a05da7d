// --check judges each database on its own: whatever the check of an earlier
// database found or left behind (a file whose opening failed half-way, the
// words and error of its failure) changes nothing in the verdict of a later
// one.  Only what an earlier database converts carries over ("converted
// with database 2").  A database's verdict is therefore the same with the
// databases before it in the profile, without them, and before them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

namespace fs = std::filesystem;

// Offsets in a data file's header.
constexpr size_t kAttributesAt = 2;
constexpr size_t kRecordLengthAt = 19;
constexpr uint16_t kProtectedHeader = 0x0002;

// A three-database demo installation of the release, written by hvdat.
void writeDemo(const std::string& dir, const std::string& release) {
  const std::string line = std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir + "' --release " +
                           release + " --force >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

const char* otherRelease(const std::string& release) { return release == "2.X" ? "3.X" : "2.X"; }

// The demo's three databases under descriptions of the test's own; the
// third shares the location file of the second.
const Rec kFirst = database("CEM1", "LOC1", "REM1", "First");
const Rec kSecond = database("CEM2", "LOC2", "REM2", "Second");
const Rec kThird = database("CEM3", "LOC2", "REM3", "Third");

std::string descriptionOf(const Rec& r) { return std::get<std::string>(r.values.at("DESC")); }

void writeProfile(const std::string& dir, const std::vector<Rec>& databases) {
  writeDataFile(dir, "HVLPRO", profile(), databases);
}

// The verdict of each database of a check report, by its description: the
// lines under its heading.  "database 2" in them is made
// "database [Second]", so that a verdict reads the same wherever the
// profile puts the databases it names.
std::map<std::string, std::string> verdictsOf(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::map<std::string, std::string> described;  // "2" -> "Second"
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (line.rfind("database ", 0) == 0 && colon != std::string::npos)
      described[line.substr(9, colon - 9)] = line.substr(colon + 2);
  }
  auto named = [&](const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
      const size_t at = line.find("database ", i);
      if (at == std::string::npos) {
        out += line.substr(i);
        break;
      }
      size_t end = at + 9;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
      const auto found = described.find(line.substr(at + 9, end - at - 9));
      out += line.substr(i, at - i) + "database ";
      out +=
          found == described.end() ? line.substr(at + 9, end - at - 9) : "[" + found->second + "]";
      i = end;
    }
    return out;
  };
  std::map<std::string, std::string> verdicts;
  std::string* current = nullptr;
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (line.rfind("database ", 0) == 0 && colon != std::string::npos) {
      current = &verdicts[line.substr(colon + 2)];
    } else if (line.rfind("hvconv --check:", 0) == 0) {
      current = nullptr;
    } else if (current != nullptr) {
      *current += named(line) + "\n";
    }
  }
  return verdicts;
}

// The verdicts of a check of the installation with the profile given.
std::map<std::string, std::string> checkWith(const std::string& dir, const std::string& release,
                                             const std::vector<Rec>& databases,
                                             std::string* report = nullptr) {
  writeProfile(dir, databases);
  const RunResult r = runHvconv(dir, {"--from=" + release, "--check"});
  if (report != nullptr) *report = r.out;
  return verdictsOf(r.out);
}

TEST(CheckIndependence, CheckVerdictsDoNotDependOnTheOrderOfDatabases) {
  struct Case {
    const char* what;
    bool convertFirst;  // the installation is converted before the damage
    // The damage to the first database's files.
    std::function<void(const std::string& dir, const std::string& release)> damage;
    const char* file;   // the file the first database's failure names
    const char* error;  // and its error
  };
  const Case cases[] = {
      {"an emptied location file", false,
       [](const std::string& d, const std::string&) { fs::resize_file(d + "/LOC1.DAT", 0); },
       "LOC1.DAT", "ERROR CODE:36 INVALID DATA FILE"},
      {"a location file of another record length", false,
       [](const std::string& d, const std::string&) {
         const std::string path = d + "/LOC1.DAT";
         testfiles::patchU16(
             path, kRecordLengthAt,
             static_cast<uint16_t>(
                 testfiles::u16At(testfiles::readFileBytes(path), kRecordLengthAt) + 1));
       },
       "LOC1.DAT", "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"an emptied cemetery file", false,
       [](const std::string& d, const std::string&) { fs::resize_file(d + "/CEM1.DAT", 0); },
       "CEM1.DAT", "ERROR CODE:36 INVALID DATA FILE"},
      {"a cemetery file of the other release", false,
       [](const std::string& d, const std::string& release) {
         const testfiles::ScratchDirectory other;
         writeDemo(other.path(), otherRelease(release));
         for (const auto& e : fs::directory_iterator(d))
           if (e.path().stem() == "CEM1") fs::remove(e.path());
         for (const auto& e : fs::directory_iterator(other.path()))
           if (e.path().stem() == "CEM1")
             fs::copy_file(e.path(), fs::path(d) / e.path().filename());
       },
       "CEM1.DAT", "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"a memo file with another signature", false,
       [](const std::string& d, const std::string&) {
         testfiles::patchU16(d + "/CEM1.MEM", 0, 0x4242);
       },
       "CEM1.MEM", "ERROR CODE:60 INVALID MEMO FILE"},
      {"a missing key file", false,
       [](const std::string& d, const std::string&) { fs::remove(d + "/CEM1.K01"); }, "CEM1.K01",
       "ERROR CODE:46 KEY FILE MUST BE REBUILT"},
      {"a converted location file with a protected header", true,
       [](const std::string& d, const std::string&) {
         const std::string path = d + "/LOC1.DAT";
         testfiles::patchU16(
             path, kAttributesAt,
             testfiles::u16At(testfiles::readFileBytes(path), kAttributesAt) | kProtectedHeader);
       },
       "LOC1.DAT", "ERROR CODE:47 INVALID RECORD DECLARATION"},
  };
  for (const Case& c : cases) {
    for (const std::string release : {"2.X", "3.X"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + release);
      testfiles::ScratchDirectory dir;
      writeDemo(dir.path(), release);
      writeProfile(dir.path(), {kFirst, kSecond, kThird});
      if (c.convertFirst) {
        ASSERT_EQ(runHvconv(dir.path(), {"--from=" + release}).exitCode, 0);
      }
      c.damage(dir.path(), release);
      std::string report;
      auto first = checkWith(dir.path(), release, {kFirst, kSecond, kThird}, &report);
      auto without = checkWith(dir.path(), release, {kSecond, kThird});
      auto last = checkWith(dir.path(), release, {kSecond, kThird, kFirst});
      EXPECT_TRUE(
          first["First"].starts_with("  not convertible: " + dir.file(c.file) + ": " + c.error))
          << report;
      EXPECT_EQ(last["First"], first["First"]);
      // What the second database converts, the third finds converted, in
      // every order.
      EXPECT_TRUE(first["Third"].starts_with(
          c.convertFirst ? "  location file LOC2.DAT: converted already\n"
                         : "  location file LOC2.DAT: converted with database [Second]\n"))
          << first["Third"];
      for (const char* later : {"Second", "Third"}) {
        SCOPED_TRACE(later);
        EXPECT_EQ(first[later], without[later]) << report;
        EXPECT_EQ(last[later], without[later]);
        EXPECT_TRUE(without[later].ends_with("  convertible\n")) << without[later];
      }
    }
  }
}

// A later database that shares a file whose check failed in an earlier one,
// or fails on its own after it, is judged by its own check: the failure
// names its own file, with its own words, as when it is checked alone.
TEST(CheckIndependence, ALaterDatabaseFailsOnlyOnItsOwnFiles) {
  struct Case {
    const char* what;
    std::vector<Rec> profile;  // the later database last
    std::function<void(const std::string& dir)> damage;
    const char* file;  // the file or name the later database's failure names
    bool inDirectory;  // a file of the installation, named by its path
    const char* error;
  };
  const Case cases[] = {
      {"a shared emptied location file",
       {kFirst, database("CEM2", "LOC1", "REM2", "Second")},
       [](const std::string& d) { fs::resize_file(d + "/LOC1.DAT", 0); },
       "LOC1.DAT",
       true,
       "ERROR CODE:36 INVALID DATA FILE"},
      {"a shared location file of another record length",
       {kFirst, database("CEM2", "LOC1", "REM2", "Second")},
       [](const std::string& d) { testfiles::patchU16(d + "/LOC1.DAT", kRecordLengthAt, 7); },
       "LOC1.DAT",
       true,
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"a shared emptied cemetery file",
       {kFirst, database("CEM1", "LOC2", "REM2", "Second")},
       [](const std::string& d) { fs::resize_file(d + "/CEM1.DAT", 0); },
       "CEM1.DAT",
       true,
       "ERROR CODE:36 INVALID DATA FILE"},
      // The first database's failure comes with words of its own, the later
      // one's with none.
      {"a name with a reserved extension after a blank name",
       {database("CEM1", "", "REM1", "First"), database("CEM2.MEM", "LOC2", "REM2", "Second")},
       [](const std::string&) {},
       "CEM2.MEM",
       false,
       "ERROR CODE:66 INVALID FILE EXTENSION\n"},
  };
  for (const Case& c : cases) {
    for (const std::string release : {"2.X", "3.X"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + release);
      testfiles::ScratchDirectory dir;
      writeDemo(dir.path(), release);
      c.damage(dir.path());
      std::string report;
      auto together = checkWith(dir.path(), release, c.profile, &report);
      auto alone = checkWith(dir.path(), release, {c.profile.back()});
      const std::string later = descriptionOf(c.profile.back());
      EXPECT_TRUE(together["First"].starts_with("  not convertible: ")) << report;
      EXPECT_EQ(together[later], alone[later]) << report;
      const std::string failure =
          "  not convertible: " + (c.inDirectory ? dir.file(c.file) : std::string(c.file)) + ": " +
          c.error;
      EXPECT_TRUE(alone[later].starts_with(failure)) << alone[later];
    }
  }
}

}  // namespace
}  // namespace hv::fixtures
