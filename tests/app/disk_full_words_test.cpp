// The fatal report of a failure the engine hands back with the error of the
// call that met a full disk: the report shows that call's system error,
// whatever the calls made before the report (a close, a clean-up) recorded,
// and hvconv's words name the file the full disk kept from being written
// (the file the failure carries; a failure of its own operation text names
// it in the words only).  Each case ends its process, so it runs in a child.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/plain_words.h"
#include "app/statements.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/failure.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::app {
namespace {

const platform::SystemErrorRecord kFullDisk{platform::kDiskFull, 0, 28 /* ENOSPC */};

// The failure as the engine makes it: the file named when a full disk is
// the system error.
runtime::Failure engineFailure(const char* operation, int code,
                               const platform::SystemErrorRecord& cause, const char* file) {
  runtime::Failure f = runtime::failure(operation, code, cause);
  if (f.systemError == platform::kDiskFull) f.diskFullFile = file;
  return f;
}

TEST(DiskFullWords, TheCallThatMetTheFullDiskIsShownAndItsFileNamedInTheWords) {
  struct Case {
    const char* what;
    std::function<runtime::Failure()> failure;
    const char* report;  // the report's lines after the first
    const char* note;    // the plain words left for the operator
  };
  const Case cases[] = {
      {"a write cut short, its error taken before the close",
       [] {
         return engineFailure("/data/LOC1.DAT", runtime::kAccessDenied, kFullDisk,
                              "/data/LOC1.DAT");
       },
       "/data/LOC1.DAT\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n",
       "hvconv: the disk is full (or a file reached the size limit) while /data/LOC1.DAT was "
       "written; the old data is kept; free space and run hvconv again to finish the work\n"},
      {"an engine report of its own, the file named in the words only",
       [] {
         return engineFailure("ERROR IN CREATE", runtime::kInvalidFilename, kFullDisk,
                              "/data/CEM1.K03");
       },
       "ERROR IN CREATE\nERROR CODE:45 INVALID FILENAME\nDOS ERROR :39 UNKNOWN DOS ERROR\n",
       "hvconv: the disk is full (or a file reached the size limit) while /data/CEM1.K03 was "
       "written; the old data is kept; free space and run hvconv again to finish the work\n"},
      {"a note set before for the report gives way to the words of the full disk",
       [] {
         runtime::setFatalNote("hvconv: another matter\n");
         return engineFailure("/data/LOC1.DAT", runtime::kAccessDenied, kFullDisk,
                              "/data/LOC1.DAT");
       },
       "/data/LOC1.DAT\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n",
       "hvconv: the disk is full (or a file reached the size limit) while /data/LOC1.DAT was "
       "written; the old data is kept; free space and run hvconv again to finish the work\n"},
      {"a failure of another kind takes no words of a full disk",
       [] {
         return engineFailure("/data/CEM1.DAT", runtime::kAccessDenied,
                              {platform::kAccessDenied, 0, 13}, "/data/CEM1.DAT");
       },
       "/data/CEM1.DAT\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :0 \n", ""},
  };
  testing_support::ScratchDir scratch{"hvdiskwords"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::Child child = testing_support::runChild(scratch.path(), [&c] {
      platform::FaultEnv e(platform::posixEnv());
      platform::ScopedEnv use(e);
      runtime::addExitHandler([] { std::fputs(runtime::fatalNote().c_str(), stdout); });
      const runtime::Failure f = c.failure();
      // The clean-up after the failing call succeeds.
      platform::recordSystemError(platform::kNoError);
      reportFailure(f);
    });
    EXPECT_EQ(child.status, 255);
    const size_t second = child.err.find('\n');
    ASSERT_NE(second, std::string::npos) << child.err;
    EXPECT_EQ(child.err.substr(second + 1), c.report);
    EXPECT_EQ(child.out, c.note);
  }
}

// The words of a failure handed back (to --check) are the same.
TEST(DiskFullWords, AFailureHandedBackIsWordedAsItsReportWouldBe) {
  const runtime::Failure f =
      engineFailure("ERROR IN BUILD", runtime::kAccessDenied, kFullDisk, "/data/CEM1.KTP");
  EXPECT_EQ(plainWordsFor(f),
            "hvconv: the disk is full (or a file reached the size limit) while /data/CEM1.KTP was "
            "written; the old data is kept; free space and run hvconv again to finish the work\n");
  runtime::setCurrentError(0);
}

}  // namespace
}  // namespace hv::app
