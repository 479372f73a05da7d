// The demo installation: written deterministically by hvdat mkdemo, and
// converted completely by hvconv.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "datafile/engine_hooks.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "layouts/declarations.h"
#include "layouts/soundex.h"
#include "runtime/national/letters.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "tools/demo_content.h"
#include "tools/demo_writer.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

// Checks demo installations by building the expected content a second time. Most tests run the
// hvdat and hvconv commands in folders under a scratch directory, call makeDemoContent with the
// same counts and seed, and then compare that content with the files, either through the record
// calls or through the text that hvdat list prints. The page cache test calls writeDemo directly
// instead. Data files are named relative to the working directory, so a test enters the demo
// folder and installs the engine hooks before its first record call, and goes back to the saved
// directory afterwards.
HV_ENGINE_STATEMENTS;

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::run;
using testing::runApart;

// The working directory belongs to the whole process, so it is saved before each test and put back
// in TearDown, even when a failed ASSERT leaves a test early while it is still inside a demo
// folder.
class MkdemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    saved_ = fs::current_path();
  }
  void TearDown() override { fs::current_path(saved_); }
  testing_support::ScratchDir scratch_{"hvmkdemo"};
  fs::path root_;
  fs::path saved_;
};

// Returns the field at its full declared length, trailing blanks included, so an expected value
// has to go through padded first. The bytes come from the record buffer, which holds whatever the
// last read or encode put there.
std::string text(const datafile::FileDeclaration& d, const char* field) {
  const auto& f = d.fields[layouts::fieldIndex(d, field)];
  return std::string(reinterpret_cast<const char*>(d.buffer.data() + f.offset), f.length);
}
// Decodes four bytes at the field's offset without looking at its declared type or length, so it
// suits only 32-bit integer fields.
int32_t number(const datafile::FileDeclaration& d, const char* field) {
  const auto& f = d.fields[layouts::fieldIndex(d, field)];
  return decodeI32(d.buffer.data() + f.offset);
}
// Gives exactly n characters, as a fixed-length field holds them: padded("Smithson", 5) is "Smith"
// and padded("Ann", 5) is "Ann" with two blanks.
std::string padded(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

// Prepares a declaration for one disk file but makes no open call itself; the record calls that
// receive it do the file work. The member pointer picks the layout, and the result is a copy, so
// each caller has its own buffer. The name variable is cleared so that the constant name is the
// only one set.
datafile::FileDeclaration opened(datafile::FileDeclaration layouts::FileDeclarations::*which,
                                 const std::string& name) {
  layouts::FileDeclarations all = layouts::makeFileDeclarations();
  datafile::FileDeclaration decl = all.*which;
  decl.diskNameVariable = nullptr;
  decl.diskNameConstant = name;
  layouts::initialiseBuffers(decl);
  return decl;
}

TEST_F(MkdemoTest, SameSeedGivesIdenticalFilesAndAnotherSeedDiffers) {
  for (const char* release : {"2.X", "3.X"}) {
    // Only the release's first character goes into the name, giving a2, b2 and c2, then a3, b3 and
    // c3, so the two releases never share a folder.
    fs::path a = root_ / (std::string("a") + release[0]);
    fs::path b = root_ / (std::string("b") + release[0]);
    fs::path c = root_ / (std::string("c") + release[0]);
    ASSERT_EQ(
        run(root_, bin("hvdat") + " mkdemo " + a.string() + " --release " + release + " --seed 11"),
        0);
    ASSERT_EQ(
        run(root_, bin("hvdat") + " mkdemo " + b.string() + " --release " + release + " --seed 11"),
        0);
    ASSERT_EQ(
        run(root_, bin("hvdat") + " mkdemo " + c.string() + " --release " + release + " --seed 12"),
        0);
    // One differing file is enough for the other seed; files that do not depend on the seed may
    // well be equal.
    bool allSame = true;
    for (const auto& e : fs::directory_iterator(a)) {
      std::string name = e.path().filename();
      if (name == "out.txt") continue;
      EXPECT_EQ(readFile(e.path()), readFile(b / name)) << release << " " << name;
      if (readFile(e.path()) != readFile(c / name)) allSame = false;
    }
    EXPECT_FALSE(allSame) << "seeds 11 and 12 wrote the same " << release << " files";
  }
}

TEST_F(MkdemoTest, RefusesADirectoryWithAProfileUnlessForced) {
  fs::path d = root_ / "d";
  fs::create_directories(d);
  // The name is in lower case and the content is no real profile, so the refusal has to come from
  // the file's presence under any case of its name. The single byte shows afterwards that the
  // refused run wrote nothing over it.
  std::ofstream(d / "hvlpro.dat") << "x";
  EXPECT_NE(run(root_, bin("hvdat") + " mkdemo " + d.string() + " --release 2.X"), 0);
  EXPECT_EQ(readFile(d / "hvlpro.dat"), "x");
  EXPECT_EQ(run(root_, bin("hvdat") + " mkdemo " + d.string() + " --release 2.X --force"), 0);
  // An unknown release is a command line error with code 2, and --force does not lift it.
  EXPECT_EQ(run(root_, bin("hvdat") + " mkdemo " + d.string() + " --release 4.X --force"), 2);
}

// Converts demos of both releases and two seeds and checks that every live
// record arrived, field by field.
TEST_F(MkdemoTest, ConvertsEveryLiveRecord) {
  for (const char* release : {"2.X", "3.X"}) {
    for (uint64_t seed : {3u, 4u}) {
      SCOPED_TRACE(std::string(release) + " seed " + std::to_string(seed));
      fs::path dir = root_ / (std::string(release).substr(0, 1) + "_" + std::to_string(seed));
      ASSERT_EQ(run(root_, bin("hvdat") + " mkdemo " + dir.string() + " --release " + release +
                               " --seed " + std::to_string(seed)),
                0);
      ASSERT_EQ(run(dir, bin("hvconv") + " --from=" + release), 0) << readFile(dir / "out.txt");

      for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename();
        for (const char* temp : {"CEMTEMP", "REMTEMP", "LOC_TMP", ".KTP"})
          EXPECT_EQ(name.find(temp), std::string::npos) << name << " left behind";
      }

      // The command above names no counts, so 3 databases and 40 records must equal the defaults
      // of mkdemo. If those defaults change, change this call with them.
      auto content = makeDemoContent(3, 40, seed);
      fs::current_path(dir);
      installEngineHooks();
      for (size_t d = 0; d < content.size(); ++d) {
        const DemoDatabase& db = content[d];
        // The location records that the conversion keeps: the first of
        // every id, and of every name compared in upper case.
        const auto& locs = db.sharesLocation ? content[1].locations : db.locations;
        std::map<int32_t, std::string> names;
        std::map<std::string, bool> seenName;
        for (const auto& l : locs) {
          std::string upper = runtime::toUpper(padded(l.name, 30));
          // A dropped record enters neither map, so it blocks nothing later. With (1, "Oak"), (2,
          // "OAK"), (2, "Elm") the second is dropped for its name, and the third is kept because
          // id 2 was never taken.
          if (names.count(l.id) || seenName.count(upper)) continue;
          names[l.id] = l.name;
          seenName[upper] = true;
        }
        auto loc = opened(&layouts::FileDeclarations::CLC, db.locationName);
        EXPECT_EQ(liveRecordCount(loc), names.size());
        closeDataFile(loc);

        // Keeps the order of the demo content, because the loop below pairs these entries one by
        // one with the records of the converted file.
        std::vector<const DemoBurial*> live;
        for (const auto& b : db.burials)
          if (!b.deleted) live.push_back(&b);
        auto cmt = opened(&layouts::FileDeclarations::CMT, db.dataName);
        ASSERT_EQ(liveRecordCount(cmt), live.size());
        // No key is given, so the records come in file order, which the conversion must have kept
        // for the pairs to match.
        setSequence(cmt);
        for (const DemoBurial* b : live) {
          ASSERT_EQ(nextRecord(cmt), 0);
          EXPECT_EQ(number(cmt, "CEMETERY_NUM"), b->cemeteryNum);
          EXPECT_EQ(number(cmt, "ADD_NUM"), b->addNum);
          // The old last name has 15 characters in 2.X and 19 in 3.X, while the new field has 20.
          // A name of 17 letters is therefore expected cut to 15 from 2.X and whole from 3.X,
          // blank-filled in both cases. The soundex check below uses this cut, upper-case name
          // too.
          std::string last =
              runtime::toUpper(padded(b->lastName, std::string(release) == "2.X" ? 15 : 19));
          EXPECT_EQ(text(cmt, "LAST_NAME"), padded(last, 20));
          EXPECT_EQ(text(cmt, "FIRST_NAME"), padded(b->firstName, 20));
          EXPECT_EQ(text(cmt, "MON_OF_BIRTH"), runtime::toUpper(padded(b->monOfBirth, 3)));
          EXPECT_EQ(text(cmt, "MON_OF_DEATH"), runtime::toUpper(padded(b->monOfDeath, 3)));
          EXPECT_EQ(text(cmt, "YR_OF_DEATH"), padded(b->yrOfDeath, 4));
          EXPECT_EQ(text(cmt, "WAR_VETERAN"), padded(b->warVeteran, 8));
          EXPECT_EQ(number(cmt, "PRINT_PAGE"), b->printPage);
          EXPECT_EQ(text(cmt, "SOUNDEX"), layouts::soundexCode(padded(last, 20)));
          // The name is looked up among the kept locations only. A burial with cemetery number 0,
          // or with an id that has no kept location, is expected to have a blank name.
          auto found = names.find(b->cemeteryNum);
          EXPECT_EQ(text(cmt, "CEMT_NAME"),
                    padded(found == names.end() || b->cemeteryNum == 0 ? "" : found->second, 30));
          EXPECT_EQ(cmt.memo, padded(b->remarks, 350));
        }
        closeDataFile(cmt);

        size_t liveRemarks = 0;
        for (const auto& r : db.remarks) liveRemarks += r.deleted ? 0 : 1;
        auto rmx = opened(&layouts::FileDeclarations::RMX, db.remarksName);
        EXPECT_EQ(liveRecordCount(rmx), liveRemarks);
        closeDataFile(rmx);
      }
      fs::current_path(saved_);
    }
  }
}

// The page cache of the writer changes no byte: the same demo written
// straight to the system, through a cache of one page (every new page
// pushes the one used longest ago out to disk, so the header and the tail
// of each file are written back and read again all the time) and through
// the default cache gives the same files.
TEST_F(MkdemoTest, PageCacheWritesTheSameBytesAsDirectWrites) {
  struct Case {
    Release release;
    int databases;
    int records;
  };
  // The runs with 3000 records make longer files from a single database, next to the small
  // three-database demos.
  const Case cases[] = {{Release::k2X, 3, 40},
                        {Release::k3X, 3, 40},
                        {Release::k2X, 1, 3000},
                        {Release::k3X, 1, 3000}};
  installEngineHooks();
  // Every pass sees the same date and time, so a stamp taken from the clock cannot make two passes
  // differ.
  platform::FaultEnv fixedClock(platform::env());
  platform::LocalTime stamp;
  stamp.year = 1999;
  stamp.month = 11;
  stamp.day = 30;
  fixedClock.setClock(stamp);
  platform::ScopedEnv useFixedClock(fixedClock);
  for (const Case& c : cases) {
    const std::string name = std::string(c.release == Release::k2X ? "2X" : "3X") + "_" +
                             std::to_string(c.databases) + "x" + std::to_string(c.records);
    SCOPED_TRACE(name);
    std::map<std::string, std::string> straight;
    // The pass with 0 pages must stay first: it fills the map that the later passes are compared
    // with.
    for (size_t pages : {size_t{0}, size_t{1}, DemoWriteOptions{}.cachePages}) {
      const fs::path dir = root_ / (name + "_" + std::to_string(pages));
      fs::create_directories(dir);
      fs::current_path(dir);
      // A new generator for each pass starts again from seed 7, so each pass is given the same
      // content.
      DemoGenerator content(c.databases, c.records, 7);
      DemoResult result;
      DemoWriteOptions options;
      options.cachePages = pages;
      ASSERT_EQ(writeDemo(c.release, content, &result, options), 0);
      fs::current_path(saved_);
      std::map<std::string, std::string> files;
      for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename()] = readFile(e.path());
      // Ties the folder to the writer's own list: a file left over or not reported changes one of
      // the two counts.
      EXPECT_EQ(files.size(), result.files.size());
      if (pages == 0) {
        straight = files;
        continue;
      }
      for (const auto& [file, bytes] : straight) {
        ASSERT_TRUE(files.count(file)) << file << " missing with " << pages << " pages";
        // Comparing inside EXPECT_TRUE keeps a failure message to the file name and page count,
        // where EXPECT_EQ would print both files' bytes.
        EXPECT_TRUE(files[file] == bytes) << file << " differs with " << pages << " pages";
      }
    }
  }
}

// One database of 150,000 records is written whole, its keys included; a
// count outside 1 to 10,000,000 is refused before anything is written.
TEST_F(MkdemoTest, WritesLargeDatabasesAndRefusesCountsBeyondTheLimit) {
  const int records = 150000;
  fs::path dir = root_ / "large";
  ASSERT_EQ(
      run(root_, bin("hvdat") + " mkdemo " + dir.string() +
                     " --release 2.X --databases 1 --seed 2 --records " + std::to_string(records)),
      0)
      << readFile(root_ / "out.txt");
  // The arguments repeat those of the command above: one database, the same record count, seed 2.
  const auto content = makeDemoContent(1, records, 2);
  const std::vector<DemoBurial>& burials = content[0].burials;
  ASSERT_EQ(burials.size(), static_cast<size_t>(records));
  size_t live = 0;
  for (const auto& b : burials) live += b.deleted ? 0 : 1;

  fs::current_path(dir);
  installEngineHooks();
  // Nothing has been converted here, so the file is read with the old CMO layout, and the last
  // name below is expected at 15 characters in its original case.
  auto cmo = opened(&layouts::FileDeclarations::CMO, "CEM1.DAT");
  EXPECT_EQ(liveRecordCount(cmo), live);
  // The highest live record is found by its key, so the key files hold the
  // records to the end.
  auto last = std::find_if(burials.rbegin(), burials.rend(),
                           [](const DemoBurial& b) { return !b.deleted; });
  ASSERT_NE(last, burials.rend());
  const auto& num = cmo.fields[layouts::fieldIndex(cmo, "CEMETERY_NUM")];
  const auto& add = cmo.fields[layouts::fieldIndex(cmo, "ADD_NUM")];
  // Both parts of the key must be in the buffer before getByKey, which searches with them and then
  // fills the same buffer with the record found.
  encodeI32(cmo.buffer.data() + num.offset, last->cemeteryNum);
  encodeI32(cmo.buffer.data() + add.offset, last->addNum);
  ASSERT_EQ(getByKey(cmo, layouts::keyIndex(cmo, "CEMETERY_KEY")), 0);
  EXPECT_EQ(text(cmo, "LAST_NAME"), padded(last->lastName, 15));
  EXPECT_EQ(text(cmo, "FIRST_NAME"), padded(last->firstName, 20));
  EXPECT_EQ(text(cmo, "YR_OF_DEATH"), padded(last->yrOfDeath, 4));
  EXPECT_EQ(cmo.memo, padded(last->remarks, 350));
  closeDataFile(cmo);
  fs::current_path(saved_);

  // A folder that cannot be made tells a count refused (2) from a count
  // taken (1, the folder).
  const fs::path here = root_ / "refused";
  fs::create_directories(here);
  // Covers one past the upper limit, one below the lower limit, a negative number, and digits
  // followed by a letter, which must not be read as 12.
  for (const char* count : {"10000001", "0", "-5", "12x"}) {
    Ran r = runApart(
        here, bin("hvdat") + " mkdemo /proc/hvdat-no-such-dir --release 2.X --records " + count);
    EXPECT_EQ(r.code, 2) << count << ": " << r.err;
    EXPECT_NE(r.err.find("--records must be a number from 1 to 10000000"), std::string::npos)
        << count << ": " << r.err;
  }
  // The limit itself is accepted, so the run gets as far as the folder and fails there, without
  // writing ten million records.
  Ran taken = runApart(
      here, bin("hvdat") + " mkdemo /proc/hvdat-no-such-dir --release 2.X --records 10000000");
  EXPECT_EQ(taken.code, 1) << taken.err;
}

// hvdat list reads a file with the layout of its own header: the old 2.X
// cemetery file before the conversion, the new one after it.
TEST_F(MkdemoTest, ListShowsAFileWithItsOwnLayout) {
  fs::path dir = root_ / "list";
  ASSERT_EQ(run(root_, bin("hvdat") + " mkdemo " + dir.string() + " --release 2.X --seed 9"), 0);
  auto content = makeDemoContent(3, 40, 9);
  size_t live = 0, slots = content[0].burials.size();
  for (const auto& b : content[0].burials) live += b.deleted ? 0 : 1;
  const DemoBurial* first = &content[0].burials[0];

  // The file is asked for in lower case and without its extension, so this also covers how list
  // finds a file by a short name.
  ASSERT_EQ(run(dir, bin("hvdat") + " list cem1 --limit 1"), 0);
  std::string before = readFile(dir / "out.txt");
  EXPECT_NE(before.find("prefix CMO, 12 fields, 2 keys, record length 75"), std::string::npos)
      << before;
  EXPECT_NE(before.find("records " + std::to_string(slots) + ", deleted slots " +
                        std::to_string(slots - live) + ", live records " + std::to_string(live)),
            std::string::npos)
      << before;
  // The name is expected between quotes without the field's trailing blanks, so it is not padded
  // here.
  EXPECT_NE(before.find("  LAST_NAME      \"" + first->lastName + "\""), std::string::npos)
      << before;
  // The summary's "records 40" cannot match, since an "s" follows "record"; only a second listed
  // record would.
  EXPECT_EQ(before.find("record 2"), std::string::npos) << before;

  ASSERT_EQ(run(dir, bin("hvconv") + " --from=2.X"), 0);
  ASSERT_EQ(run(dir, bin("hvdat") + " list CEM1.DAT"), 0);
  std::string after = readFile(dir / "out.txt");
  EXPECT_NE(after.find("prefix CMT, 17 fields, 8 keys, record length 173"), std::string::npos)
      << after;
  // The conversion leaves deleted slots behind: with 40 slots of which 3 are deleted, the new file
  // has 37 records and no deleted slot.
  EXPECT_NE(after.find("records " + std::to_string(live) + ", deleted slots 0"), std::string::npos)
      << after;
  EXPECT_NE(after.find("  LAST_NAME      \"" + runtime::toUpper(first->lastName) + "\""),
            std::string::npos)
      << after;
  // Without --limit the listing must reach the last record, whose number equals the live count now
  // that the slots are closed up.
  EXPECT_NE(after.find("record " + std::to_string(live)), std::string::npos) << after;

  EXPECT_EQ(run(dir, bin("hvdat") + " list NOSUCH"), 1);
}

}  // namespace
}  // namespace hv::tools
