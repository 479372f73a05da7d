// The kept directory listings behind the name lookups: the program's own
// creates, renames and removes keep them current without the directory
// being read again, and what other programs do behind their back is still
// seen as it is on disk.
#include "datafile/name_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::datafile {
namespace {

using platform::CallKind;
using Names = std::vector<std::string>;

class NameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { keepDirectoryNames(true); }
  void TearDown() override { keepDirectoryNames(false); }

  // A file made as another program would make it: not through the Env.
  void makeBehindItsBack(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  void makeOwn(const std::string& name) {
    platform::FileHandle h = platform::kNoHandle;
    ASSERT_EQ(platform::env().create(dir_ / name, &h), 0);
    ASSERT_EQ(platform::env().close(h), 0);
  }
  uint64_t listings() const { return faults_.calls(CallKind::ListDirectory); }

  testing_support::ScratchDir dir_{"hvnames"};
  platform::FaultEnv faults_{platform::posixEnv()};
  platform::ScopedEnv use_{faults_};
};

TEST_F(NameCacheTest, OwnCreatesRenamesAndRemovesAnswerWithoutReadingTheDirectoryAgain) {
  makeBehindItsBack("keep.dat");
  makeBehindItsBack("twin.dat");
  makeBehindItsBack("TWIN.DAT");
  EXPECT_EQ(caseVariants(dir_ / "KEEP.DAT"), Names{dir_ / "keep.dat"});
  const uint64_t read = listings();
  ASSERT_GT(read, 0u);

  makeOwn("made.tmp");
  EXPECT_EQ(caseVariants(dir_ / "MADE.TMP"), Names{dir_ / "made.tmp"});
  EXPECT_EQ(resolveOnDisk(dir_ / "MADE.TMP"), dir_ / "made.tmp");

  ASSERT_EQ(platform::env().rename(dir_ / "made.tmp", dir_ / "moved.tmp"), 0);
  EXPECT_EQ(resolveOnDisk(dir_ / "MOVED.TMP"), dir_ / "moved.tmp");
  EXPECT_EQ(caseVariants(dir_ / "MOVED.TMP"), Names{dir_ / "moved.tmp"});

  EXPECT_EQ(caseVariants(dir_ / "TWIN.DAT"), (Names{dir_ / "TWIN.DAT", dir_ / "twin.dat"}));
  ASSERT_EQ(platform::env().remove(dir_ / "twin.dat"), 0);
  EXPECT_EQ(caseVariants(dir_ / "Twin.dat"), Names{dir_ / "TWIN.DAT"});
  EXPECT_EQ(resolveOnDisk(dir_ / "twin.DAT"), dir_ / "TWIN.DAT");

  EXPECT_EQ(listings(), read) << "a lookup read the directory again";
}

TEST_F(NameCacheTest, AFileAnotherProgramMadeIsFoundByANewListing) {
  makeBehindItsBack("mix.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "MIX.DAT"), dir_ / "mix.dat");
  EXPECT_EQ(caseVariants(dir_ / "LATE.DAT"), Names{});

  makeBehindItsBack("late.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "LATE.DAT"), dir_ / "late.dat");
  EXPECT_EQ(caseVariants(dir_ / "LATE.DAT"), Names{dir_ / "late.dat"});

  // The exact name made beside a kept variant answers too, and is one of
  // the names the engine removes before it makes the file anew.
  makeBehindItsBack("MIX.DAT");
  EXPECT_EQ(caseVariants(dir_ / "MIX.DAT"), (Names{dir_ / "MIX.DAT", dir_ / "mix.dat"}));
  makeBehindItsBack("Mix.Dat");
  EXPECT_EQ(removeCaseVariants(dir_ / "MIX.DAT"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Mix.Dat"));
  EXPECT_EQ(caseVariants(dir_ / "MIX.DAT"), Names{});
}

// Another program removes a file the kept listing still holds.  Taken on
// trust, the lookup would send the engine to a file that is not there: an
// open of the data file fails with "file not found" under a name the
// operator never gave, and the removal of the variants before a file is made
// fails the same way, stopping a conversion that had nothing wrong with it.
TEST_F(NameCacheTest, AKeptNameAnotherProgramRemovedIsNotTakenForAFile) {
  makeBehindItsBack("gone.dat");
  makeBehindItsBack("gone.k01");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "gone.dat");
  EXPECT_EQ(caseVariants(dir_ / "GONE.K01"), Names{dir_ / "gone.k01"});

  std::filesystem::remove(dir_ / "gone.dat");
  std::filesystem::remove(dir_ / "gone.k01");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "GONE.DAT");
  EXPECT_EQ(caseVariants(dir_ / "GONE.K01"), Names{});
  EXPECT_EQ(removeCaseVariants(dir_ / "GONE.K01"), 0);

  // Made again in another letter case: the new name is the one found.
  makeBehindItsBack("Gone.Dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "Gone.Dat");
  EXPECT_EQ(caseVariants(dir_ / "GONE.DAT"), Names{dir_ / "Gone.Dat"});
}

}  // namespace
}  // namespace hv::datafile
