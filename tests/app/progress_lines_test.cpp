// The progress lines of a run without a terminal: while a database's
// records are converted, a line at each interval with the records done of
// the total, then a line as the keys of each of its new files are built,
// and while they are built a line at each interval with how far that is
// (records read in batches, then key files written).
// With the interval cut to nothing every pulse of the program gives a line,
// so a small installation shows them all; with the interval as it is, a
// run of a few moments shows only the line each database gets at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/progress_lines.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ProgressLines, ALongDatabaseShowsItsRecordsAndItsKeysWhileItIsConverted) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, [](platform::FaultEnv&) {
    app::setProgressInterval(std::chrono::milliseconds(0));
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::regex records(
      "hvconv: database ([0-9]) \\(([^)]+)\\): ([0-9]+) of ([0-9]+) records converted");
  const std::regex keys(
      "hvconv: database ([0-9]) \\(([^)]+)\\): building the keys of ([A-Z0-9]+\\.DAT)");
  const std::regex building(
      "hvconv: database ([0-9]) \\(([^)]+)\\): building the keys of ([A-Z0-9]+\\.DAT): ([0-9]+) of "
      "([0-9]+) "
      "(records read|key files written)");
  const std::regex done("hvconv: database ([0-9]) [^(].*");
  int database = 0;
  long count = -1;
  std::vector<std::string> keyFiles;
  std::vector<std::string> keysWritten;  // "1 CEM1.DAT 8": the files whose key files all came
  bool doneSeen[4] = {};
  for (const std::string& line : linesOf(r.err)) {
    std::smatch m;
    if (std::regex_match(line, m, records)) {
      const int d = std::stoi(m[1]);
      const long n = std::stol(m[3]);
      // Databases in profile order, counts that only grow, never past the total.
      EXPECT_GE(d, database) << line;
      if (d != database) count = -1;
      database = d;
      EXPECT_GE(n, count) << line;
      EXPECT_LE(n, std::stol(m[4])) << line;
      EXPECT_FALSE(doneSeen[d]) << "after the database was done: " << line;
      count = n;
    } else if (std::regex_match(line, m, keys)) {
      EXPECT_EQ(std::stoi(m[1]), database) << line;
      keyFiles.push_back(m[1].str() + " " + m[3].str());
    } else if (std::regex_match(line, m, building)) {
      // About the file whose keys are being built, never past its total.
      ASSERT_FALSE(keyFiles.empty()) << line;
      EXPECT_EQ(m[1].str() + " " + m[3].str(), keyFiles.back()) << line;
      EXPECT_LE(std::stol(m[4]), std::stol(m[5])) << line;
      if (m[6] == "key files written" && m[4] == m[5])
        keysWritten.push_back(keyFiles.back() + " " + m[5].str());
    } else if (std::regex_match(line, m, done)) {
      doneSeen[std::stoi(m[1])] = true;
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  EXPECT_EQ(database, 3);
  EXPECT_EQ(keyFiles, (std::vector<std::string>{"1 CEM1.DAT", "1 REM1.DAT", "2 CEM2.DAT",
                                                "2 REM2.DAT", "3 CEM3.DAT", "3 REM3.DAT"}));
  EXPECT_EQ(keysWritten,
            (std::vector<std::string>{"1 CEM1.DAT 8", "1 REM1.DAT 3", "2 CEM2.DAT 8",
                                      "2 REM2.DAT 3", "3 CEM3.DAT 8", "3 REM3.DAT 3"}));
}

TEST(ProgressLines, AShortRunShowsOnlyTheLineOfEachDatabaseDone) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = linesOf(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  const std::regex done("hvconv: database [0-9] [^(][^:]*: [0-9]+ records converted");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, done)) << line;
}

}  // namespace
}  // namespace hv::fixtures
