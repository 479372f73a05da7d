// A disk that fills up during the conversion.  A write cut short, a create
// or a commit refused for want of space, anywhere in the run, stops it with
// the fatal report (exit code 255) and the plain words of a full disk that
// name the file it met; the old data is still in the directory, and once
// space is freed a new run finishes the conversion with the same files as
// a run that never met a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "runtime/base/exit.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

using platform::CallKind;

constexpr char kFullWordsStart[] =
    "hvconv: the disk is full (or a file reached the size limit) while ";
constexpr char kFullWordsEnd[] =
    " was written; the old data is kept; free space and run hvconv again to finish the work\n";

// The number of calls of a kind an uninterrupted conversion makes.
uint64_t callsOfARun(void (*write)(const std::string&), const char* from, CallKind kind) {
  testfiles::ScratchDirectory dir;
  write(dir.path());
  char countName[] = "/tmp/hvcalls.XXXXXX";
  const int countFd = mkstemp(countName);
  const RunResult r = runHvconv(dir.path(), {from}, [countFd, kind](platform::FaultEnv& e) {
    static platform::FaultEnv* env = &e;
    static int fd = countFd;
    static CallKind counted = kind;
    runtime::addExitHandler(runtime::ExitStep::kRestore, [] {
      const std::string n = std::to_string(env->calls(counted));
      if (::write(fd, n.data(), n.size()) < 0) {}
    });
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  close(countFd);
  const std::string n = readText(countName);
  unlink(countName);
  return n.empty() ? 0 : std::stoull(n);
}

// `most` calls spread evenly over 1 to `calls`, the first and the last kept;
// every call with HV_DISK_FULL_EVERY_CALL=1 in the environment.
std::vector<uint64_t> spread(uint64_t calls, uint64_t most) {
  const char* every = std::getenv("HV_DISK_FULL_EVERY_CALL");
  if (every != nullptr && std::string(every) == "1") most = calls;
  std::vector<uint64_t> points;
  if (calls <= most) {
    for (uint64_t n = 1; n <= calls; ++n) points.push_back(n);
    return points;
  }
  for (uint64_t i = 0; i < most; ++i) points.push_back(1 + i * (calls - 1) / (most - 1));
  return points;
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

// The file the plain words of a full disk name; empty without them.
std::string fileTheWordsName(const std::string& err) {
  size_t at = err.find(kFullWordsStart);
  if (at == std::string::npos) return {};
  at += sizeof kFullWordsStart - 1;
  const size_t end = err.find(kFullWordsEnd, at);
  if (end == std::string::npos) return {};
  return err.substr(at, end - at);
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string baseOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

// A file of the installation: one there after the stopped run or after an
// uninterrupted one, or the work file of a data file's key building.
bool fileOfTheInstallation(const std::string& name, const Files& left, const Files& converted) {
  if (left.count(name) != 0 || converted.count(name) != 0) return true;
  if (name == "HVCONV.JNL") return true;
  const std::string ext = name.substr(name.rfind('.') + 1);
  return ext == "KTP" &&
         (left.count(baseOf(name) + ".DAT") != 0 || converted.count(baseOf(name) + ".DAT") != 0);
}

// The reports a full disk gives: the file named by the words (as the
// operation, where the report names a file) and the code and system error
// each shows.
struct ReportShape {
  const char* operation;  // null: the file the words name
  const char* codeLine;
  const char* systemErrorLine;
};
constexpr ReportShape kFullDiskReports[] = {
    // A write cut short, a create or a commit refused: the input/output
    // failure report.
    {nullptr, "ERROR CODE:5 ACCESS DENIED", "DOS ERROR :39 UNKNOWN DOS ERROR"},
    // Key building's work file, a key file or the duplicate report.
    {"ERROR IN BUILD", "ERROR CODE:5 ACCESS DENIED", "DOS ERROR :39 UNKNOWN DOS ERROR"},
    // A key file or the memo file CREATE makes with the data file: 45
    // whatever kept it from being made.
    {"ERROR IN CREATE", "ERROR CODE:45 INVALID FILENAME", "DOS ERROR :39 UNKNOWN DOS ERROR"},
    {nullptr, "ERROR CODE:45 INVALID FILENAME", "DOS ERROR :39 UNKNOWN DOS ERROR"},
    // A data file CREATE could not make: CREATE hands its code back, and
    // the next operation on the file finds none.
    {nullptr, "ERROR CODE:2 FILE NOT FOUND", "DOS ERROR :0 "},
};

// What a run stopped by a full disk shows: exit code 255, one of the
// reports of a full disk, and the words naming a file of the installation
// (never another program, never the invalid file name alone).  The first
// entry of the run log holds the report and the words.
void expectStoppedByAFullDisk(const RunResult& r, const std::string& dir, const Files& converted,
                              bool logWritten) {
  EXPECT_EQ(r.exitCode, 255) << r.err;
  const std::string file = fileTheWordsName(r.err);
  ASSERT_FALSE(file.empty()) << r.err;
  EXPECT_EQ(file.rfind(dir + "/", 0), 0u) << r.err;
  EXPECT_TRUE(fileOfTheInstallation(lastComponent(file), result(dir), converted)) << r.err;
  EXPECT_EQ(r.err.find("another program"), std::string::npos) << r.err;
  const std::string tail = reportTail(r.err);
  bool known = false;
  for (const ReportShape& s : kFullDiskReports) {
    const std::string operation = s.operation != nullptr ? s.operation : file;
    known = known || tail == operation + "\n" + s.codeLine + "\n" + s.systemErrorLine + "\n";
  }
  EXPECT_TRUE(known) << r.err;
  if (!logWritten) return;
  const std::string log = readText(dir + "/HVCONV.LOG");
  const size_t second = log.find("== hvconv ", 1);
  const std::string entry = log.substr(0, second);
  EXPECT_NE(entry.find(tail), std::string::npos) << log;
  EXPECT_NE(entry.find(kFullWordsStart + file + kFullWordsEnd), std::string::npos) << log;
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

// The words for a run's entry that a full disk kept out of the run log.
const std::string kLogDroppedWords =
    std::string(kFullWordsStart) + "HVCONV.LOG was written; the entry of this run is not in it\n";

void fillTheDiskThenFinish(void (*write)(const std::string&), const char* from) {
  const Reference ref = reference(write, from);
  // The last write of a run is the run log's entry, which a full disk only
  // keeps out of the log: the run ends as usual, and says so.
  const uint64_t writes = callsOfARun(write, from, CallKind::Write) - 1;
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
    EXPECT_NE(r.err.find(kLogDroppedWords), std::string::npos) << r.err;
  }
  std::set<std::string> operations;
  for (uint64_t n : {uint64_t{1}, writes / 4, writes / 2, writes * 3 / 4, writes}) {
    SCOPED_TRACE("writes cut short from " + std::to_string(n) + " of " + std::to_string(writes));
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const Files before = result(dir.path());
    const RunResult full = runHvconv(dir.path(), {from}, [n](platform::FaultEnv& e) {
      e.failFrom(CallKind::Write, n, platform::kDiskFull);
    });
    // The disk stays full: the log keeps nothing of the run.
    expectStoppedByAFullDisk(full, dir.path(), ref.files, false);
    EXPECT_NE(full.err.find(kLogDroppedWords), std::string::npos) << full.err;
    operations.insert(reportTail(full.err).substr(0, reportTail(full.err).find('\n')));
    expectOldDataIntact(before, result(dir.path()), ref.files);

    // Space freed: a new run finishes, with the files of an uninterrupted run.
    const RunResult finished = runHvconv(dir.path(), {from});
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    expectSameFiles(result(dir.path()), ref.files);
  }
  // Both the engine's own reports and the input/output failure report.
  EXPECT_GT(operations.size(), 1u);
}

TEST(DiskFull, A2xRunOnAFullDiskStopsAndANewRunFinishes) {
  fillTheDiskThenFinish(write2xInstallation, "--from=2.X");
}

TEST(DiskFull, A3xRunOnAFullDiskStopsAndANewRunFinishes) {
  fillTheDiskThenFinish(write3xInstallation, "--from=3.X");
}

// One call of a kind refused for want of space, at a spread of points over
// the whole run: each run it stops says so and names the file, and a new
// run finishes byte for byte as an uninterrupted one.  A call that only
// the run log makes keeps the run's entry out of the log, and the run ends
// as usual.
void refuseOneCallThenFinish(void (*write)(const std::string&), const char* from, CallKind kind) {
  const Reference ref = reference(write, from);
  const uint64_t calls = callsOfARun(write, from, kind);
  ASSERT_GT(calls, 4u);
  size_t stopped = 0;
  for (uint64_t n : spread(calls, 16)) {
    SCOPED_TRACE(std::string(platform::callKindName(kind)) + " " + std::to_string(n) + " of " +
                 std::to_string(calls) + " refused");
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const Files before = result(dir.path());
    const RunResult full = runHvconv(dir.path(), {from}, [n, kind](platform::FaultEnv& e) {
      e.failAt(kind, n, platform::kDiskFull);
    });
    if (full.exitCode == 0) {
      expectSameFiles(result(dir.path()), ref.files);
      EXPECT_NE(full.err.find(kLogDroppedWords), std::string::npos) << full.err;
      continue;
    }
    ++stopped;
    expectStoppedByAFullDisk(full, dir.path(), ref.files, true);
    expectOldDataIntact(before, result(dir.path()), ref.files);
    const RunResult finished = runHvconv(dir.path(), {from});
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    expectSameFiles(result(dir.path()), ref.files);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(stopped, 0u);
}

TEST(DiskFull, A2xRunWithOneWriteCutShortStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write2xInstallation, "--from=2.X", CallKind::Write);
}

TEST(DiskFull, A3xRunWithOneWriteCutShortStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write3xInstallation, "--from=3.X", CallKind::Write);
}

TEST(DiskFull, A2xRunWithOneCreateRefusedStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write2xInstallation, "--from=2.X", CallKind::Create);
}

TEST(DiskFull, A3xRunWithOneCreateRefusedStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write3xInstallation, "--from=3.X", CallKind::Create);
}

TEST(DiskFull, A2xRunWithOneCommitRefusedStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write2xInstallation, "--from=2.X", CallKind::Commit);
}

TEST(DiskFull, A3xRunWithOneCommitRefusedStopsWithTheWordsAndANewRunFinishes) {
  refuseOneCallThenFinish(write3xInstallation, "--from=3.X", CallKind::Commit);
}

// The process's file-size limit, as `prlimit --fsize` sets it: the system
// refuses a write past it (EFBIG), which is a full disk to the program.
// Over a spread of limits every run that stops names the file that reached
// it, and a run without the limit finishes byte for byte.
TEST(DiskFull, RunsUnderAFileSizeLimitStopWithTheWordsAndARunWithoutItFinishes) {
  struct Case {
    void (*write)(const std::string&);
    const char* from;
  };
  for (const Case& c :
       {Case{write2xInstallation, "--from=2.X"}, Case{write3xInstallation, "--from=3.X"}}) {
    const Reference ref = reference(c.write, c.from);
    size_t largest = 0;
    for (const auto& [name, bytes] : ref.files) largest = std::max(largest, bytes.size());
    size_t stopped = 0;
    for (rlim_t limit = 512; limit < largest; limit += largest / 12) {
      SCOPED_TRACE(std::string(c.from) + " with files limited to " + std::to_string(limit) +
                   " bytes");
      testfiles::ScratchDirectory dir;
      c.write(dir.path());
      const RunResult limited = runHvconv(dir.path(), {c.from}, [limit](platform::FaultEnv&) {
        const struct rlimit lim = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
      });
      if (limited.exitCode == 0) continue;
      ++stopped;
      expectStoppedByAFullDisk(limited, dir.path(), ref.files, false);
      const RunResult finished = runHvconv(dir.path(), {c.from});
      ASSERT_EQ(finished.exitCode, 0) << finished.err;
      expectSameFiles(result(dir.path()), ref.files);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(stopped, 0u) << c.from;
  }
}

}  // namespace
}  // namespace hv::fixtures
