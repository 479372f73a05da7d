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
  };
  const Case cases[] = {
      {"CEM1.DAT", LockKind::kFlockExclusive, write2xInstallation, "--from=2.X", &ref2},
      {"CEM1.DAT", LockKind::kRecordWrite, write2xInstallation, "--from=2.X", &ref2},
      {"REM1.K01", LockKind::kRecordWrite, write3xInstallation, "--from=3.X", &ref3},
      {"REM1.K01", LockKind::kFlockExclusive, write3xInstallation, "--from=3.X", &ref3},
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
      // The file is found in use before anything moves, with the sharing
      // violation: an old file, and a key file that key building would make.
      const std::string report =
          dir.file(c.file) + "\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :32 SHARING VIOLATION\n";
      EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
      // Then plain words: which file another program holds, and what to do.
      const std::string words = std::string("hvconv: ") + c.file +
                                " is in use by another program (here or on another computer that "
                                "shares the directory); nothing of its database was changed\n";
      EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
      // The held file: the same file, the same bytes.
      struct stat now {};
      EXPECT_TRUE(::stat(dir.file(c.file).c_str(), &now) == 0 && now.st_ino == was.st_ino)
          << "the held file was replaced";
      EXPECT_TRUE(testfiles::readFileBytes(dir.file(c.file)) == before.at(c.file));
      // Nothing of the installation's old data changed, no journal.
      {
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
