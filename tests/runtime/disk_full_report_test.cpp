// The report of a failure caused by a full disk shows the system error of
// the call that met it, whatever the calls made before the report (a close,
// a clean-up) recorded: carried by a code that is the disk-full system
// error itself.  (A failure that took the error of its call is reported with
// the program's words, tests/app/disk_full_words_test.cpp.)  Each case ends
// its process, so it runs in a child.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/failure.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

const platform::SystemErrorRecord kFullDisk{platform::kDiskFull, 0, 28 /* ENOSPC */};

TEST(DiskFullReport, TheErrorOfTheCallThatMetTheFullDiskIsShownWhateverWasRecordedSince) {
  struct Case {
    const char* what;
    std::function<void()> fail;  // runs after the close that records 0
    const char* report;          // the report's lines after the first
    const char* note;            // the plain words left for the operator
  };
  const Case cases[] = {
      {"a commit refused, its error handed on as the report's code",
       [] { fatalError("/data/HVCONV.JNL", platform::kDiskFull); },
       "/data/HVCONV.JNL\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n", ""},
      {"a create refused, its error handed back as the failure's code",
       [] { fatalError(failure("/data/CEMTEMP.DAT", platform::kDiskFull)); },
       "/data/CEMTEMP.DAT\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n", ""},
  };
  testing_support::ScratchDir scratch{"hvdiskfull"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::Child child = testing_support::runChild(scratch.path(), [&c] {
      platform::FaultEnv e(platform::posixEnv());
      platform::ScopedEnv use(e);
      addExitHandler([] { std::fputs(fatalNote().c_str(), stdout); });
      // The clean-up after the failing call succeeds.
      platform::recordSystemError(platform::kNoError);
      c.fail();
    });
    EXPECT_EQ(child.status, 255);
    const size_t second = child.err.find('\n');
    ASSERT_NE(second, std::string::npos) << child.err;
    EXPECT_EQ(child.err.substr(second + 1), c.report);
    EXPECT_EQ(child.out, c.note);
  }
}

// A failure handed back (to --check, say) with a full disk as its code is
// that of a transfer the full disk cut short, as its report would be.
TEST(DiskFullReport, AFullDiskHandedOnAsACodeIsTheFailureOfATransfer) {
  platform::recordSystemError(platform::kNoError);
  const Failure f = failure("/data/CEMTEMP.DAT", platform::kDiskFull);
  EXPECT_EQ(failureText(f, "  "), "/data/CEMTEMP.DAT: ERROR CODE:5 ACCESS DENIED");
  EXPECT_EQ(f.systemError, platform::kDiskFull);
  EXPECT_EQ(currentError(), kAccessDenied);
  setCurrentError(0);
}

}  // namespace
}  // namespace hv::runtime
