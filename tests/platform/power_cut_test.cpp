// The power failure of the fault-injecting Env: what a disk keeps of the
// writes, creates, renames and removes made before the power went, as the
// commits and directory syncs decide.  Each case makes its calls through a
// FaultEnv with a cut set beyond them, then cuts in a child process and
// looks at the directory the cut left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/datafile/old_file_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

Files filesIn(const std::string& dir) {
  Files out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::vector<uint8_t> b = testfiles::readFileBytes(e.path().string());
    out[e.path().filename().string()] = std::string(b.begin(), b.end());
  }
  return out;
}

void put(Env& env, const std::string& path, const std::string& text, bool commit) {
  FileHandle h = kNoHandle;
  if (!env.exists(path)) {
    ASSERT_EQ(env.create(path, &h), 0);
  } else {
    ASSERT_EQ(env.open(path, Access::ReadWrite, Sharing::Exclusive, &h), 0);
  }
  size_t written = 0;
  ASSERT_EQ(env.write(h, 0, text.data(), text.size(), &written), 0);
  if (commit) {
    ASSERT_EQ(env.commit(h), 0);
  }
  ASSERT_EQ(env.close(h), 0);
}

// Runs `calls` in a child through a FaultEnv whose power is cut at the
// first call after them; returns what the directory holds afterwards.
Files afterCut(const std::string& dir, const std::function<void(Env&, const std::string&)>& calls,
               uint64_t tornSeed = 0) {
  EXPECT_EQ(testing_support::exitStatusOf([&] {
              FaultEnv env(posixEnv());
              env.powerCutAt(1'000'000, tornSeed);
              calls(env, dir);
              env.clearFaults();
              env.powerCutAt(env.calls() + 1, tornSeed);
              bool ro = false;
              env.getReadOnly(dir, &ro);  // the cut
              return 1;
            }),
            FaultEnv::kStopExitCode);
  return filesIn(dir);
}

TEST(PowerCut, TheDiskKeepsWhatWasCommittedAndSynced) {
  struct Case {
    const char* what;
    Files before;  // the directory, durable, before the calls
    std::function<void(Env&, const std::string&)> calls;
    Files after;
  };
  const std::string big(2000, 'b');
  const Case cases[] = {
      {"a write without commit is lost",
       {{"A", "old"}},
       [](Env& e, const std::string& d) { put(e, d + "/A", "new", false); },
       {{"A", "old"}}},
      {"a committed write is kept",
       {{"A", "old"}},
       [](Env& e, const std::string& d) { put(e, d + "/A", "new", true); },
       {{"A", "new"}}},
      {"a file created, written and committed is gone without a directory sync",
       {},
       [](Env& e, const std::string& d) { put(e, d + "/A", "new", true); },
       {}},
      {"the same file stays after a directory sync",
       {},
       [](Env& e, const std::string& d) {
         put(e, d + "/A", "new", true);
         ASSERT_EQ(e.syncDirectory(d), 0);
       },
       {{"A", "new"}}},
      {"a file synced into its directory but not committed is there, empty",
       {},
       [](Env& e, const std::string& d) {
         put(e, d + "/A", "new", false);
         ASSERT_EQ(e.syncDirectory(d), 0);
       },
       {{"A", ""}}},
      {"a rename without a directory sync is undone",
       {{"A", "old"}},
       [](Env& e, const std::string& d) { ASSERT_EQ(e.rename(d + "/A", d + "/B"), 0); },
       {{"A", "old"}}},
      {"a rename and a write to the renamed file, both lost",
       {{"A", "old"}},
       [](Env& e, const std::string& d) {
         ASSERT_EQ(e.rename(d + "/A", d + "/B"), 0);
         put(e, d + "/B", "new", false);
       },
       {{"A", "old"}}},
      {"a remove without a directory sync is undone, with the committed bytes",
       {{"A", "old"}},
       [](Env& e, const std::string& d) {
         put(e, d + "/A", "unsynced", false);
         ASSERT_EQ(e.remove(d + "/A"), 0);
       },
       {{"A", "old"}}},
      {"a remove after a sync is kept; what follows the sync is undone",
       {{"A", "old"}},
       [](Env& e, const std::string& d) {
         ASSERT_EQ(e.remove(d + "/A"), 0);
         ASSERT_EQ(e.syncDirectory(d), 0);
         put(e, d + "/C", "later", true);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    for (const auto& [name, text] : c.before)
      testfiles::writeFileBytes(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(afterCut(dir.path(), c.calls), c.after);
  }
}

// A torn cut keeps some of the unsynced sectors and loses the others, each
// sector whole: every sector of the file after the cut is either the old
// one or the new one.
TEST(PowerCut, ATornCutKeepsWholeSectorsOfTheUnsyncedWrites) {
  const std::string old(8 * 512, 'o');
  const std::string fresh(8 * 512, 'n');
  bool sawOld = false, sawNew = false;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    testfiles::ScratchDirectory dir;
    testfiles::writeFileBytes(dir.file("A"), std::vector<uint8_t>(old.begin(), old.end()));
    const Files after = afterCut(
        dir.path(), [&](Env& e, const std::string& d) { put(e, d + "/A", fresh, false); }, seed);
    const std::string& a = after.at("A");
    ASSERT_EQ(a.size(), old.size());
    for (size_t s = 0; s < 8; ++s) {
      const std::string sector = a.substr(s * 512, 512);
      EXPECT_TRUE(sector == old.substr(0, 512) || sector == fresh.substr(0, 512)) << "sector " << s;
      sawOld = sawOld || sector == old.substr(0, 512);
      sawNew = sawNew || sector == fresh.substr(0, 512);
    }
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

}  // namespace
}  // namespace hv::platform
