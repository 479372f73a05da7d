// What a run leaves for the office's records: the summary names the files
// as they are on disk after the run, and every conversion run appends what
// it told the operator to HVCONV.LOG, under the date and time of the run
// (the fixture's clock: 2026-03-14 09:30).  A check writes no entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

TEST(RunLog, EveryRunAddsWhatItToldTheOperatorAndTheSummaryNamesTheFilesOnDisk) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  // The first database's old files typed in lower case on disk; the new
  // files the conversion makes are named in upper case.
  for (const char* ext : {".DAT", ".K01", ".K02", ".MEM"}) {
    std::string lower = std::string("cem1") + ext;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (dir.exists(std::string("CEM1") + ext))
      std::filesystem::rename(dir.file(std::string("CEM1") + ext), dir.file(lower));
  }
  const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_FALSE(dir.exists("HVCONV.LOG"));

  // A run stopped by a termination request half-way, then one that
  // finishes the work.
  const RunResult stopped = runHvconv(dir.path(), {"--from=2.X"}, [](platform::FaultEnv& e) {
    e.onStop([] { std::raise(SIGTERM); });
    e.stopAt(platform::CallKind::Write, 40);
  });
  ASSERT_EQ(stopped.exitCode, 255) << stopped.err;
  const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(finished.exitCode, 0) << finished.err;

  EXPECT_NE(finished.out.find("  cemetery file CEM1.DAT: "), std::string::npos) << finished.out;
  EXPECT_TRUE(dir.exists("CEM1.DAT"));
  const std::string log = readText(dir.file("HVCONV.LOG"));
  const std::string stamp = "== hvconv 2026-03-14 09:30, from 2.X\n";
  const size_t second = log.find(stamp, 1);
  ASSERT_EQ(log.rfind(stamp, 0), 0u) << log;
  ASSERT_NE(second, std::string::npos) << log;
  const std::string stopLine = stopped.err.substr(stopped.err.rfind("hvconv: stopped "));
  // The words of the stop, then what was converted before it (on standard
  // output): here the first database's location file.
  EXPECT_NE(stopped.out.find("its location file LOC1.DAT was converted before the stop"),
            std::string::npos)
      << stopped.out;
  EXPECT_EQ(log.substr(stamp.size(), second - stamp.size()), stopLine + stopped.out) << log;
  EXPECT_EQ(log.substr(second + stamp.size()), finished.out) << log;
}

}  // namespace
}  // namespace hv::fixtures
