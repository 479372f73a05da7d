/*
 * Puts a FaultEnv in front of the POSIX environment and checks that faults, stops and a fixed
 * clock take effect exactly where they were armed. A test arms the wrapper first and then makes
 * file calls through it; the wrapper counts them, in total and by kind, and the armed number picks
 * the call that fails or stops. Results are judged by the return code, the recorded last errors,
 * the counts and what is left on disk. Tests whose stop ends the process run their calls in a
 * child process and look at the files afterwards from the parent. The device-error handler and the
 * current environment are shared by the whole process, so a test that replaces one puts it back.
 */
#include "tests/support/fault_env.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_error.h"

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::platform {
namespace {

// googletest builds a new fixture for every test, so each one works with its own ScratchDir
// object.
class FaultEnvTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return scratch_ / name; }
  testing_support::ScratchDir scratch_{"hvfault"};
  // Initialised from scratch_, so it has to stay declared after it: members are built in the order
  // of their declaration.
  const std::string dir_ = scratch_.path();
};

TEST_F(FaultEnvTest, FailsTheChosenCallOfAKindAndPassesTheOthers) {
  FaultEnv faults(posixEnv());
  // Counted among writes alone: the create before them does not move this number, so the write of
  // "def" is the one that fails.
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
  // The third write goes to the offset of the refused one, so the file ends at 3 + 3 = 6.
  EXPECT_EQ(faults.size(h, &size), kNoError);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(faults.calls(CallKind::Write), 3u);
  // One create, three writes and one size: the failed write counts like the others.
  EXPECT_EQ(faults.calls(), 5u);
  faults.close(h);
}

TEST_F(FaultEnvTest, DiskFullIsAShortWrite) {
  FaultEnv faults(posixEnv());
  faults.failFrom(CallKind::Write, 1, kDiskFull);
  FileHandle h;
  ASSERT_EQ(faults.create(path("B.DAT"), &h), kNoError);
  // Starts at a value no write of three bytes can give, so the 0 below must have been stored by
  // the call.
  size_t n = 99;
  // A full disk returns kNoError, and only the byte count tells that nothing was written. A caller
  // has to compare the count with the length it asked for.
  EXPECT_EQ(faults.write(h, 0, "abc", 3, &n), kNoError);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(lastSystemError(), kDiskFull);
  faults.close(h);
}

TEST_F(FaultEnvTest, StopsTheProcessAtTheChosenCall) {
  EXPECT_EQ(testing_support::exitStatusOf([&] {
              FaultEnv faults(posixEnv());
              // Counts calls of any kind: the create is 1, the write is 2.
              faults.stopAt(2);
              FileHandle h;
              faults.create(path("C.DAT"), &h);
              size_t n;
              faults.write(h, 0, "x", 1, &n);  // stops here, nothing written
              return 0;
            }),
            FaultEnv::kStopExitCode);
  // The create before the stop did reach the disk; the size of 0 shows that the write did not.
  EXPECT_TRUE(std::filesystem::exists(path("C.DAT")));
  EXPECT_EQ(std::filesystem::file_size(path("C.DAT")), 0u);
}

TEST_F(FaultEnvTest, ExclusiveOpenIsRefusedAsASharingConflict) {
  FileHandle a, b;
  ASSERT_EQ(posixEnv().create(path("D.DAT"), &a), kNoError);
  // The general code is plain access denied; only the extended error tells a sharing conflict from
  // other refusals.
  EXPECT_EQ(posixEnv().open(path("D.DAT"), Access::ReadWrite, Sharing::Exclusive, &b),
            kAccessDenied);
  EXPECT_EQ(lastExtendedError(), kSharingViolation);
  (void)posixEnv().close(a);
  // The same open succeeds once the first handle is closed, so it was that handle which stood in
  // the way.
  ASSERT_EQ(posixEnv().open(path("D.DAT"), Access::ReadWrite, Sharing::Exclusive, &b), kNoError);
  (void)posixEnv().close(b);
}

// The n-th call of any kind, the n-th of one kind, every call of a kind
// from the n-th on; the uncounted calls never move the count.
TEST_F(FaultEnvTest, FailureModesPickTheirCalls) {
  struct Case {
    const char* what;
    std::function<void(FaultEnv&)> arm;
    // The create is call 1 and has no entry here, so entry i is call i + 2: the 4th call of any
    // kind is entry 2, the second write.
    std::vector<int> expected;  // result of each of the six writes/sizes
  } cases[] = {
      // calls: 1 create, then write, size, write, size, write, size
      {"4th call of any kind",
       [](FaultEnv& f) { f.failAt(4, kInvalidHandle); },
       {0, 0, kInvalidHandle, 0, 0, 0}},
      {"2nd size",
       [](FaultEnv& f) { f.failAt(CallKind::Size, 2, kInvalidData); },
       {0, 0, 0, kInvalidData, 0, 0}},
      {"every write from the 2nd",
       [](FaultEnv& f) { f.failFrom(CallKind::Write, 2, kAccessDenied); },
       {0, 0, kAccessDenied, 0, kAccessDenied, 0}},
      {"two faults at once",
       [](FaultEnv& f) {
         f.failAt(CallKind::Write, 1, kAccessDenied);
         // Call 7 is the last size. Arming it leaves the write fault armed, so both take effect in
         // one run.
         f.failAt(7, kInvalidHandle);
       },
       {kAccessDenied, 0, 0, 0, 0, kInvalidHandle}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new wrapper for each case starts its counts at zero and carries no fault over.
    FaultEnv faults(posixEnv());
    c.arm(faults);
    FileHandle h;
    ASSERT_EQ(faults.create(path("F.DAT"), &h), kNoError);
    std::vector<int> got;
    for (int i = 0; i < 3; ++i) {
      // Uncounted calls in between change nothing.
      faults.exists(path("F.DAT"));
      faults.isDirectory(dir_);
      faults.currentDirectory();
      faults.localTime();
      size_t n = 0;
      got.push_back(faults.write(h, 0, "x", 1, &n));
      // Checked after successes too: a call that passes must set the last error back to 0, not
      // leave the code of an earlier fault.
      EXPECT_EQ(lastSystemError(), got.back());
      uint64_t size = 0;
      got.push_back(faults.size(h, &size));
      EXPECT_EQ(lastSystemError(), got.back());
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(faults.calls(), 7u);
    EXPECT_EQ(faults.calls(CallKind::Write), 3u);
    EXPECT_EQ(faults.calls(CallKind::Create), 1u);
    faults.close(h);
  }
}

// A failed call does nothing to the files, whatever its kind.
TEST_F(FaultEnvTest, AFailedCallLeavesTheFilesAsTheyWere) {
  auto content = [&](const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The errors recorded right after the failing call (closing a handle
  // afterwards records its own).
  int seen = -1, seenExtended = -1;
  // Has to run before any further call on the wrapper, which would overwrite both values.
  auto note = [&] {
    seen = lastSystemError();
    seenExtended = lastExtendedError();
  };
  struct Case {
    CallKind kind;
    std::function<int(FaultEnv&)> call;
  } cases[] = {
      {CallKind::Create,
       [&](FaultEnv& f) {
         FileHandle h;
         int rc = f.create(path("K.DAT"), &h);
         note();
         EXPECT_EQ(h, kNoHandle);
         return rc;
       }},
      {CallKind::Remove,
       [&](FaultEnv& f) {
         int rc = f.remove(path("K.DAT"));
         note();
         return rc;
       }},
      {CallKind::Rename,
       [&](FaultEnv& f) {
         int rc = f.rename(path("K.DAT"), path("M.DAT"));
         note();
         return rc;
       }},
      {CallKind::SetReadOnly,
       [&](FaultEnv& f) {
         int rc = f.setReadOnly(path("K.DAT"), true);
         note();
         return rc;
       }},
      {CallKind::Write,
       [&](FaultEnv& f) {
         FileHandle h;
         // An open is of another kind, so it passes and leaves the fault for the write.
         f.open(path("K.DAT"), Access::ReadWrite, Sharing::Exclusive, &h);
         size_t n = 9;
         // As long as "kept", so a write that got through would show in the content but not in the
         // size.
         int rc = f.write(h, 0, "ZZZZ", 4, &n);
         note();
         EXPECT_EQ(n, 0u);
         f.close(h);
         return rc;
       }},
      {CallKind::Truncate,
       [&](FaultEnv& f) {
         FileHandle h;
         f.open(path("K.DAT"), Access::ReadWrite, Sharing::Exclusive, &h);
         int rc = f.truncate(h, 0);
         note();
         f.close(h);
         return rc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(callKindName(c.kind));
    std::ofstream(path("K.DAT"), std::ios::binary) << "kept";
    FaultEnv faults(posixEnv());
    // The last argument is the extended error recorded beside the returned code.
    faults.failAt(c.kind, 1, kAccessDenied, kSharingViolation);
    seen = seenExtended = -1;
    EXPECT_EQ(c.call(faults), kAccessDenied);
    EXPECT_EQ(seen, kAccessDenied);
    EXPECT_EQ(seenExtended, kSharingViolation);
    EXPECT_EQ(content("K.DAT"), "kept");
    EXPECT_FALSE(std::filesystem::exists(path("M.DAT")));
    // Starts as true, so the false expected below must come from the call.
    bool ro = true;
    ASSERT_EQ(posixEnv().getReadOnly(path("K.DAT"), &ro), kNoError);
    EXPECT_FALSE(ro);
  }
}

TEST_F(FaultEnvTest, AFailedCloseStillReleasesTheHandle) {
  FaultEnv faults(posixEnv());
  // The error is only reported: the underlying file is closed all the same.
  faults.failAt(CallKind::Close, 1, kInvalidHandle);
  FileHandle h;
  ASSERT_EQ(faults.create(path("G.DAT"), &h), kNoError);
  EXPECT_EQ(faults.close(h), kInvalidHandle);
  EXPECT_EQ(lastSystemError(), kInvalidHandle);
  // The lock went with the handle: exclusive opening succeeds.
  FileHandle again;
  ASSERT_EQ(posixEnv().open(path("G.DAT"), Access::ReadWrite, Sharing::Exclusive, &again),
            kNoError);
  (void)posixEnv().close(again);
}

// The stop action runs before the chosen call is made; a clear removes the
// stop, and counting starts again after a reset.
TEST_F(FaultEnvTest, StopOfAKindRunsBeforeTheCall) {
  FaultEnv faults(posixEnv());
  std::vector<uint64_t> stoppedAt;
  // With an action set, a stop runs it and the process goes on, so no child process is needed
  // here.
  faults.onStop([&] {
    // The chosen call is already counted when the action runs, hence 2, though its file does not
    // exist yet.
    stoppedAt.push_back(faults.calls());
    EXPECT_FALSE(std::filesystem::exists(path("H2.DAT")));
  });
  faults.stopAt(CallKind::Create, 2);
  FileHandle h1, h2;
  faults.create(path("H1.DAT"), &h1);
  faults.create(path("H2.DAT"), &h2);
  EXPECT_EQ(stoppedAt, std::vector<uint64_t>{2});
  faults.close(h1);
  faults.close(h2);
  faults.resetCounts();
  EXPECT_EQ(faults.calls(), 0u);
  faults.clearFaults();
  faults.create(path("H3.DAT"), &h1);
  // Again the second create since the reset: without clearFaults the stop would run once more.
  faults.create(path("H4.DAT"), &h2);
  EXPECT_EQ(stoppedAt.size(), 1u);
  faults.close(h1);
  faults.close(h2);
}

TEST_F(FaultEnvTest, StopOfAnyKindEndsTheProcessWithNothingWritten) {
  EXPECT_EQ(testing_support::exitStatusOf([&] {
              FaultEnv faults(posixEnv());
              faults.stopAt(CallKind::Write, 2);
              FileHandle h;
              faults.create(path("S.DAT"), &h);
              size_t n;
              faults.write(h, 0, "first", 5, &n);
              faults.write(h, 5, "second", 6, &n);  // stops here
              return 0;
            }),
            FaultEnv::kStopExitCode);
  // Only "first" is there; with the second write the size would be 11.
  EXPECT_EQ(std::filesystem::file_size(path("S.DAT")), 5u);
}

TEST_F(FaultEnvTest, FixedClockReplacesTheSystemClock) {
  FaultEnv faults(posixEnv());
  LocalTime t;
  t.year = 2026;
  t.month = 2;
  t.day = 28;
  t.hour = 23;
  t.minute = 59;
  t.second = 58;
  t.hundredth = 99;
  faults.setClock(t);
  LocalTime got = faults.localTime();
  EXPECT_EQ(got.year, 2026);
  EXPECT_EQ(got.month, 2);
  EXPECT_EQ(got.day, 28);
  EXPECT_EQ(got.hour, 23);
  EXPECT_EQ(got.minute, 59);
  EXPECT_EQ(got.second, 58);
  EXPECT_EQ(got.hundredth, 99);
  {
    // Makes the wrapper the current environment until the block ends; the address check after it
    // shows that the POSIX one is back.
    ScopedEnv use(faults);
    EXPECT_EQ(env().localTime().day, 28);
  }
  EXPECT_EQ(&env(), &posixEnv());
  faults.clearClock();
  EXPECT_GE(faults.localTime().year, 2024);
}

// An injected input/output error goes to the device-error handler: a retry
// is a new counted call, a fail hands the error back.
TEST_F(FaultEnvTest, DeviceErrorsAskTheHandlerAndRetry) {
  FileHandle h;
  // Opened outside the wrapper, so the create is not counted and one handle serves every wrapper
  // below.
  ASSERT_EQ(posixEnv().create(path("D.DAT"), &h), kNoError);
  struct Answer {
    DeviceErrorAnswer first;
    int rc;
    uint64_t writes;
  } cases[] = {
      {DeviceErrorAnswer::kRetry, kNoError, 2},
      {DeviceErrorAnswer::kFail, kGeneralFailure, 1},
  };
  for (const Answer& c : cases) {
    FaultEnv faults(posixEnv());
    // A fault for one call only: the retry is write 2 and passes, while a fail leaves the count at
    // 1.
    faults.failAt(CallKind::Write, 1, kGeneralFailure);
    std::vector<DeviceError> asked;
    // The handler refers to variables of this loop pass, so the previous one must be set back
    // before the pass ends.
    DeviceErrorHandler previous = setDeviceErrorHandler([&](const DeviceError& e) {
      asked.push_back(e);
      return c.first;
    });
    size_t n = 0;
    EXPECT_EQ(faults.write(h, 0, "data", 4, &n), c.rc);
    EXPECT_EQ(n, c.rc == kNoError ? 4u : 0u);
    EXPECT_EQ(faults.calls(CallKind::Write), c.writes);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].write);
    EXPECT_EQ(asked[0].systemError, kGeneralFailure);
    EXPECT_EQ(asked[0].handle, h);
    setDeviceErrorHandler(previous);
  }
  // A read on a write-protected disk asks too; a fault that stays keeps
  // failing each retry until the handler gives up.
  FaultEnv faults(posixEnv());
  faults.failFrom(CallKind::Read, 1, kWriteProtect);
  int asked = 0;
  DeviceErrorHandler previous = setDeviceErrorHandler([&](const DeviceError& e) {
    EXPECT_FALSE(e.write);
    // Answers 1 and 2 retry and answer 3 gives up, which makes three counted reads.
    return ++asked < 3 ? DeviceErrorAnswer::kRetry : DeviceErrorAnswer::kFail;
  });
  char buf[4];
  size_t got = 9;
  EXPECT_EQ(faults.read(h, 0, buf, 4, &got), kWriteProtect);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(faults.calls(CallKind::Read), 3u);
  // Other errors never reach the handler.
  faults.clearFaults();
  // clearFaults keeps the counts, so after three reads the next one is number 4.
  faults.failAt(CallKind::Read, 4, kAccessDenied);
  EXPECT_EQ(faults.read(h, 0, buf, 4, &got), kAccessDenied);
  EXPECT_EQ(asked, 3);
  setDeviceErrorHandler(previous);
  (void)posixEnv().close(h);
}

}  // namespace
}  // namespace hv::platform
