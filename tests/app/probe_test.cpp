// What the conversion will rename, erase or make is looked at before
// anything moves: a file another program holds with a lock of either kind
// (a reader's read lock included), a folder under a name the conversion
// makes a file under, a file or directory it may not change.  --check and
// the run refuse it alike, naming the file with true words, and the
// installation is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/platform/lock_holder.h"

namespace hv::fixtures {
namespace {

using testing_support::LockHolder;
using testing_support::LockKind;

// Every entry of the directory: its kind and mode, and a regular file's
// bytes.
struct Entry {
  unsigned mode = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> entries(const std::string& dir) {
  std::map<std::string, Entry> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    Entry entry;
    entry.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) entry.bytes = testfiles::readFileBytes(e.path().string());
    out[e.path().filename().string()] = entry;
  }
  return out;
}

// The run leaves its log and the dump file of its fatal report; nothing
// else is new, and nothing that was there differs.
void expectUnchanged(const std::map<std::string, Entry>& before,
                     const std::map<std::string, Entry>& after) {
  for (const auto& [name, entry] : after)
    if (!before.count(name)) {
      EXPECT_TRUE(name == "HVCONV.LOG" || name == "VORLANE.DMP") << name << " is new";
    }
  for (const auto& [name, entry] : before) {
    auto it = after.find(name);
    ASSERT_TRUE(it != after.end()) << name << " is gone";
    EXPECT_EQ(it->second.mode, entry.mode) << name << "'s mode changed";
    EXPECT_TRUE(it->second.bytes == entry.bytes) << name << " differs";
  }
}

enum class Setup { kHold, kFolder, kNoPermission, kReadOnly, kReadOnlyDirectory };

struct Case {
  const char* file;  // as the words name it; "." is the installation's directory
  Setup setup;
  LockKind held = LockKind::kOpenOnly;
  const char* from = "--from=2.X";
  const char* words = "";  // what the plain words say of it
};

const char* const kInUse =
    " is in use by another program (here or on another computer that shares the directory); "
    "nothing of its database was changed";
const char* const kNotRegular = " is not a regular file (a ";
const char* const kReadOnly = " is read-only";

TEST(Probe, WhatTheRunWouldMoveIsLookedAtBeforeAnythingMoves) {
  const Case cases[] = {
      // A reader of the old data file, its memo file (of the second
      // database) and its key file; a key file built again.
      {"CEM1.DAT", Setup::kHold, LockKind::kRecordRead, "--from=2.X", kInUse},
      {"CEM1.DAT", Setup::kHold, LockKind::kFlockShared, "--from=2.X", kInUse},
      {"CEM2.MEM", Setup::kHold, LockKind::kRecordRead, "--from=2.X", kInUse},
      {"CEM2.MEM", Setup::kHold, LockKind::kFlockShared, "--from=2.X", kInUse},
      {"CEM1.K01", Setup::kHold, LockKind::kRecordRead, "--from=2.X", kInUse},
      {"CEM1.K01", Setup::kHold, LockKind::kFlockShared, "--from=3.X", kInUse},
      {"REM1.K01", Setup::kHold, LockKind::kRecordRead, "--from=3.X", kInUse},
      // Folders under the names of temporary files and of a new key file.
      {"CEMTEMP.DAT", Setup::kFolder, LockKind::kOpenOnly, "--from=2.X", kNotRegular},
      {"LOC_TMP.DAT", Setup::kFolder, LockKind::kOpenOnly, "--from=2.X", kNotRegular},
      {"CEMTEMP3.DAT", Setup::kFolder, LockKind::kOpenOnly, "--from=3.X", kNotRegular},
      {"CEM1.K03", Setup::kFolder, LockKind::kOpenOnly, "--from=2.X", kNotRegular},
      // Files the conversion erases or builds again that it may not change.
      {"CEM1.K01", Setup::kNoPermission, LockKind::kOpenOnly, "--from=2.X", kReadOnly},
      {"REM1.K01", Setup::kNoPermission, LockKind::kOpenOnly, "--from=3.X", kReadOnly},
      {"CEM2.DAT", Setup::kReadOnly, LockKind::kOpenOnly, "--from=2.X", kReadOnly},
      {"LOC3.MEM", Setup::kReadOnly, LockKind::kOpenOnly, "--from=3.X", kReadOnly},
      {".", Setup::kReadOnlyDirectory, LockKind::kOpenOnly, "--from=2.X",
       " does not let hvconv make, rename or erase files in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.from + " setup " +
                 std::to_string(static_cast<int>(c.setup)) + " " + lockKindName(c.held));
    if (c.setup == Setup::kReadOnlyDirectory && geteuid() == 0) {
      // root may write in any directory: nothing to refuse.
      continue;
    }
    testfiles::ScratchDirectory dir;
    if (std::string(c.from) == "--from=2.X")
      write2xInstallation(dir.path());
    else
      write3xInstallation(dir.path());
    const std::string path = std::string(c.file) == "." ? dir.path() : dir.file(c.file);
    switch (c.setup) {
      case Setup::kHold: ASSERT_TRUE(dir.exists(c.file)); break;
      case Setup::kFolder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
      case Setup::kNoPermission: ASSERT_EQ(::chmod(path.c_str(), 0), 0); break;
      case Setup::kReadOnly: ASSERT_EQ(::chmod(path.c_str(), 0444), 0); break;
      case Setup::kReadOnlyDirectory: ASSERT_EQ(::chmod(path.c_str(), 0555), 0); break;
    }
    const auto before = entries(dir.path());
    {
      std::unique_ptr<LockHolder> holder;
      if (c.setup == Setup::kHold) {
        holder = std::make_unique<LockHolder>(path, c.held);
        ASSERT_TRUE(holder->holding());
      }
      const std::string named =
          std::string(c.file) == "." ? "the directory " + dir.path() : std::string(c.file);
      const std::string words = named + c.words;

      const RunResult check = runHvconv(dir.path(), {c.from, "--check"});
      EXPECT_EQ(check.exitCode, 255) << check.out << check.err;
      EXPECT_NE(check.out.find("  not convertible: " + path + ": ERROR CODE:"), std::string::npos)
          << check.out << check.err;
      EXPECT_NE(check.out.find("    " + words), std::string::npos) << check.out << check.err;
      expectUnchanged(before, entries(dir.path()));

      const RunResult run = runHvconv(dir.path(), {c.from});
      EXPECT_EQ(run.exitCode, 255) << run.err;
      // The fatal report names the file, the plain words say what it is.
      EXPECT_NE(run.err.find(path + "\nERROR CODE:"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("\nhvconv: " + words), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
      expectUnchanged(before, entries(dir.path()));
      EXPECT_FALSE(dir.exists("HVCONV.JNL"));
    }
    if (c.setup == Setup::kReadOnlyDirectory) (void)::chmod(path.c_str(), 0755);
  }
}

// A directory that refuses names, as the probe finds it (root may make
// names in any directory, so the answer is given here): the check and the
// run name the directory and the permission it needs.
TEST(Probe, ADirectoryThatRefusesNamesIsNamedWithThePermissionItNeeds) {
  for (const char* from : {"--from=2.X", "--from=3.X"}) {
    SCOPED_TRACE(from);
    testfiles::ScratchDirectory dir;
    if (std::string(from) == "--from=2.X")
      write2xInstallation(dir.path());
    else
      write3xInstallation(dir.path());
    const auto before = entries(dir.path());
    const auto refusing = [](platform::FaultEnv& faults) {
      faults.filterProbes(
          [](const std::string&, platform::Probe* found) { found->directoryWritable = false; });
    };
    const std::string words =
        "the directory " + dir.path() + " does not let hvconv make, rename or erase files in it";
    const std::string wayOut = "(chmod u+wx " + dir.path() + ")";

    const RunResult check = runHvconv(dir.path(), {from, "--check"}, refusing);
    EXPECT_EQ(check.exitCode, 255) << check.out << check.err;
    EXPECT_NE(check.out.find("  not convertible: " + dir.path() + ": ERROR CODE:5 ACCESS DENIED"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("    " + words), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(wayOut), std::string::npos) << check.out;
    expectUnchanged(before, entries(dir.path()));

    const RunResult run = runHvconv(dir.path(), {from}, refusing);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    EXPECT_NE(run.err.find(dir.path() + "\nERROR CODE:5 ACCESS DENIED"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\nhvconv: " + words), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(wayOut), std::string::npos) << run.err;
    expectUnchanged(before, entries(dir.path()));
    EXPECT_FALSE(dir.exists("HVCONV.JNL"));
  }
}

}  // namespace
}  // namespace hv::fixtures
