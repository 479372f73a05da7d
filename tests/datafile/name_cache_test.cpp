// The kept directory listings behind the name lookups: the program's own
// creates, renames and removes keep them current without the directory
// being read again, and what other programs do behind their back is still
// seen as it is on disk, in a directory that is watched and in one that
// cannot be (a network share), where a name not kept is looked for in a
// new listing.
#include "datafile/name_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/file_copy.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::datafile {
namespace {

using platform::CallKind;
using Names = std::vector<std::string>;

// The Env of a directory on a file system whose changes may come unseen:
// no directory can be watched.
class UnwatchedEnv final : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  int watchDirectory(const std::string& /*dir*/, int* watch) override {
    *watch = -1;
    return platform::kInvalidFunction;
  }
};

// An Env whose watches lose their notices when told to: what the system
// says when more changes came than it could hold.
class LosingEnv final : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool lose = false;
  void takeNameNotices(std::vector<platform::NameNotice>* notices) override {
    EnvWrapper::takeNameNotices(notices);
    if (!lose || notices->empty()) return;
    notices->assign(1, platform::NameNotice{platform::NameNotice::Kind::kLost, -1, ""});
  }
};

enum class Watching { kWatched, kUnwatched };

class NameCacheTest : public ::testing::TestWithParam<Watching> {
 protected:
  void SetUp() override { keepDirectoryNames(true); }
  void TearDown() override { keepDirectoryNames(false); }

  bool watched() const { return GetParam() == Watching::kWatched; }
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
  UnwatchedEnv unwatched_{faults_};
  platform::ScopedEnv use_{watched() ? static_cast<platform::Env&>(faults_) : unwatched_};
};

INSTANTIATE_TEST_SUITE_P(Directories, NameCacheTest,
                         ::testing::Values(Watching::kWatched, Watching::kUnwatched),
                         [](const auto& info) {
                           return info.param == Watching::kWatched ? "Watched" : "Unwatched";
                         });

TEST_P(NameCacheTest, OwnCreatesRenamesAndRemovesAnswerWithoutReadingTheDirectoryAgain) {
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

  // A folder the program makes is a name of its directory too.
  ASSERT_EQ(platform::makeDirectory(dir_ / "sub"), 0);
  EXPECT_EQ(resolveOnDisk(dir_ / "SUB"), dir_ / "sub");

  EXPECT_EQ(listings(), read) << "a lookup read the directory again";
}

TEST_P(NameCacheTest, AFileAnotherProgramMadeIsFound) {
  makeBehindItsBack("mix.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "MIX.DAT"), dir_ / "mix.dat");
  EXPECT_EQ(caseVariants(dir_ / "LATE.DAT"), Names{});

  makeBehindItsBack("late.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "LATE.DAT"), dir_ / "late.dat");
  EXPECT_EQ(caseVariants(dir_ / "LATE.DAT"), Names{dir_ / "late.dat"});

  // The exact name made beside a kept variant answers too, and so does
  // another variant: both are among the names the engine removes before it
  // makes the file anew.
  makeBehindItsBack("MIX.DAT");
  EXPECT_EQ(caseVariants(dir_ / "MIX.DAT"), (Names{dir_ / "MIX.DAT", dir_ / "mix.dat"}));
  makeBehindItsBack("Mix.Dat");
  EXPECT_EQ(removeCaseVariants(dir_ / "MIX.DAT"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Mix.Dat"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mix.dat"));
  EXPECT_EQ(caseVariants(dir_ / "MIX.DAT"), Names{});
}

// Another program removes a file the kept listing still holds.  Taken on
// trust, the lookup would send the engine to a file that is not there: an
// open of the data file fails with "file not found" under a name the
// operator never gave, and the removal of the variants before a file is made
// fails the same way, stopping a conversion that had nothing wrong with it.
TEST_P(NameCacheTest, AKeptNameAnotherProgramRemovedOrRenamedIsNotTakenForAFile) {
  makeBehindItsBack("gone.dat");
  makeBehindItsBack("gone.k01");
  makeBehindItsBack("old.mem");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "gone.dat");
  EXPECT_EQ(caseVariants(dir_ / "GONE.K01"), Names{dir_ / "gone.k01"});
  EXPECT_EQ(resolveOnDisk(dir_ / "OLD.MEM"), dir_ / "old.mem");

  std::filesystem::remove(dir_ / "gone.dat");
  std::filesystem::remove(dir_ / "gone.k01");
  std::filesystem::rename(dir_ / "old.mem", dir_ / "new.mem");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "GONE.DAT");
  EXPECT_EQ(caseVariants(dir_ / "GONE.K01"), Names{});
  EXPECT_EQ(removeCaseVariants(dir_ / "GONE.K01"), 0);
  EXPECT_EQ(resolveOnDisk(dir_ / "OLD.MEM"), dir_ / "OLD.MEM");
  EXPECT_EQ(caseVariants(dir_ / "OLD.MEM"), Names{});
  EXPECT_EQ(resolveOnDisk(dir_ / "NEW.MEM"), dir_ / "new.mem");

  // Made again in another letter case: the new name is the one found.
  makeBehindItsBack("Gone.Dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "GONE.DAT"), dir_ / "Gone.Dat");
  EXPECT_EQ(caseVariants(dir_ / "GONE.DAT"), Names{dir_ / "Gone.Dat"});
}

// The names the engine asks about most are those that are not there: the
// transaction log, the temporary files, a key file before it is made.  In
// a watched directory their absence costs no listing; in one that is not,
// each lookup reads the directory once, and only once.
TEST_P(NameCacheTest, ANameTrulyAbsentIsLookedForInANewListingOnlyWhereNothingElseTells) {
  makeBehindItsBack("here.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "HERE.DAT"), dir_ / "here.dat");
  const uint64_t read = listings();
  const int kLookups = 5;
  for (int i = 0; i < kLookups; ++i) {
    EXPECT_EQ(resolveOnDisk(dir_ / "HERE.LOG"), dir_ / "HERE.LOG");
    EXPECT_EQ(caseVariants(dir_ / "HERE.T00"), Names{});
    EXPECT_EQ(removeCaseVariants(dir_ / "HERE.K01"), 0);
  }
  EXPECT_EQ(listings() - read, watched() ? 0u : 3u * kLookups);
}

// The path of a watched directory comes to name another directory (its
// parent was moved away and a new one made in its place): the listing of
// the old one does not answer for the new.
TEST_P(NameCacheTest, ADirectoryMovedAwayAndMadeAnewUnderItsPathIsReadAgain) {
  std::filesystem::create_directories(dir_ / "top/in");
  makeBehindItsBack("top/in/old.dat");
  EXPECT_EQ(resolveOnDisk(dir_ / "top/in/OLD.DAT"), dir_ / "top/in/old.dat");
  EXPECT_EQ(caseVariants(dir_ / "top/in/NEW.DAT"), Names{});

  std::filesystem::rename(dir_ / "top", dir_ / "was");
  std::filesystem::create_directories(dir_ / "top/in");
  makeBehindItsBack("top/in/new.dat");
  EXPECT_EQ(caseVariants(dir_ / "top/in/NEW.DAT"), Names{dir_ / "top/in/new.dat"});
  EXPECT_EQ(resolveOnDisk(dir_ / "top/in/OLD.DAT"), dir_ / "top/in/OLD.DAT");
}

// Notices lost (more changes came than the system could hold) leave the
// kept listings unknown: they are read again.
TEST(NameCacheNoticesTest, LostNoticesHaveTheDirectoryReadAgain) {
  testing_support::ScratchDir dir("hvnames");
  LosingEnv losing(platform::posixEnv());
  platform::ScopedEnv use(losing);
  keepDirectoryNames(true);
  std::ofstream(dir / "first.dat") << "x";
  EXPECT_EQ(resolveOnDisk(dir / "FIRST.DAT"), dir / "first.dat");
  EXPECT_EQ(caseVariants(dir / "LATER.DAT"), Names{});

  losing.lose = true;
  std::ofstream(dir / "later.dat") << "x";
  EXPECT_EQ(caseVariants(dir / "LATER.DAT"), Names{dir / "later.dat"});
  EXPECT_EQ(resolveOnDisk(dir / "LATER.DAT"), dir / "later.dat");
  keepDirectoryNames(false);
}

}  // namespace
}  // namespace hv::datafile
