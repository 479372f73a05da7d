// The checks before a conversion, run in the test's own process: they hand
// a failure back with the operation and code of the fatal report the
// conversion would make, and the program goes on; closing the open files
// then leaves nothing open, and nothing in the directory has changed.
#include "app/preflight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/conv_data.h"
#include "app/program_variables.h"
#include "app/run_state.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "runtime/base/error.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/support/engine_statements.h"

namespace hv::fixtures {
namespace {

HV_ENGINE_STATEMENTS;

using runtime::Failure;

// The first failure of the checks the conversion makes of the database
// whose disk names are in the program variables.
Failure checkTheDatabase() {
  app::DatabasePlan plan;
  if (Failure f = app::checkProfileNames()) return f;
  if (Failure f = app::checkSingleNames()) return f;
  if (Failure f = app::tryPlanLocation(&plan)) return f;
  if (Failure f = app::tryPlanCemetery(&plan)) return f;
  if (Failure f = app::checkLocation(plan)) return f;
  return app::checkCemetery(plan);
}

// The test's process works in the directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    EXPECT_TRUE(getcwd(home_, sizeof home_) != nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(home_), 0); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char home_[4096] = {};
};

TEST(PreflightInProcess, AFailedCheckComesBackAndTheProcessGoesOn) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> damage;
    int code;               // 0: the checks pass
    const char* operation;  // the report's operation after the directory, if it names a file
    const char* words;      // a piece of the plain words that go with it
  };
  const Case cases[] = {
      {"a sound database", [](const std::string&) {}, 0, "", ""},
      {"a memo chain that leaves its file",
       [](const std::string& d) { std::filesystem::resize_file(d + "/CEM1.MEM", 6); }, 60,
       "/CEM1.MEM", "could not be read through with its memo texts"},
      {"a missing cemetery file",
       [](const std::string& d) { std::filesystem::remove(d + "/CEM1.DAT"); }, 2, "/CEM1.DAT",
       "is not in this directory"},
      {"a header that hides records",
       [](const std::string& d) { testfiles::patchU32(d + "/LOC1.DAT", 25, 1); }, 36, "/LOC1.DAT",
       "hvdat repair LOC1.DAT"},
      {"two files answering to one name",
       [](const std::string& d) { std::filesystem::copy_file(d + "/REM1.DAT", d + "/rem1.dat"); },
       999, "", "answer to the same name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDamaged2xInstallation(dir.path(), c.damage);
    const Files before = snapshot(dir.path());
    {
      InDirectory in(dir.path());
      app::resetRunState();
      app::ProgramVariables& pv = app::programVariables();
      pv.FROM_VERSION = "2.X";
      pv.DATA_FILE_NAME = "CEM1        ";
      pv.LOCATION_FILE_NAME = "LOC1        ";
      pv.REMARKS_FILE_NAME = "REM1        ";
      const Failure failed = checkTheDatabase();
      EXPECT_EQ(failed.code, c.code) << failed.operation;
      if (c.code != 0 && *c.operation != '\0') {
        EXPECT_EQ(failed.operation, dir.path() + c.operation);
      }
      EXPECT_NE(failed.note.find(c.words), std::string::npos) << failed.note;
      closeAllOpenFiles();
      runtime::setFatalNote("");
      EXPECT_TRUE(datafile::openFileTable().entries().empty());
    }
    expectSameFiles(snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace hv::fixtures
