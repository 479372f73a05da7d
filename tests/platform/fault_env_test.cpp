#include "platform/fault_env.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system_error.h"

namespace hv::platform {
namespace {

class FaultEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hvfault.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FaultEnvTest, FailsTheChosenCallOfAKindAndPassesTheOthers) {
  FaultEnv faults(posixEnv());
  faults.failAt(CallKind::Write, 2, kAccessDenied);
  FileHandle h;
  ASSERT_EQ(faults.create(path("A.DAT"), &h), kNoError);
  size_t n = 0;
  EXPECT_EQ(faults.write(h, 0, "abc", 3, &n), kNoError);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(faults.write(h, 3, "def", 3, &n), kAccessDenied);
  EXPECT_EQ(lastSystemError(), kAccessDenied);
  EXPECT_EQ(faults.write(h, 3, "ghi", 3, &n), kNoError);
  uint64_t size = 0;
  EXPECT_EQ(faults.size(h, &size), kNoError);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(faults.calls(CallKind::Write), 3u);
  EXPECT_EQ(faults.calls(), 5u);
  faults.close(h);
}

TEST_F(FaultEnvTest, DiskFullIsAShortWrite) {
  FaultEnv faults(posixEnv());
  faults.failFrom(CallKind::Write, 1, kDiskFull);
  FileHandle h;
  ASSERT_EQ(faults.create(path("B.DAT"), &h), kNoError);
  size_t n = 99;
  EXPECT_EQ(faults.write(h, 0, "abc", 3, &n), kNoError);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(lastSystemError(), kDiskFull);
  faults.close(h);
}

TEST_F(FaultEnvTest, StopsTheProcessAtTheChosenCall) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FaultEnv faults(posixEnv());
    faults.stopAt(2);
    FileHandle h;
    faults.create(path("C.DAT"), &h);
    size_t n;
    faults.write(h, 0, "x", 1, &n);  // stops here, nothing written
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), FaultEnv::kStopExitCode);
  EXPECT_TRUE(std::filesystem::exists(path("C.DAT")));
  EXPECT_EQ(std::filesystem::file_size(path("C.DAT")), 0u);
}

TEST_F(FaultEnvTest, ExclusiveOpenIsRefusedAsASharingConflict) {
  FileHandle a, b;
  ASSERT_EQ(posixEnv().create(path("D.DAT"), &a), kNoError);
  EXPECT_EQ(posixEnv().open(path("D.DAT"), Access::ReadWrite,
                            Sharing::Exclusive, &b),
            kAccessDenied);
  EXPECT_EQ(lastExtendedError(), kSharingViolation);
  posixEnv().close(a);
  ASSERT_EQ(posixEnv().open(path("D.DAT"), Access::ReadWrite,
                            Sharing::Exclusive, &b),
            kNoError);
  posixEnv().close(b);
}

TEST(SystemErrorTest, MapsErrnoToTheOlderNumbers) {
  struct Case { int err; int code; } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EBADF, 6},
      {ENOMEM, 8}, {EXDEV, 17}, {ENOSPC, 39}, {EPROTO, 83}};
  for (const auto& c : cases) EXPECT_EQ(mapErrno(c.err), c.code) << c.err;
  for (const auto& c : cases) {
    if (c.code > 18) {
      EXPECT_GT(mapErrno(c.err), 18);
    }
  }
}

}  // namespace
}  // namespace hv::platform
