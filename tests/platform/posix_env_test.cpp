#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/background_close.h"
#include "platform/early_sync.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "tests/platform/lock_holder.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::platform {
namespace {

using testing_support::exitStatusOf;

class PosixEnvTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return dir_ + "/" + name; }
  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing_support::ScratchDir scratch_{"hvenv"};
  const std::string dir_ = scratch_.path();
};

// Each call, failing, records its own error number; the success before it
// left 0.  A missing directory on the path is 3, a missing file 2.
TEST_F(PosixEnvTest, EveryCallRecordsTheLastSystemError) {
  Env& e = posixEnv();
  writeFile("A.DAT", "abc");
  FileHandle good;
  ASSERT_EQ(e.open(path("A.DAT"), Access::ReadWrite, Sharing::Shared, &good), kNoError);
  const FileHandle bad = 999;
  char buf[4];
  size_t n = 0;
  uint64_t size = 0;
  bool ro = false;
  std::vector<std::string> names;
  FileHandle h;
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
  } cases[] = {
      {"open missing file",
       [&] { return e.open(path("NONE.DAT"), Access::ReadWrite, Sharing::Exclusive, &h); },
       kFileNotFound},
      {"open in missing directory",
       [&] { return e.open(path("NODIR/A.DAT"), Access::ReadOnly, Sharing::Shared, &h); },
       kPathNotFound},
      {"open through a file",
       [&] { return e.open(path("A.DAT/B.DAT"), Access::ReadOnly, Sharing::Shared, &h); },
       kPathNotFound},
      {"open a directory", [&] { return e.open(dir_, Access::ReadOnly, Sharing::Shared, &h); },
       kNotRegularFile},
      {"create in missing directory", [&] { return e.create(path("NODIR/A.DAT"), &h); },
       kPathNotFound},
      {"read bad handle", [&] { return e.read(bad, 0, buf, 4, &n); }, kInvalidHandle},
      {"write bad handle", [&] { return e.write(bad, 0, buf, 4, &n); }, kInvalidHandle},
      {"size bad handle", [&] { return e.size(bad, &size); }, kInvalidHandle},
      {"truncate bad handle", [&] { return e.truncate(bad, 0); }, kInvalidHandle},
      {"commit bad handle", [&] { return e.commit(bad); }, kInvalidHandle},
      {"close bad handle", [&] { return e.close(bad); }, kInvalidHandle},
      {"remove missing file", [&] { return e.remove(path("NONE.DAT")); }, kFileNotFound},
      {"remove a directory", [&] { return e.remove(dir_); }, kAccessDenied},
      {"rename missing file", [&] { return e.rename(path("NONE.DAT"), path("B.DAT")); },
       kFileNotFound},
      {"rename into missing directory",
       [&] { return e.rename(path("A.DAT"), path("NODIR/B.DAT")); }, kPathNotFound},
      {"rename over an existing file", [&] { return e.rename(path("A.DAT"), path("A.DAT")); },
       kAccessDenied},
      {"read-only attribute of missing file", [&] { return e.getReadOnly(path("NONE.DAT"), &ro); },
       kFileNotFound},
      {"set read-only of missing file", [&] { return e.setReadOnly(path("NONE.DAT"), true); },
       kFileNotFound},
      {"list missing directory", [&] { return e.listDirectory(path("NODIR"), &names); },
       kPathNotFound},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(e.size(good, &size), kNoError);
    ASSERT_EQ(lastSystemError(), kNoError) << c.what;
    EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(lastSystemError(), c.expected) << c.what;
    EXPECT_EQ(lastExtendedError(), 0) << c.what;
  }
  // The questions leave the last error alone.
  EXPECT_FALSE(e.exists(path("NONE.DAT")));
  EXPECT_FALSE(e.isDirectory(path("NONE.DAT")));
  e.currentDirectory();
  e.localTime();
  EXPECT_EQ(lastSystemError(), kPathNotFound);
  (void)e.close(good);
}

TEST_F(PosixEnvTest, SuccessfulCallsReadAndWriteAtOffsets) {
  Env& e = posixEnv();
  FileHandle h;
  ASSERT_EQ(e.create(path("B.DAT"), &h), kNoError);
  size_t n = 0;
  ASSERT_EQ(e.write(h, 4, "WXYZ", 4, &n), kNoError);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(e.write(h, 0, "abcd", 4, &n), kNoError);
  char buf[16] = {};
  ASSERT_EQ(e.read(h, 2, buf, 16, &n), kNoError);
  EXPECT_EQ(n, 6u);  // short at the end of the file, not an error
  EXPECT_EQ(std::string(buf, n), "cdWXYZ");
  ASSERT_EQ(e.truncate(h, 3), kNoError);
  uint64_t size = 0;
  ASSERT_EQ(e.size(h, &size), kNoError);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(e.commit(h), kNoError);
  EXPECT_EQ(e.close(h), kNoError);
  EXPECT_EQ(readFile("B.DAT"), "abc");

  ASSERT_EQ(e.rename(path("B.DAT"), path("C.DAT")), kNoError);
  EXPECT_FALSE(e.exists(path("B.DAT")));
  EXPECT_TRUE(e.exists(path("C.DAT")));
  EXPECT_TRUE(e.isDirectory(dir_));
  EXPECT_FALSE(e.isDirectory(path("C.DAT")));
  std::vector<std::string> names;
  ASSERT_EQ(e.listDirectory(dir_, &names), kNoError);
  EXPECT_EQ(names, std::vector<std::string>{"C.DAT"});

  // Creating a file that exists empties it; one that is empty stays empty.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(e.create(path("C.DAT"), &h), kNoError);
    ASSERT_EQ(e.size(h, &size), kNoError);
    EXPECT_EQ(size, 0u) << "round " << round;
    EXPECT_EQ(e.close(h), kNoError);
    EXPECT_EQ(readFile("C.DAT"), "");
  }
  EXPECT_EQ(e.remove(path("C.DAT")), kNoError);
  EXPECT_FALSE(e.exists(path("C.DAT")));
}

// The read-only attribute refuses writing, truncating and deleting for
// every user, root included, and leaves the file as it was.
TEST_F(PosixEnvTest, ReadOnlyAttributeRefusesEveryChange) {
  Env& e = posixEnv();
  writeFile("R.DAT", "keep me");
  bool ro = true;
  ASSERT_EQ(e.getReadOnly(path("R.DAT"), &ro), kNoError);
  EXPECT_FALSE(ro);
  ASSERT_EQ(e.setReadOnly(path("R.DAT"), true), kNoError);
  ASSERT_EQ(e.getReadOnly(path("R.DAT"), &ro), kNoError);
  EXPECT_TRUE(ro);

  FileHandle h;
  EXPECT_EQ(e.open(path("R.DAT"), Access::ReadWrite, Sharing::Exclusive, &h), kAccessDenied);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(e.create(path("R.DAT"), &h), kAccessDenied);
  EXPECT_EQ(e.remove(path("R.DAT")), kAccessDenied);
  EXPECT_EQ(lastSystemError(), kAccessDenied);
  EXPECT_EQ(readFile("R.DAT"), "keep me");
  // Reading is allowed, and renaming (the older system allowed it too).
  ASSERT_EQ(e.open(path("R.DAT"), Access::ReadOnly, Sharing::Exclusive, &h), kNoError);
  (void)e.close(h);
  ASSERT_EQ(e.rename(path("R.DAT"), path("S.DAT")), kNoError);

  ASSERT_EQ(e.setReadOnly(path("S.DAT"), false), kNoError);
  ASSERT_EQ(e.getReadOnly(path("S.DAT"), &ro), kNoError);
  EXPECT_FALSE(ro);
  ASSERT_EQ(e.open(path("S.DAT"), Access::ReadWrite, Sharing::Exclusive, &h), kNoError);
  (void)e.close(h);
  EXPECT_EQ(e.remove(path("S.DAT")), kNoError);
}

// Who holds the file and who comes second: exclusive opening refuses a
// second writer (and a reader of a file being written) with 5 and the
// extended error 32; a refused create leaves the file untouched.
TEST_F(PosixEnvTest, LockConflictIsAccessDeniedWithSharingViolation) {
  Env& e = posixEnv();
  enum How { kCreate, kWriteExclusive, kReadExclusive, kWriteShared };
  auto take = [&](How how, FileHandle* h) {
    switch (how) {
      case kCreate: return e.create(path("L.DAT"), h);
      case kWriteExclusive: return e.open(path("L.DAT"), Access::ReadWrite, Sharing::Exclusive, h);
      case kReadExclusive: return e.open(path("L.DAT"), Access::ReadOnly, Sharing::Exclusive, h);
      case kWriteShared: return e.open(path("L.DAT"), Access::ReadWrite, Sharing::Shared, h);
    }
    return -1;
  };
  struct Case {
    How first, second;
    bool refused;
  } cases[] = {
      {kCreate, kWriteExclusive, true},
      {kCreate, kReadExclusive, true},
      {kCreate, kCreate, true},
      {kWriteExclusive, kWriteExclusive, true},
      {kWriteExclusive, kCreate, true},
      {kReadExclusive, kWriteExclusive, true},
      {kReadExclusive, kReadExclusive, false},
      {kWriteShared, kWriteExclusive, false},
      {kCreate, kWriteShared, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    writeFile("L.DAT", "content");
    FileHandle a, b;
    ASSERT_EQ(take(c.first, &a), kNoError);
    int rc = take(c.second, &b);
    if (c.refused) {
      EXPECT_EQ(rc, kAccessDenied);
      EXPECT_EQ(lastSystemError(), kAccessDenied);
      EXPECT_EQ(lastExtendedError(), kSharingViolation);
      EXPECT_EQ(b, kNoHandle);
    } else {
      EXPECT_EQ(rc, kNoError);
      EXPECT_EQ(lastExtendedError(), 0);
      (void)e.close(b);
    }
    (void)e.close(a);
    if (c.refused) {
      // The holder gone, the same request succeeds.
      ASSERT_EQ(take(c.second, &b), kNoError);
      (void)e.close(b);
    }
  }
  // A refused create truncated nothing.
  writeFile("L.DAT", "content");
  FileHandle a, b;
  ASSERT_EQ(take(kWriteExclusive, &a), kNoError);
  EXPECT_EQ(e.create(path("L.DAT"), &b), kAccessDenied);
  (void)e.close(a);
  EXPECT_EQ(readFile("L.DAT"), "content");
}

// What lies outside the directory: each file's bytes and permission bits.
std::map<std::string, std::pair<std::string, unsigned>> outsideFiles(const std::string& dir) {
  std::map<std::string, std::pair<std::string, unsigned>> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().filename().string()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                         static_cast<unsigned>(st.st_mode & 07777)};
  }
  return out;
}

// A link in the directory to a file outside it: creating replaces the link
// with a regular file, opening for writing refuses it as it refuses a
// read-only file (so OPEN falls back to reading), reading goes through it,
// removing takes only the link; the file outside never changes.
TEST_F(PosixEnvTest, NothingIsWrittenThroughALink) {
  Env& e = posixEnv();
  const testing_support::ScratchDir outsideDir("hvoutside");
  const std::string outside = outsideDir.path();
  enum class After { kLink, kRegular, kGone };
  struct Case {
    const char* what;
    bool targetExists;
    std::function<int(const std::string& link)> call;
    int expected;
    After after;
  } cases[] = {
      {"create", true,
       [&](const std::string& link) {
         FileHandle h;
         const int rc = e.create(link, &h);
         size_t n = 0;
         if (rc == 0) (void)e.write(h, 0, "new", 3, &n);
         if (rc == 0) (void)e.close(h);
         return rc;
       },
       kNoError, After::kRegular},
      {"create over a link to a missing file", false,
       [&](const std::string& link) {
         FileHandle h;
         const int rc = e.create(link, &h);
         size_t n = 0;
         if (rc == 0) (void)e.write(h, 0, "new", 3, &n);
         if (rc == 0) (void)e.close(h);
         return rc;
       },
       kNoError, After::kRegular},
      {"open for writing, exclusively", true,
       [&](const std::string& link) {
         FileHandle h;
         return e.open(link, Access::ReadWrite, Sharing::Exclusive, &h);
       },
       kAccessDenied, After::kLink},
      {"open for writing, shared (as the dump file is appended)", true,
       [&](const std::string& link) {
         FileHandle h;
         return e.open(link, Access::ReadWrite, Sharing::Shared, &h);
       },
       kAccessDenied, After::kLink},
      {"open for reading", true,
       [&](const std::string& link) {
         FileHandle h;
         int rc = e.open(link, Access::ReadOnly, Sharing::Exclusive, &h);
         if (rc != 0) return rc;
         char buf[32] = {};
         size_t n = 0;
         rc = e.read(h, 0, buf, sizeof buf, &n);
         (void)e.close(h);
         return rc == 0 && std::string(buf, n) == "outside bytes" ? 0 : 99;
       },
       kNoError, After::kLink},
      {"set the read-only attribute", true,
       [&](const std::string& link) { return e.setReadOnly(link, true); }, kAccessDenied,
       After::kLink},
      {"remove", true, [&](const std::string& link) { return e.remove(link); }, kNoError,
       After::kGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("L.DAT"));
    for (const auto& f : std::filesystem::directory_iterator(outside)) std::filesystem::remove(f);
    { std::ofstream(outside + "/TARGET", std::ios::binary) << "outside bytes"; }
    ::chmod((outside + "/TARGET").c_str(), 0664);
    const std::string target = outside + (c.targetExists ? "/TARGET" : "/MISSING");
    ASSERT_EQ(::symlink(target.c_str(), path("L.DAT").c_str()), 0);
    const auto before = outsideFiles(outside);

    EXPECT_EQ(c.call(path("L.DAT")), c.expected);
    EXPECT_EQ(lastSystemError(), c.expected);
    EXPECT_EQ(lastExtendedError(), 0);
    EXPECT_EQ(outsideFiles(outside), before);
    struct stat st {};
    const bool present = ::lstat(path("L.DAT").c_str(), &st) == 0;
    switch (c.after) {
      case After::kLink: EXPECT_TRUE(present && S_ISLNK(st.st_mode)); break;
      case After::kRegular:
        EXPECT_TRUE(present && S_ISREG(st.st_mode));
        EXPECT_EQ(readFile("L.DAT"), "new");
        break;
      case After::kGone: EXPECT_FALSE(present); break;
    }
  }
}

// Another program that holds the file with either kind of lock (flock, or
// fcntl) has it in use: exclusive opening, creating and removing are refused
// with 5 and the extended error 32, and the file keeps its bytes and its
// inode; once the other program lets go, the same call succeeds.  A program
// that has the file open without a lock is no obstacle; nor does a shared
// opening take any lock.
TEST_F(PosixEnvTest, AFileAnotherProgramHoldsLockedIsInUse) {
  using testing_support::LockHolder;
  using testing_support::LockKind;
  Env& e = posixEnv();
  enum Call { kWriteExclusive, kReadExclusive, kCreate, kRemove, kWriteShared, kCallCount };
  const char* const callNames[] = {"open for writing", "open for reading", "create", "remove",
                                   "shared open for writing"};
  auto make = [&](Call call) {
    FileHandle h = kNoHandle;
    int rc = 0;
    switch (call) {
      case kWriteExclusive:
        rc = e.open(path("H.DAT"), Access::ReadWrite, Sharing::Exclusive, &h);
        break;
      case kReadExclusive:
        rc = e.open(path("H.DAT"), Access::ReadOnly, Sharing::Exclusive, &h);
        break;
      case kCreate: rc = e.create(path("H.DAT"), &h); break;
      case kRemove: rc = e.remove(path("H.DAT")); break;
      case kWriteShared: rc = e.open(path("H.DAT"), Access::ReadWrite, Sharing::Shared, &h); break;
      case kCallCount: break;
    }
    if (h != kNoHandle) (void)e.close(h);
    return rc;
  };
  struct Case {
    LockKind held;
    std::vector<Call> refused;
  } cases[] = {
      {LockKind::kOpenOnly, {}},
      {LockKind::kFlockExclusive, {kWriteExclusive, kReadExclusive, kCreate, kRemove}},
      {LockKind::kFlockShared, {kWriteExclusive, kCreate, kRemove}},
      {LockKind::kRecordWrite, {kWriteExclusive, kReadExclusive, kCreate, kRemove}},
      {LockKind::kRecordRead, {kWriteExclusive, kCreate, kRemove}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < kCallCount; ++i) {
      const Call call = static_cast<Call>(i);
      SCOPED_TRACE(std::string(lockKindName(c.held)) + ", then " + callNames[i]);
      writeFile("H.DAT", "held content");
      struct stat was {};
      ASSERT_EQ(::stat(path("H.DAT").c_str(), &was), 0);
      LockHolder holder(path("H.DAT"), c.held);
      ASSERT_TRUE(holder.holding());
      const bool refused = std::find(c.refused.begin(), c.refused.end(), call) != c.refused.end();
      const int rc = make(call);
      if (!refused) {
        EXPECT_EQ(rc, kNoError);
        continue;
      }
      EXPECT_EQ(rc, kAccessDenied);
      EXPECT_EQ(lastExtendedError(), kSharingViolation);
      struct stat now {};
      EXPECT_TRUE(::stat(path("H.DAT").c_str(), &now) == 0 && now.st_ino == was.st_ino)
          << "the held file was replaced";
      EXPECT_EQ(readFile("H.DAT"), "held content");
      holder.release();
      EXPECT_EQ(make(call), kNoError);
    }
  }
}

// The probe tells whether another program holds a lock of either kind,
// without waiting and without taking or leaving one; this program's own
// locks do not count, and are still held after it.
TEST_F(PosixEnvTest, TheProbeFindsAnotherProgramsLocksAndChangesNothing) {
  using testing_support::LockHolder;
  using testing_support::LockKind;
  Env& e = posixEnv();
  writeFile("H.DAT", "held content");
  enum class Own { kNone, kReading, kWriting };
  struct Case {
    LockKind held;
    Own own;
    bool inUse;
  } cases[] = {
      {LockKind::kOpenOnly, Own::kNone, false},      {LockKind::kFlockShared, Own::kNone, true},
      {LockKind::kFlockExclusive, Own::kNone, true}, {LockKind::kRecordRead, Own::kNone, true},
      {LockKind::kRecordWrite, Own::kNone, true},    {LockKind::kOpenOnly, Own::kReading, false},
      {LockKind::kOpenOnly, Own::kWriting, false},   {LockKind::kFlockShared, Own::kReading, true},
      {LockKind::kRecordRead, Own::kReading, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(lockKindName(c.held)) + ", own locks " +
                 std::to_string(static_cast<int>(c.own)));
    FileHandle own = kNoHandle;
    if (c.own != Own::kNone) {
      ASSERT_EQ(e.open(path("H.DAT"), c.own == Own::kWriting ? Access::ReadWrite : Access::ReadOnly,
                       Sharing::Exclusive, &own),
                kNoError);
    }
    {
      LockHolder holder(path("H.DAT"), c.held);
      ASSERT_TRUE(holder.holding());
      recordSystemError(kFileNotFound);
      const Probe p = e.probe(path("H.DAT"));
      EXPECT_TRUE(p.present && p.regular && !p.readOnly && p.directoryWritable);
      EXPECT_EQ(p.inUse, c.inUse);
      EXPECT_EQ(lastSystemError(), kFileNotFound) << "the probe changed the last system error";
      EXPECT_EQ(e.probe(path("H.DAT")).inUse, c.inUse) << "a second look answers otherwise";
    }
    // Nothing of the probe's is left behind, and this program's own locks
    // are still there: another writer is refused while they are held.
    {
      LockHolder writer(path("H.DAT"), LockKind::kFlockExclusive);
      EXPECT_EQ(writer.holding(), c.own == Own::kNone);
    }
    {
      LockHolder writer(path("H.DAT"), LockKind::kRecordWrite);
      EXPECT_EQ(writer.holding(), c.own == Own::kNone);
    }
    if (own != kNoHandle) (void)e.close(own);
    EXPECT_FALSE(e.probe(path("H.DAT")).inUse);
    EXPECT_EQ(readFile("H.DAT"), "held content");
  }
  // An open-file-description read lock, as the tools take for reading, on
  // a handle that is not the Env's.
  const int reader = ::open(path("H.DAT").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &fl), 0);
  EXPECT_TRUE(e.probe(path("H.DAT")).inUse);
  ::close(reader);
  EXPECT_FALSE(e.probe(path("H.DAT")).inUse);
}

// What stands under a name, and whether it may be changed.
TEST_F(PosixEnvTest, TheProbeTellsWhatStandsUnderANameAndWhetherItMayBeChanged) {
  Env& e = posixEnv();
  writeFile("FILE.DAT", "x");
  writeFile("NONE.DAT", "x");
  writeFile("RO.DAT", "x");
  ASSERT_EQ(::chmod(path("NONE.DAT").c_str(), 0), 0);
  ASSERT_EQ(::chmod(path("RO.DAT").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(path("DIR.DAT").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("FILE.DAT", path("LINK.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("GONE.DAT", path("DANGLING.DAT").c_str()), 0);
  struct Case {
    const char* name;
    bool present, regular, readOnly;
  } cases[] = {
      {"FILE.DAT", true, true, false},      {"NONE.DAT", true, true, true},
      {"RO.DAT", true, true, true},         {"DIR.DAT", true, false, false},
      {"FIFO.DAT", true, false, false},     {"LINK.DAT", true, true, false},
      {"DANGLING.DAT", true, false, false}, {"MISSING.DAT", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Probe p = e.probe(path(c.name));
    EXPECT_EQ(p.present, c.present);
    EXPECT_EQ(p.regular, c.regular);
    EXPECT_EQ(p.readOnly, c.readOnly);
    EXPECT_FALSE(p.inUse);
    EXPECT_TRUE(p.directoryWritable);
  }
  // A directory that refuses names to be made in it; root may make them
  // in any directory.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const bool refused = !e.probe(path("FILE.DAT")).directoryWritable;
  EXPECT_EQ(refused, geteuid() != 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_TRUE(e.probe(path("FILE.DAT")).directoryWritable);
}

// The handles of this process open just now.
size_t openHandles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Handles of this process on removed files.
size_t removedFilesHeld() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0) ++n;
  }
  return n;
}

// A removed file's space is given back behind the removal: the name is gone
// at once, and once the releases are waited for no handle of the file is
// left.  A removal refused keeps nothing open.
TEST_F(PosixEnvTest, ARemovedFileIsLetGoOfBehindTheRemoval) {
  Env& e = posixEnv();
  const size_t before = openHandles();
  const size_t heldBefore = removedFilesHeld();
  // Large enough that giving its pages back takes the background a while.
  const std::vector<char> piece(1u << 20, 'x');
  for (const char* name : {"G1.DAT", "G2.DAT"}) {
    FileHandle h = kNoHandle;
    ASSERT_EQ(e.create(path(name), &h), kNoError);
    e.markScratch(h);  // no early write-back, whose handles would be counted too
    for (size_t at = 0; at < (96u << 20); at += piece.size()) {
      size_t n = 0;
      ASSERT_EQ(e.write(h, at, piece.data(), piece.size(), &n), kNoError);
    }
    ASSERT_EQ(e.close(h), kNoError);
  }
  ASSERT_EQ(e.remove(path("G1.DAT")), kNoError);
  ASSERT_EQ(e.remove(path("G2.DAT")), kNoError);
  EXPECT_FALSE(e.exists(path("G1.DAT")));
  EXPECT_FALSE(e.exists(path("G2.DAT")));
  waitForHandlesClosingBehind();
  EXPECT_EQ(handlesClosingBehind(), 0u);
  EXPECT_EQ(removedFilesHeld(), heldBefore);
  EXPECT_EQ(openHandles(), before);

  // A file that another opener holds is not removed, and its probe is closed.
  writeFile("H.DAT", "held");
  testing_support::LockHolder holder(path("H.DAT"), testing_support::LockKind::kFlockExclusive);
  ASSERT_TRUE(holder.holding());
  const size_t holding = openHandles();
  EXPECT_NE(e.remove(path("H.DAT")), kNoError);
  EXPECT_TRUE(e.exists(path("H.DAT")));
  EXPECT_EQ(openHandles(), holding);
}

// On a disk that is full but for the space of a file just removed, a write
// that needs that space gets it although the removed file's handle is still
// waiting to be closed behind the removal.  Run in a child with a small
// file system of its own (a tmpfs mounted in a mount namespace of its own);
// skipped where mounting is not permitted.
TEST_F(PosixEnvTest, TheSpaceOfARemovedFileIsThereForTheNextWrite) {
  const std::string small = path("SMALL");
  const std::string slow = path("SLOW.DAT");
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  const int status = exitStatusOf([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0) return 77;
    Env& e = posixEnv();
    const std::vector<char> piece(1u << 20, 'x');
    auto fill = [&](FileHandle h, size_t megabytes) {
      for (size_t i = 0; i < megabytes; ++i) {
        size_t n = 0;
        if (e.write(h, i << 20, piece.data(), piece.size(), &n) != kNoError || n != piece.size())
          return false;
      }
      return true;
    };
    // The background is kept busy making a large file of the real disk
    // durable, so that the removal below is still waiting when the write
    // comes.
    FileHandle busy = kNoHandle;
    if (e.create(slow, &busy) != kNoError || !fill(busy, 64)) return 2;
    const int second = ::dup(busy);
    if (second < 0 || !closeInBackground(second, true)) return 3;
    FileHandle h = kNoHandle;
    if (e.create(small + "/OLD.DAT", &h) != kNoError || !fill(h, 6) || e.close(h) != kNoError)
      return 4;
    if (e.remove(small + "/OLD.DAT") != kNoError) return 5;
    if (e.create(small + "/NEW.DAT", &h) != kNoError) return 6;
    if (!fill(h, 6)) return 7;  // the space of OLD.DAT, waited for
    if (e.commit(h) != kNoError || e.close(h) != kNoError) return 8;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(status, 0);
}

// A large file is written back while it is written; a scratch file is not.
// The background work leaves no handle open behind it and takes none of the
// file's locks away, and a child process made meanwhile (the checks and the
// tests fork) writes large files of its own without waiting on it.
TEST_F(PosixEnvTest, LargeFilesAreWrittenBackEarlyWithoutLosingHandlesOrLocks) {
  Env& e = posixEnv();
  const size_t before = openHandles();
  const std::vector<char> piece(1u << 20, 'x');
  auto fill = [&](FileHandle h, size_t bytes) {
    for (size_t at = 0; at < bytes; at += piece.size()) {
      size_t n = 0;
      ASSERT_EQ(e.write(h, at, piece.data(), piece.size(), &n), kNoError);
      ASSERT_EQ(n, piece.size());
    }
  };
  FileHandle scratch = kNoHandle, kept = kNoHandle;
  ASSERT_EQ(e.create(path("W.KTP"), &scratch), kNoError);
  e.markScratch(scratch);
  const size_t started = earlySyncsStarted();
  fill(scratch, 3 * kEarlySyncEvery);
  EXPECT_EQ(earlySyncsStarted(), started) << "a scratch file was written back";
  ASSERT_EQ(e.create(path("K.DAT"), &kept), kNoError);
  fill(kept, 3 * kEarlySyncEvery);
  EXPECT_GT(earlySyncsStarted(), started);

  // The background's own openings are closed once it is done.
  for (int i = 0; i < 1000 && openHandles() > before + 2; ++i) usleep(10000);
  EXPECT_EQ(openHandles(), before + 2);
  // The file stays locked against another program.
  EXPECT_EQ(exitStatusOf([&] {
              FileHandle other = kNoHandle;
              return e.open(path("K.DAT"), Access::ReadWrite, Sharing::Exclusive, &other) ==
                             kAccessDenied
                         ? 0
                         : 1;
            }),
            0);
  // Children write large files of their own and end, one after another,
  // each made while the background waits for work.
  for (int child = 0; child < 6; ++child) {
    SCOPED_TRACE(child);
    EXPECT_EQ(exitStatusOf([&] {
                alarm(20);
                FileHandle own = kNoHandle;
                if (e.create(path("C.DAT"), &own) != kNoError) return 1;
                for (size_t at = 0; at < kEarlySyncEvery + piece.size(); at += piece.size()) {
                  size_t n = 0;
                  if (e.write(own, at, piece.data(), piece.size(), &n) != kNoError) return 1;
                }
                return e.commit(own) == kNoError && e.close(own) == kNoError ? 0 : 1;
              }),
              0);
  }
  EXPECT_EQ(e.commit(kept), kNoError);
  EXPECT_EQ(e.close(kept), kNoError);
  EXPECT_EQ(e.close(scratch), kNoError);
  EXPECT_EQ(std::filesystem::file_size(path("K.DAT")), 3 * kEarlySyncEvery);
}

// A write past the process's file-size limit is cut short and recorded as
// a full disk is, instead of ending the process.
TEST_F(PosixEnvTest, AFileAtTheSizeLimitIsAShortWriteAsOnAFullDisk) {
  const std::string file = path("BIG.DAT");
  EXPECT_EQ(exitStatusOf([file] {
              ignoreWriteSignals();
              struct rlimit lim = {100, 100};
              if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
              Env& e = posixEnv();
              FileHandle h;
              if (e.create(file, &h) != kNoError) return 11;
              const std::string bytes(300, 'x');
              size_t n = 0;
              if (e.write(h, 0, bytes.data(), bytes.size(), &n) != kNoError) return 12;
              if (n != 100 || lastSystemError() != kDiskFull) return 13;
              if (e.write(h, 100, bytes.data(), 1, &n) != kNoError) return 14;
              if (n != 0 || lastSystemError() != kDiskFull) return 15;
              return 0;
            }),
            0);
}

// Only a regular file is opened.  A FIFO (whose opening would wait for a
// writer), a socket, a device and a folder are refused at once with 12, by
// reading, writing and create alike, and stay what they were; reading goes
// through a link to what it leads to.  A regular file is handed over in
// the blocking mode its reads and writes expect.  The calls are made in a
// child that an alarm ends, so that an opening that waits fails the test
// instead of holding it.
TEST_F(PosixEnvTest, OnlyRegularFilesAreOpenedAndNothingElseIsWaitedFor) {
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("FOLDER.DAT").c_str(), 0755), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("SOCKET.DAT");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink(path("FIFO.DAT"), path("TOFIFO.DAT"));
  writeFile("PLAIN.DAT", "plain");

  struct Entry {
    const char* what;
    std::string path;
    mode_t type;
  };
  const Entry entries[] = {{"a FIFO", path("FIFO.DAT"), S_IFIFO},
                           {"a socket", socketPath, S_IFSOCK},
                           {"a device", "/dev/null", S_IFCHR},
                           {"a folder", path("FOLDER.DAT"), S_IFDIR}};
  const testing_support::Child child = testing_support::runChild(dir_, [&] {
    alarm(10);
    Env& e = posixEnv();
    std::string wrong;
    // Each call is made with a handle that is not kNoHandle, which a
    // refusal must reset.
    auto expectRefused = [&](const std::string& what, const std::function<int(FileHandle*)>& call) {
      FileHandle h = 77;
      const int rc = call(&h);
      if (rc != kNotRegularFile || lastSystemError() != kNotRegularFile || h != kNoHandle)
        wrong += what + ": " + std::to_string(rc) + "\n";
    };
    for (const Entry& entry : entries) {
      const std::string what = entry.what;
      expectRefused(what + " read", [&](FileHandle* h) {
        return e.open(entry.path, Access::ReadOnly, Sharing::Shared, h);
      });
      expectRefused(what + " read exclusively", [&](FileHandle* h) {
        return e.open(entry.path, Access::ReadOnly, Sharing::Exclusive, h);
      });
      expectRefused(what + " written", [&](FileHandle* h) {
        return e.open(entry.path, Access::ReadWrite, Sharing::Exclusive, h);
      });
      expectRefused(what + " created", [&](FileHandle* h) { return e.create(entry.path, h); });
    }
    expectRefused("a link to a FIFO read", [&](FileHandle* h) {
      return e.open(path("TOFIFO.DAT"), Access::ReadOnly, Sharing::Shared, h);
    });
    // A regular file, opened and created, blocks as ever.
    for (const bool created : {false, true}) {
      FileHandle f = kNoHandle;
      const int rc = created ? e.create(path("NEW.DAT"), &f)
                             : e.open(path("PLAIN.DAT"), Access::ReadWrite, Sharing::Exclusive, &f);
      if (rc != kNoError || (::fcntl(f, F_GETFL) & O_NONBLOCK) != 0)
        wrong += std::string(created ? "created" : "opened") +
                 " regular file: " + std::to_string(rc) + "\n";
      if (f != kNoHandle) (void)e.close(f);
    }
    if (::write(1, wrong.data(), wrong.size()) < 0) _exit(9);
  });
  ::close(sock);
  EXPECT_EQ(child.status, 0) << "an opening waited (ended by the alarm: 128 + " << SIGALRM << ")";
  EXPECT_EQ(child.out, "");
  for (const Entry& entry : entries) {
    struct stat st;
    ASSERT_EQ(::lstat(entry.path.c_str(), &st), 0) << entry.what;
    EXPECT_EQ(st.st_mode & S_IFMT, entry.type) << entry.what << " was replaced";
  }
  EXPECT_EQ(readFile("PLAIN.DAT"), "plain");
}

// A file system without the rename that refuses to replace and without
// hard links: each call answers as the system would, and counts.
struct LackingCalls {
  int renameError = 0;
  int linkError = 0;
  int chmodError = 0;
  int renames = 0, links = 0, chmods = 0;

  FileSystemCalls calls() {
    FileSystemCalls c;
    if (renameError != 0)
      c.renameNoReplace = [this](const char*, const char*) {
        ++renames;
        errno = renameError;
        return -1;
      };
    if (linkError != 0)
      c.link = [this](const char*, const char*) {
        ++links;
        errno = linkError;
        return -1;
      };
    if (chmodError != 0)
      c.chmod = [this](const char*, unsigned) {
        ++chmods;
        errno = chmodError;
        return -1;
      };
    return c;
  }
};

// Where neither the rename that refuses to replace nor a hard link is to be
// had, a file is renamed to a free name all the same; a name that is taken
// (by a file, or by a link that leads nowhere) is refused with 5 as ever and
// keeps what it holds, and a missing file or folder is said as ever.
TEST_F(PosixEnvTest, WithoutHardLinksARenameStillNeverReplacesAFile) {
  const struct {
    const char* what;
    int renameError;
    int linkError;
  } cases[] = {{"no rename flag (EINVAL), no links (EPERM)", EINVAL, EPERM},
               {"no renameat2 (ENOSYS), links unsupported (EOPNOTSUPP)", ENOSYS, EOPNOTSUPP},
               {"rename flag unsupported (EOPNOTSUPP), no link call (ENOSYS)", EOPNOTSUPP, ENOSYS},
               {"both refused as invalid (EINVAL)", EINVAL, EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LackingCalls lacking;
    lacking.renameError = c.renameError;
    lacking.linkError = c.linkError;
    const std::unique_ptr<Env> e = posixEnvWith(lacking.calls());
    writeFile("A.DAT", "first");
    writeFile("C.DAT", "second");
    std::filesystem::create_symlink("NOWHERE.DAT", path("D.DAT"));

    ASSERT_EQ(e->rename(path("A.DAT"), path("B.DAT")), kNoError);
    EXPECT_EQ(lastSystemError(), kNoError);
    EXPECT_FALSE(std::filesystem::exists(path("A.DAT")));
    EXPECT_EQ(readFile("B.DAT"), "first");
    EXPECT_EQ(lacking.renames, 1);
    EXPECT_EQ(lacking.links, 1);

    EXPECT_EQ(e->rename(path("C.DAT"), path("B.DAT")), kAccessDenied);
    EXPECT_EQ(lastSystemError(), kAccessDenied);
    EXPECT_EQ(readFile("B.DAT"), "first");
    EXPECT_EQ(readFile("C.DAT"), "second");
    EXPECT_EQ(e->rename(path("C.DAT"), path("D.DAT")), kAccessDenied);
    EXPECT_TRUE(std::filesystem::is_symlink(path("D.DAT")));
    EXPECT_EQ(readFile("C.DAT"), "second");

    EXPECT_EQ(e->rename(path("NONE.DAT"), path("E.DAT")), kFileNotFound);
    EXPECT_EQ(e->rename(path("C.DAT"), path("NODIR/E.DAT")), kPathNotFound);
    EXPECT_EQ(readFile("C.DAT"), "second");
    for (const char* name : {"B.DAT", "C.DAT", "D.DAT"}) std::filesystem::remove(path(name));
  }
}

// A refusal of the rename or the link that is not for want of the call is
// this rename's own failure: it is reported and nothing moves.
TEST_F(PosixEnvTest, ARefusalOfTheRenameItselfIsReportedAndNothingMoves) {
  const struct {
    const char* what;
    int renameError;
    int linkError;
    int expected;
    int links;  // link calls made
  } cases[] = {{"rename refused (EACCES)", EACCES, 0, kAccessDenied, 0},
               {"rename across devices (EXDEV)", EXDEV, 0, kNotSameDevice, 0},
               {"link refused (EACCES)", EINVAL, EACCES, kAccessDenied, 1},
               {"link finds the name taken (EEXIST)", EINVAL, EEXIST, kAccessDenied, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LackingCalls lacking;
    lacking.renameError = c.renameError;
    lacking.linkError = c.linkError;
    if (c.linkError == 0) lacking.linkError = EPERM;  // never asked
    const std::unique_ptr<Env> e = posixEnvWith(lacking.calls());
    writeFile("A.DAT", "kept");
    EXPECT_EQ(e->rename(path("A.DAT"), path("B.DAT")), c.expected);
    EXPECT_EQ(lastSystemError(), c.expected);
    EXPECT_EQ(lacking.links, c.links);
    EXPECT_EQ(readFile("A.DAT"), "kept");
    EXPECT_FALSE(std::filesystem::exists(path("B.DAT")));
  }
}

// A file system that keeps no attribute refuses setReadOnly with the
// system's word for it and leaves the file as it was, writable.
TEST_F(PosixEnvTest, AFileSystemWithoutChmodRefusesTheAttributeAndLeavesTheFile) {
  const struct {
    int err;
    int expected;
  } cases[] = {{ENOSYS, kInvalidFunction}, {EOPNOTSUPP, kInvalidFunction}, {EPERM, kAccessDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    LackingCalls lacking;
    lacking.chmodError = c.err;
    const std::unique_ptr<Env> e = posixEnvWith(lacking.calls());
    writeFile("R.DAT", "unchanged");
    EXPECT_EQ(e->setReadOnly(path("R.DAT"), true), c.expected);
    EXPECT_EQ(lacking.chmods, 1);
    bool readOnly = true;
    ASSERT_EQ(e->getReadOnly(path("R.DAT"), &readOnly), kNoError);
    EXPECT_FALSE(readOnly);
    FileHandle h = kNoHandle;
    ASSERT_EQ(e->open(path("R.DAT"), Access::ReadWrite, Sharing::Exclusive, &h), kNoError);
    (void)e->close(h);
    EXPECT_EQ(e->remove(path("R.DAT")), kNoError);
  }
}

TEST(SystemErrorTest, MapsErrnoToTheOlderNumbers) {
  struct Case {
    int err;
    int code;
  } cases[] = {{0, 0},
               {ENOENT, 2},
               {ENOTDIR, 3},
               {ENAMETOOLONG, 3},
               {EMFILE, 4},
               {ENFILE, 4},
               {EACCES, 5},
               {EPERM, 5},
               {EISDIR, 5},
               {ENOTEMPTY, 5},
               {EAGAIN, 5},
               {EBADF, 6},
               {ENOMEM, 8},
               {ENODEV, 15},
               {ENXIO, 15},
               {EXDEV, 17},
               {ENOSYS, 1},
               {EROFS, kWriteProtect},
               {EIO, kGeneralFailure},
               {ENOSPC, kDiskFull},
               {EFBIG, kDiskFull},
               {EEXIST, kFileExists},
               {EPROTO, 83}};
  for (const auto& c : cases) EXPECT_EQ(mapErrno(c.err), c.code) << c.err;
  // Whatever has no counterpart is above 18, shown as an unknown error.
  for (int err : {EPROTO, ECONNRESET, ETIMEDOUT, EOVERFLOW, EROFS, EIO})
    EXPECT_GT(mapErrno(err), 18) << err;
}

// The device-error handler sees only disk and device errors.
TEST(DeviceErrorTest, OnlyInputOutputAndWriteProtectAreDeviceErrors) {
  for (int code = 0; code < 100; ++code)
    EXPECT_EQ(isDeviceError(code), code == kGeneralFailure || code == kWriteProtect) << code;
  DeviceError err;
  err.systemError = kGeneralFailure;
  EXPECT_EQ(askDeviceError(err), DeviceErrorAnswer::kFail);
  int asked = 0;
  DeviceErrorHandler previous = setDeviceErrorHandler([&](const DeviceError& e) {
    ++asked;
    EXPECT_TRUE(e.write);
    return DeviceErrorAnswer::kRetry;
  });
  err.write = true;
  EXPECT_EQ(askDeviceError(err), DeviceErrorAnswer::kRetry);
  EXPECT_EQ(asked, 1);
  setDeviceErrorHandler(previous);
  EXPECT_EQ(askDeviceError(err), DeviceErrorAnswer::kFail);
}

TEST(FileHandleTest, RaisesALowLimitAndRefusesWhatTheSystemCannotGive) {
  // A low soft limit under a high enough hard limit is raised.
  EXPECT_EQ(exitStatusOf([] {
              struct rlimit lim = {64, 1024};
              if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 10;
              if (reserveFileHandles(255) != kNoError) return 11;
              getrlimit(RLIMIT_NOFILE, &lim);
              return lim.rlim_cur >= 255 ? 0 : 12;
            }),
            0);
  // More handles than the system allows any process is refused, and the
  // limit is left as it was.
  unsigned long nrOpen = 0;
  std::ifstream in("/proc/sys/fs/nr_open");
  if (!(in >> nrOpen) || nrOpen >= 0x7fffffffUL)
    GTEST_SKIP() << "the system's own handle ceiling is not known";
  EXPECT_EQ(exitStatusOf([nrOpen] {
              struct rlimit lim = {64, 64};
              if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 10;
              if (reserveFileHandles(static_cast<int>(nrOpen + 1)) != kTooManyOpenFiles) return 11;
              getrlimit(RLIMIT_NOFILE, &lim);
              return lim.rlim_cur == 64 ? 0 : 12;
            }),
            0);
}

// A watched directory tells of every name made, renamed and removed in it,
// by any program, in the order of the changes; the watch keeps its number
// while the path names that directory, and ends when the directory goes.
// The last system error is left as it was.
TEST_F(PosixEnvTest, AWatchedDirectoryTellsOfEveryChangeOfItsNames) {
  Env& e = posixEnv();
  std::filesystem::create_directory(path("w"));
  int watch = -1;
  ASSERT_EQ(e.watchDirectory(path("w"), &watch), 0);
  int again = -1;
  ASSERT_EQ(e.watchDirectory(path("w"), &again), 0);
  EXPECT_EQ(again, watch);
  int other = -1;
  ASSERT_EQ(e.watchDirectory(dir_, &other), 0);
  EXPECT_NE(other, watch);

  std::vector<NameNotice> notices;
  e.takeNameNotices(&notices);
  EXPECT_TRUE(notices.empty());
  std::ofstream(path("w/a.dat")) << "x";
  std::filesystem::rename(path("w/a.dat"), path("w/B.DAT"));
  std::filesystem::remove(path("w/B.DAT"));
  recordSystemError(kAccessDenied);
  e.takeNameNotices(&notices);
  EXPECT_EQ(lastSystemError(), kAccessDenied);
  std::vector<std::string> told;
  for (const NameNotice& n : notices) {
    if (n.watch != watch) continue;
    told.push_back((n.kind == NameNotice::Kind::kAdded ? "+" : "-") + n.name);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"+a.dat", "-a.dat", "+B.DAT", "-B.DAT"}));

  std::filesystem::remove(path("w"));
  e.takeNameNotices(&notices);
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const NameNotice& n) {
    return n.watch == watch && n.kind == NameNotice::Kind::kEnded;
  }));
  EXPECT_NE(e.watchDirectory(path("w"), &again), 0);
  EXPECT_EQ(again, -1);
  e.endWatches();
}

}  // namespace
}  // namespace hv::platform
