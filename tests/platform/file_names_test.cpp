// Whether a name stays within a folder: by its components, and by where the
// folders on the way lead when they are links.
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, APathLiesWithinAFolderOnlyWhereItsFoldersLeadThere) {
  testing_support::ScratchDir scratch("hvnames");
  const std::string root = fs::canonical(scratch.path()).string();
  const std::string dir = root + "/installation";
  fs::create_directories(dir + "/sub");
  fs::create_directories(root + "/elsewhere");
  fs::create_directory_symlink("../elsewhere", dir + "/link");
  fs::create_directory_symlink(dir + "/sub", dir + "/inner");
  struct Case {
    std::string path;
    bool within;
  };
  const Case cases[] = {
      {dir + "/CEM1.DAT", true},
      {dir + "/sub/CEM1.DAT", true},
      {dir + "/new/deeper/CEM1.DAT", true},  // folders not there yet: the name decides
      {dir + "/inner/CEM1.DAT", true},       // a link that leads to a folder within
      {dir + "/link/CEM1.DAT", false},       // a link that leads elsewhere
      {dir + "/link/new/CEM1.DAT", false},
      {root + "/elsewhere/CEM1.DAT", false},
      {root + "/installation2/CEM1.DAT", false},  // a name that only starts like it
      {"/CEM1.DAT", false},
      {dir, false},  // the folder itself is no file in it
  };
  for (const Case& c : cases) EXPECT_EQ(liesWithin(dir, c.path), c.within) << c.path;
}

}  // namespace
}  // namespace hv::platform
