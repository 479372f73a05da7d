// A disk that fills up during the conversion.  Every write from a chosen
// one on is cut short, as a full disk cuts them: the run stops with the
// input/output failure report (exit code 255), the old data is still in
// the directory, and once space is freed a new run finishes the conversion
// with the same files as a run that never met a full disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fault_env.h"
#include "platform/system_error.h"
#include "runtime/base/exit.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

using platform::CallKind;

// The number of writes an uninterrupted conversion makes.
uint64_t writesOfARun(void (*write)(const std::string&), const char* from) {
  testfiles::ScratchDirectory dir;
  write(dir.path());
  char countName[] = "/tmp/hvwrites.XXXXXX";
  const int countFd = mkstemp(countName);
  const RunResult r = runHvconv(dir.path(), {from}, [countFd](platform::FaultEnv& e) {
    static platform::FaultEnv* env = &e;
    static int fd = countFd;
    runtime::addExitHandler(runtime::ExitStep::kRestore, [] {
      const std::string n = std::to_string(env->calls(CallKind::Write));
      if (::write(fd, n.data(), n.size()) < 0) {}
    });
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  close(countFd);
  const std::string n = readText(countName);
  unlink(countName);
  return n.empty() ? 0 : std::stoull(n);
}

// The report's lines after its first (name, version, date and time).
std::string reportTail(const std::string& err) {
  const size_t start = err.rfind("VORLANE Version 2.1 Release 2105 ");
  if (start == std::string::npos) return {};
  const size_t line = err.find("\n", start);
  if (line == std::string::npos) return {};
  std::string tail = err.substr(line + 1);
  // The plain words after the report are not part of it.
  const size_t note = tail.find("\nhvconv: ");
  if (note != std::string::npos) tail.resize(note + 1);
  return tail;
}

bool oldData(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return ext == ".DAT" || ext == ".MEM";
}

// Every old data and memo file is still in the directory, byte for byte
// under its own or a temporary name, unless its part of the conversion is
// complete (the file holds what an uninterrupted run makes of it).  Key
// files are made from the records and are not counted.
void expectOldDataIntact(const Files& before, const Files& after, const Files& converted) {
  for (const auto& [name, bytes] : before) {
    if (!oldData(name)) continue;
    bool kept = false;
    for (const auto& [other, now] : after) kept = kept || now == bytes;
    auto done = after.find(name);
    auto expected = converted.find(name);
    const bool complete =
        done != after.end() && expected != converted.end() && done->second == expected->second;
    EXPECT_TRUE(kept || complete) << name << " is neither kept nor converted";
  }
}

void fillTheDiskThenFinish(void (*write)(const std::string&), const char* from) {
  const Reference ref = reference(write, from);
  // The last write of a run is the run log's entry, which a full disk only
  // drops: the run ends as usual.
  const uint64_t writes = writesOfARun(write, from) - 1;
  ASSERT_GT(writes, 4u);
  {
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const RunResult r = runHvconv(dir.path(), {from}, [writes](platform::FaultEnv& e) {
      e.failFrom(CallKind::Write, writes + 1, platform::kDiskFull);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectSameFiles(result(dir.path()), ref.files);
    EXPECT_EQ(readText(dir.file("HVCONV.LOG")), "");
  }
  bool ioReportSeen = false;
  for (uint64_t n : {uint64_t{1}, writes / 4, writes / 2, writes * 3 / 4, writes}) {
    SCOPED_TRACE("writes cut short from " + std::to_string(n) + " of " + std::to_string(writes));
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const Files before = result(dir.path());
    const RunResult full = runHvconv(dir.path(), {from}, [n](platform::FaultEnv& e) {
      e.failFrom(CallKind::Write, n, platform::kDiskFull);
    });
    EXPECT_EQ(full.exitCode, 255) << full.err;
    // The report: the input/output failure report naming the file whose
    // write was cut short, 5 "ACCESS DENIED" with the full disk as the
    // system error.  Where the engine reports a failed write in its own
    // terms (a key file that CREATE could not make, a key that BUILD could
    // not write) the report is that one.
    const std::string tail = reportTail(full.err);
    const std::string operation = tail.substr(0, tail.find("\n"));
    if (operation == "ERROR IN BUILD") {
      // The key's files are closed and the work file deleted before the
      // report, so the system error shown is that of the last clean-up call.
      EXPECT_EQ(tail, "ERROR IN BUILD\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :0 \n");
    } else if (operation == "ERROR IN CREATE") {
      EXPECT_EQ(tail.rfind("ERROR IN CREATE\nERROR CODE:45 INVALID FILENAME\n", 0), 0u) << tail;
    } else {
      ioReportSeen = true;
      EXPECT_EQ(operation.rfind(dir.path() + "/", 0), 0u) << full.err;
      EXPECT_EQ(tail,
                operation + "\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n");
      EXPECT_NE(full.err.find("hvconv: the disk is full (or a file reached the size limit) while " +
                              operation +
                              " was written; the old data is kept; free space and run "
                              "hvconv again to finish the work\n"),
                std::string::npos)
          << full.err;
    }
    expectOldDataIntact(before, result(dir.path()), ref.files);

    // Space freed: a new run finishes, with the files of an uninterrupted run.
    const RunResult finished = runHvconv(dir.path(), {from});
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    expectSameFiles(result(dir.path()), ref.files);
  }
  EXPECT_TRUE(ioReportSeen);
}

TEST(DiskFull, A2xRunOnAFullDiskStopsAndANewRunFinishes) {
  fillTheDiskThenFinish(write2xInstallation, "--from=2.X");
}

TEST(DiskFull, A3xRunOnAFullDiskStopsAndANewRunFinishes) {
  fillTheDiskThenFinish(write3xInstallation, "--from=3.X");
}

}  // namespace
}  // namespace hv::fixtures
