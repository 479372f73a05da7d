// After a run that stops half-way (here: one write cut short, as a full
// disk cuts it), the words of the stop are followed by what the run
// converted to the end before it stopped, on standard output and in the run
// log: every database listed there holds exactly what an uninterrupted run
// makes of it, and the one in hand when the run stopped is not listed, but
// for its location file when that was converted.
#include <gtest/gtest.h>

#include <string>

#include "platform/system_error.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

using platform::CallKind;

TEST(StopSummary, AStoppedRunSaysWhichDatabasesItConverted) {
  struct Database {
    const char* line;  // its line in the summary
    const char* file;  // its new cemetery file
  };
  const Database databases[] = {{"database 1: First Board\n", "CEM1.DAT"},
                                {"database 2: Second Board\n", "CEM2.DAT"},
                                {"database 3: Third Board\n", "CEM3.DAT"}};
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  int listed = 0, none = 0, locationOnly = 0;
  for (uint64_t n = 10;; n += 20) {
    SCOPED_TRACE("write " + std::to_string(n) + " cut short");
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, [n](platform::FaultEnv& e) {
      e.failAt(CallKind::Write, n, platform::kDiskFull);
    });
    if (r.exitCode == 0) break;
    ASSERT_EQ(r.exitCode, 255) << r.err;
    const Files after = result(dir.path());
    if (r.out.empty()) {
      ++none;
      continue;
    }
    // The database in hand, once its location file is converted: that
    // file and the one keeping its refused records are whole.
    const char* const inHand =
        "hvconv: database 1 First Board: its location file LOC1.DAT was converted before the "
        "stop (4 records, 3 refused as duplicates, kept in LOC1.DUP); the rest of the database "
        "is left for the next run\n";
    if (r.out == inHand) {
      ++locationOnly;
      for (const char* file : {"LOC1.DAT", "LOC1.DUP"}) {
        ASSERT_TRUE(after.count(file)) << file;
        EXPECT_TRUE(after.at(file) == ref.files.at(file)) << file << " is not converted whole";
      }
      continue;
    }
    ++listed;
    EXPECT_EQ(r.out.rfind("hvconv: before the stop, converted from 2.X\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("converted before the stop; the others are left for the next run\n"),
              std::string::npos)
        << r.out;
    for (const Database& d : databases) {
      if (r.out.find(d.line) == std::string::npos) continue;
      // Listed: its new cemetery file is what an uninterrupted run makes.
      const std::string file = d.file;
      ASSERT_TRUE(after.count(file)) << file;
      EXPECT_TRUE(after.at(file) == ref.files.at(file)) << file << " is not converted whole";
    }
    // The run log keeps the same lines.
    const std::string log = readText(dir.file("HVCONV.LOG"));
    EXPECT_NE(log.find(r.out), std::string::npos) << log;
  }
  // The spread reached stops before any database was done, after the first
  // one's location file, and after some databases.
  EXPECT_GT(none, 0);
  EXPECT_GT(locationOnly, 0);
  EXPECT_GT(listed, 0);
}

}  // namespace
}  // namespace hv::fixtures
