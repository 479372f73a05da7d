// Files that another program holds locked, with flock(2) or with an fcntl
// lock, while hvconv runs: such a file is in use.  An old data file in use
// stops the run with the fatal report (a sharing violation) before anything
// of its database moves; a key file in use stops it before the file is
// unlinked or truncated under its holder.  Once the other program lets go,
// a new run finishes the conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/platform/lock_holder.h"

namespace hv::fixtures {
namespace {

using testing_support::LockHolder;
using testing_support::LockKind;

bool oldData(const std::string& name) {
  const std::string ext = name.substr(name.rfind('.') + 1);
  return ext == "DAT" || ext == "MEM";
}

TEST(OtherLocks, AFileAnotherProgramHoldsStopsTheRunAndIsLeftAsItWas) {
  const Reference ref2 = reference(write2xInstallation, "--from=2.X");
  const Reference ref3 = reference(write3xInstallation, "--from=3.X");
  struct Case {
    const char* file;
    LockKind held;
    void (*write)(const std::string&);
    const char* from;
    const Reference* ref;
    // An old data file: its database must not have begun (no file of the
    // installation's old data changed, no journal).
    bool oldFile;
  };
  const Case cases[] = {
      {"CEM1.DAT", LockKind::kFlockExclusive, write2xInstallation, "--from=2.X", &ref2, true},
      {"CEM1.DAT", LockKind::kRecordWrite, write2xInstallation, "--from=2.X", &ref2, true},
      {"REM1.K01", LockKind::kRecordWrite, write3xInstallation, "--from=3.X", &ref3, false},
      {"REM1.K01", LockKind::kFlockExclusive, write3xInstallation, "--from=3.X", &ref3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " held with " + lockKindName(c.held));
    testfiles::ScratchDirectory dir;
    c.write(dir.path());
    const Files before = snapshot(dir.path());
    struct stat was {};
    ASSERT_EQ(::stat(dir.file(c.file).c_str(), &was), 0);
    {
      LockHolder holder(dir.file(c.file), c.held);
      ASSERT_TRUE(holder.holding());
      const RunResult r = runHvconv(dir.path(), {c.from});
      EXPECT_EQ(r.exitCode, 255) << r.err;
      // An old file is refused when it is opened, with the sharing
      // violation; a key file when key building makes it, with the report
      // of the key that could not be built.
      const std::string report =
          c.oldFile
              ? dir.file(c.file) + "\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :32 SHARING VIOLATION\n"
              : std::string("\nERROR IN BUILD\nERROR CODE:5 ACCESS DENIED\n");
      EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
      // Then plain words: which file another program holds, and what to do.
      const std::string words =
          c.oldFile ? std::string("hvconv: ") + c.file +
                          " is in use by another program (here or on another computer that "
                          "shares the directory); nothing of its database was changed\n"
                    : std::string(
                          "hvconv: a key file could not be made: another program may "
                          "hold it, or the directory refuses writing; the records are kept\n");
      EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
      // The held file: the same file, the same bytes.
      struct stat now {};
      EXPECT_TRUE(::stat(dir.file(c.file).c_str(), &now) == 0 && now.st_ino == was.st_ino)
          << "the held file was replaced";
      EXPECT_TRUE(testfiles::readFileBytes(dir.file(c.file)) == before.at(c.file));
      if (c.oldFile) {
        const Files after = snapshot(dir.path());
        for (const auto& [name, bytes] : before)
          if (oldData(name)) {
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes)
                << name << " is gone or differs";
          }
        EXPECT_FALSE(dir.exists("HVCONV.JNL"));
        EXPECT_FALSE(dir.exists("CEMTEMP.DAT"));
      }
    }
    const RunResult finished = runHvconv(dir.path(), {c.from});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    if (finished.exitCode == 0) expectSameFiles(result(dir.path()), c.ref->files);
  }
}

}  // namespace
}  // namespace hv::fixtures
