/*
 * Checks the engine's file declarations against layouts kept separately in the test fixtures. One
 * table pairs each declaration with its fixture layout, byte counts and disk name; the create test
 * builds the expected header and descriptors from it and compares them with the file on disk, and
 * the buffer test walks the same table. Further tests cover how disk names follow the program
 * variables, opening a file under another prefix, and lookups by name. The sample tests read
 * copies of old installations, taking file names from the profile records first. Program variables
 * and the set of open files are shared state, so names are set before each operation and files are
 * closed afterwards.
 */
#include "app/declarations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program_variables.h"
#include "datafile/disk_names.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "tests/app/fixtures/old_release.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"

namespace hv::app {
namespace {

HV_ENGINE_STATEMENTS;

using testfiles::Bytes;

// Each declaration against the record layout the test fixtures transcribe
// from the layout tables on their own (tests/app/fixtures/old_release.h):
// the prefix a declaration writes, the layout, the descriptor bytes and the
// data offset worked out from the tables, and the name its file gets below.
struct Expected {
  std::string prefix;
  // A pointer to member, not a reference, because the table is static while each test makes its
  // own FileDeclarations; decls.*(e.member) joins the two.
  datafile::FileDeclaration FileDeclarations::*member;
  // Held by reference, so the layout has to live as long as the static table.
  const fixtures::Layout& layout;
  int descriptorBytes;
  int dataOffset;
  std::string diskName;
};

// Rows may share a layout: CMO and CMP both use cemetery2x and so have the same 392 and 477, yet
// their expected bytes differ because the prefix is part of the header and of each descriptor
// name.
const std::vector<Expected>& expectations() {
  using namespace fixtures;
  // clang-format off
  static const std::vector<Expected> e = {
      {"CMT", &FileDeclarations::CMT, cemeteryNew(), 737, 822, "NEWCEM"},
      {"CM3", &FileDeclarations::CM3, cemetery3x(),  456, 541, "OLDCEM"},
      {"CMO", &FileDeclarations::CMO, cemetery2x(),  392, 477, "OLDCEM"},
      {"CMP", &FileDeclarations::CMP, cemetery2x(),  392, 477, "CEMTEMP"},
      {"CT3", &FileDeclarations::CT3, cemetery3x(),  456, 541, "CEMTEMP3"},
      {"RMX", &FileDeclarations::RMX, remarksNew(),  156, 241, "NEWREM"},
      {"RMO", &FileDeclarations::RMO, remarks2x(),   104, 189, "NEWREM"},
      {"RMT", &FileDeclarations::RMT, remarks2x(),   104, 189, "REMTEMP"},
      {"CLC", &FileDeclarations::CLC, locationNew(), 131, 216, "NEWLOC"},
      {"CL3", &FileDeclarations::CL3, locationOld(), 106, 191, "NEWLOC"},
      {"CLX", &FileDeclarations::CLX, locationOld(), 106, 191, "LOC_TMP"},
      {"PRO", &FileDeclarations::PRO, profile(),     158, 243, "HVLPRO"},
  };
  // clang-format on
  return e;
}

// The fixed clock of the tests: 2 January 2026, 03:04:05.06.
platform::LocalTime fixedClock() {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 1;
  t.day = 2;
  t.hour = 3;
  t.minute = 4;
  t.second = 5;
  t.hundredth = 6;
  return t;
}
// 3 x 360000 + 4 x 6000 + 5 x 100 + 6 + 1; 1 January 2000 is day 72687,
// and 26 years with 7 leap days follow to 1 January 2026.
constexpr uint32_t kFixedTime = 1104507;
// The last 1 steps from 1 January to 2 January: 72687 + 9490 + 7 + 1 = 82185.
constexpr uint32_t kFixedDate = 72687 + 26 * 365 + 7 + 1;

// The header and descriptors CREATE writes, worked out from the tables.
std::vector<uint8_t> expectedFile(const Expected& e) {
  // A field descriptor takes 1 + 16 + 2 + 2 + 6 = 27 bytes. A key takes 1 + 16 + 1 + 1 = 19, plus
  // 1 + 2 + 2 + 1 = 6 for each field in it, so a key over two fields takes 31.
  const fixtures::Layout& l = e.layout;
  Bytes d;
  for (const fixtures::Field& f : l.fields)
    d.u8(f.type).text(e.prefix + ":" + f.name, 16).u16(f.offset).u16(f.length).zeros(6);
  for (const fixtures::Key& k : l.keys) {
    d.u8(static_cast<uint32_t>(k.fields.size())).text(e.prefix + ":" + k.name, 16);
    d.u8(k.flags).u8(k.length);
    int sum = 0;
    for (int n : k.fields) {
      // Key parts are field numbers counted from 1, hence the n - 1; the number itself is written
      // to the descriptor unchanged.
      const fixtures::Field& f = l.fields[n - 1];
      d.u8(f.type).u16(n).u16(f.offset).u8(f.length);
      sum += f.length;
    }
    // Tests the fixture rather than the program: a key must be as long as its fields together. The
    // checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(sum, k.length) << e.prefix << ":" << k.name;
  }
  testfiles::OldHeader h;
  h.attributes = l.attributes;
  h.keyCount = static_cast<uint8_t>(l.keys.size());
  h.fieldCount = static_cast<uint16_t>(l.fields.size());
  h.recordLength = l.recordLength();
  h.dataOffset = static_cast<uint32_t>(e.dataOffset);
  h.recordName = "RECORD";
  h.memoName = l.memoName;
  h.prefix = e.prefix;
  h.secondPrefix = "   ";
  h.memoLength = l.memoLength;
  h.changeTime = kFixedTime;
  h.changeDate = kFixedDate;
  std::vector<uint8_t> out = testfiles::headerBytes(h);
  EXPECT_EQ(static_cast<int>(d.size()), e.descriptorBytes) << e.prefix;
  // The header is 85 bytes and the descriptors follow it directly, so records start at 85 plus
  // their size: 85 + 737 = 822 for CMT.
  EXPECT_EQ(85 + e.descriptorBytes, e.dataOffset) << e.prefix;
  out.insert(out.end(), d.bytes().begin(), d.bytes().end());
  return out;
}

class DeclarationsTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so files a failed test left open are closed while their
  // directory still exists.
  void TearDown() override { closeAllOpenFiles(); }
  testfiles::ScratchDirectory dir_;
};

TEST_F(DeclarationsTest, CreateWritesTheHeaderAndDescriptorsOfEachDeclaration) {
  platform::FaultEnv clock(platform::posixEnv());
  clock.setClock(fixedClock());
  // Declared after the clock it uses, and therefore destroyed before it.
  platform::ScopedEnv use(clock);
  for (const Expected& e : expectations()) {
    SCOPED_TRACE(e.prefix);
    FileDeclarations decls = makeFileDeclarations();
    // All three variables get the same name, so the loop need not know which one a declaration
    // reads. Declarations with a constant name ignore them, and their rows carry that constant.
    programVariables().DATA_FILE_NAME = e.diskName;
    programVariables().REMARKS_FILE_NAME = e.diskName;
    programVariables().LOCATION_FILE_NAME = e.diskName;
    datafile::FileDeclaration& decl = decls.*(e.member);
    ASSERT_EQ(createDataFile(decl), 0);
    std::string data = e.diskName + ".DAT";
    EXPECT_EQ(testfiles::readFileBytes(dir_.file(data)), expectedFile(e));
    // Read back: the file opens with the declaration and says the same.
    datafile::OpenFile& file = datafile::openFileOf(decl);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.header.dataOffset, static_cast<uint32_t>(e.dataOffset));
    EXPECT_EQ(file.header.recordLength, e.layout.recordLength());
    // The memo name is blank padded to 12 characters in the header, so a layout without one
    // expects 12 blanks.
    EXPECT_EQ(file.header.memoName, (e.layout.memoName + "            ").substr(0, 12));
    EXPECT_EQ(file.header.prefix, e.prefix);
    EXPECT_EQ(file.header.changeTime, kFixedTime);
    EXPECT_EQ(file.header.changeDate, kFixedDate);
    // CREATE leaves the file open, so it is closed first to make the following open read the
    // header from disk.
    ASSERT_EQ(closeDataFile(decl), 0);
    EXPECT_EQ(openDataFile(decl), 0);
    EXPECT_EQ(closeDataFile(decl), 0);
    // One key file per key, and a memo file only with the memo attribute.
    for (size_t k = 1; k <= e.layout.keys.size(); ++k) {
      std::string key = e.diskName + ".K0" + std::to_string(k);
      EXPECT_TRUE(dir_.exists(key)) << key;
      if (dir_.exists(key)) {
        EXPECT_EQ(dir_.size(key), 1024u) << key;
      }
    }
    // The number after the last key must have no file. Pasting the digit behind "K0" works up to
    // eight keys here; a ninth would make this look for K010.
    EXPECT_FALSE(dir_.exists(e.diskName + ".K0" + std::to_string(e.layout.keys.size() + 1)));
    EXPECT_EQ(dir_.exists(e.diskName + ".MEM"), e.layout.memoLength != 0);
    if (e.layout.memoLength != 0) {
      EXPECT_EQ(dir_.size(e.diskName + ".MEM"), 6u);
    }
    // OLDCEM, NEWREM and NEWLOC each serve two rows, so the file is removed before a later pass
    // creates one of the same name.
    ASSERT_EQ(eraseDataFile(decl), 0);
  }
}

TEST_F(DeclarationsTest, BuffersStartWithBlanksAndZeros) {
  FileDeclarations decls = makeFileDeclarations();
  for (const Expected& e : expectations()) {
    SCOPED_TRACE(e.prefix);
    const datafile::FileDeclaration& decl = decls.*(e.member);
    // Fatal on purpose: the loop below indexes the buffer by the layout's offsets and relies on
    // this size.
    ASSERT_EQ(decl.buffer.size(), e.layout.dataLength);
    for (const fixtures::Field& f : e.layout.fields)
      for (int i = 0; i < f.length; ++i)
        ASSERT_EQ(decl.buffer[f.offset + i], f.type == fixtures::STRING ? ' ' : 0) << f.name;
    EXPECT_EQ(decl.memo, std::string(e.layout.memoLength, ' '));
  }
}

TEST_F(DeclarationsTest, DiskNamesComeFromTheVariablesAtTheTimeOfTheOperation) {
  FileDeclarations decls = makeFileDeclarations();
  // Blanks around the name are dropped, letters are raised and the extension is added: "  cem1
  // " becomes CEM1.DAT. An extension already given is kept, as with cem2.dat below.
  programVariables().DATA_FILE_NAME = "  cem1      ";
  ASSERT_EQ(createDataFile(decls.CMT), 0);
  EXPECT_EQ(datafile::openFileOf(decls.CMT).path, dir_.file("CEM1.DAT"));
  for (const char* ext : {"DAT", "K01", "K02", "K03", "K04", "K05", "K06", "K07", "K08", "MEM"})
    EXPECT_TRUE(dir_.exists(std::string("CEM1.") + ext)) << ext;
  ASSERT_EQ(closeDataFile(decls.CMT), 0);
  // The next database: the same declaration names another file.
  programVariables().DATA_FILE_NAME = "cem2.dat";
  ASSERT_EQ(createDataFile(decls.CMT), 0);
  EXPECT_EQ(datafile::openFileOf(decls.CMT).path, dir_.file("CEM2.DAT"));
  ASSERT_EQ(closeDataFile(decls.CMT), 0);

  struct Constant {
    datafile::FileDeclaration FileDeclarations::*member;
    const char* name;
  } constants[] = {{&FileDeclarations::CMP, "CEMTEMP.DAT"},
                   {&FileDeclarations::CT3, "CEMTEMP3.DAT"},
                   {&FileDeclarations::RMT, "REMTEMP.DAT"},
                   {&FileDeclarations::CLX, "LOC_TMP.DAT"},
                   {&FileDeclarations::PRO, "HVLPRO.DAT"}};
  // DATA_FILE_NAME still holds cem2.dat here, which shows that these names do not depend on it.
  for (const Constant& c : constants) EXPECT_EQ((decls.*(c.member)).diskName(), c.name);
  programVariables().REMARKS_FILE_NAME = "REM9";
  programVariables().LOCATION_FILE_NAME = "LOC9";
  EXPECT_EQ(decls.RMX.diskName(), "REM9");
  EXPECT_EQ(decls.RMO.diskName(), "REM9");
  EXPECT_EQ(decls.CLC.diskName(), "LOC9");
  EXPECT_EQ(decls.CL3.diskName(), "LOC9");
  // diskName() returns the variable as it was set, in lower case; the upper-case form appears only
  // in the path of the opened file.
  EXPECT_EQ(decls.CM3.diskName(), "cem2.dat");
  EXPECT_EQ(decls.CMO.diskName(), "cem2.dat");
}

TEST_F(DeclarationsTest, AFileWrittenUnderOnePrefixOpensUnderItsTwin) {
  FileDeclarations decls = makeFileDeclarations();
  // CEMTEMP is the constant name of CMP, so both declarations now refer to one file.
  programVariables().DATA_FILE_NAME = "CEMTEMP";
  ASSERT_EQ(createDataFile(decls.CMO), 0);
  ASSERT_EQ(closeDataFile(decls.CMO), 0);
  EXPECT_EQ(openDataFile(decls.CMP), 0);
  // The prefix in the header stays that of the creator; opening neither compares nor rewrites it.
  EXPECT_EQ(datafile::openFileOf(decls.CMP).header.prefix, "CMO");
}

TEST_F(DeclarationsTest, LookupsByName) {
  FileDeclarations decls = makeFileDeclarations();
  EXPECT_EQ(fieldIndex(decls.CMT, "LAST_NAME"), 4u);
  // A missing field answers kNoField and a missing key -1, so callers test each against its own
  // value.
  EXPECT_EQ(fieldIndex(decls.CMT, "NO_SUCH"), kNoField);
  EXPECT_EQ(keyIndex(decls.CLC, "NAME_KEY"), 1);
  EXPECT_EQ(keyIndex(decls.CL3, "NAME_KEY"), -1);
}

// The two old-release installations: every profile record names files that
// open with the release's declarations (or answer 46 where a key file is
// missing), and every live record of them reads, memo included.
std::string field(const datafile::FileDeclaration& d, size_t offset, size_t length) {
  // Copies raw bytes, trailing blanks included, without a bounds check; offset + length must lie
  // within the buffer.
  return std::string(reinterpret_cast<const char*>(d.buffer.data() + offset), length);
}

void checkSampleRelease(const std::string& release, bool release2) {
  std::string from = std::string(HV_SOURCE_DIR) + "/../shared/samples/" + release;
  if (!std::filesystem::is_directory(from)) GTEST_SKIP() << "no sample installations";
  // Works on a copy so the samples stay untouched. Copied files keep the mode of their source, so
  // write permission is added for read-only samples.
  testfiles::ScratchDirectory dir;
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    std::filesystem::path to = dir.file(e.path().filename().string());
    std::filesystem::copy_file(e.path(), to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  FileDeclarations decls = makeFileDeclarations();
  ASSERT_EQ(openDataFile(decls.PRO), 0);
  struct Profile {
    std::string data, location, remarks;
  };
  std::vector<Profile> profiles;
  setSequence(decls.PRO);
  // All profiles are collected before PRO is closed, since each read replaces the record buffer.
  // The three names lie at offsets 0, 12 and 24, 12 bytes each.
  while (nextRecord(decls.PRO) == 0)
    profiles.push_back(
        {field(decls.PRO, 0, 12), field(decls.PRO, 12, 12), field(decls.PRO, 24, 12)});
  EXPECT_EQ(profiles.size(), liveRecordCount(decls.PRO));
  // Without a profile the loop below would check nothing and still pass.
  ASSERT_FALSE(profiles.empty());
  ASSERT_EQ(closeDataFile(decls.PRO), 0);

  for (const Profile& p : profiles) {
    programVariables().DATA_FILE_NAME = p.data;
    programVariables().LOCATION_FILE_NAME = p.location;
    programVariables().REMARKS_FILE_NAME = p.remarks;
    // Both releases share the old location layout. Release 3 differs in using CM3 and already has
    // the new remarks layout, RMX.
    datafile::FileDeclaration* files[] = {release2 ? &decls.CMO : &decls.CM3, &decls.CL3,
                                          release2 ? &decls.RMO : &decls.RMX};
    for (datafile::FileDeclaration* d : files) {
      SCOPED_TRACE(d->prefix + " " + d->diskName());
      std::string path;
      ASSERT_EQ(datafile::formDiskName(d->diskName(), &path), 0);
      // Each key, numbered from 1, needs exactly one matching file whatever its letter case; none,
      // or more than one, counts as incomplete and the open must then answer 46.
      bool keysComplete = true;
      for (size_t k = 0; k < d->keys.size(); ++k)
        keysComplete =
            keysComplete &&
            datafile::caseVariants(datafile::keyFilePath(path, static_cast<unsigned>(k + 1), false))
                    .size() == 1;
      int rc = openDataFile(*d);
      EXPECT_EQ(rc, keysComplete ? 0 : 46);
      if (rc != 0) continue;
      uint32_t live = liveRecordCount(*d);
      uint32_t read = 0;
      setSequence(*d);
      while (nextRecord(*d) == 0) {
        ++read;
        EXPECT_EQ(d->memo.size(), d->hasMemo() ? d->memoLength : 0u);
      }
      EXPECT_EQ(read, live);
      // The loop ends on any nonzero code, so the count and the end-of-file state together show
      // that it stopped at the end and not at an error.
      EXPECT_EQ(endOfFile(*d), 1);
      ASSERT_EQ(closeDataFile(*d), 0);
    }
  }
}

TEST(SampleInstallationsTest, Release2FilesReadWithTheirDeclarations) {
  checkSampleRelease("release-2x", true);
  // A failed ASSERT or a skip only returns from the helper, so this still runs and leaves no open
  // files to the next test.
  closeAllOpenFiles();
}

TEST(SampleInstallationsTest, Release3FilesReadWithTheirDeclarations) {
  checkSampleRelease("release-3x", false);
  closeAllOpenFiles();
}

}  // namespace
}  // namespace hv::app
