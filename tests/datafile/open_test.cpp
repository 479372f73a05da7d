/*
 * Exercises the opening, creating, closing, erasing and renaming of data files together with their
 * key and memo companions, all through calls on a FileDeclaration. Most tests build a small PEOPLE
 * file on a real disk directory, close it, damage or rename what lies there or change the
 * declaration, and then check the code returned, the files left behind and whether anything stayed
 * open. The table of open files, the hooks and the current Env are shared by the whole process, so
 * what one test leaves set would reach the next. Failures of the system itself are produced by
 * putting a FaultEnv in place for a limited scope.
 */
#include "datafile/open_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/engine_hooks.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"
#include "tests/datafile/data_file_support.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testfiles::patchFile;
using testfiles::patchU16;
using testfiles::patchU32;
using testfiles::readFileBytes;
using testfiles::writeFileBytes;
using testing::peopleDeclaration;
using testing::setPerson;

// Gives each test a fresh current directory and leaves the shared engine state empty afterwards.
// The directory has to be the current one because the declarations mostly carry bare names such as
// PEOPLE, which resolve against it.
class OpenTest : public ::testing::Test {
 protected:
  // The hooks set by a test hold references to its local variables, which are gone by the time
  // this runs, so they are cleared before anything is closed. The files are closed here rather
  // than later because the scratch directory is a member and is removed only after TearDown.
  void TearDown() override {
    setBreakCheck(nullptr);
    setBusyWaitHook(nullptr);
    closeAllOpenFiles();
  }
  // PEOPLE created with two records, then closed.
  void makePeople(FileDeclaration& d) {
    // An ASSERT that fails in here returns from this helper only; the calling test goes on, and
    // its later checks fail as well.
    ASSERT_EQ(createDataFile(d), 0);
    setPerson(d, 1, "ADAMS", "first memo");
    ASSERT_EQ(addRecord(d), 0);
    setPerson(d, 2, "BAKER");
    ASSERT_EQ(addRecord(d), 0);
    ASSERT_EQ(closeDataFile(d), 0);
  }
  // Both sides are asked because they can differ: a failed opening might mark the declaration
  // closed and still leave a key or memo file in the table.
  bool nothingOpen(FileDeclaration& d) {
    return !openFileOf(d).isOpen() && openFileTable().entries().empty();
  }
  testfiles::ScratchDirectory dir_;
};

TEST_F(OpenTest, CreateLeavesTheFileOpenAndReplacesAnExistingOne) {
  // A thousand bytes of filler are longer than what CREATE is expected to write, so the size check
  // below would show an old file that was overwritten but not cut.
  writeFileBytes(dir_.file("PEOPLE.DAT"), std::vector<uint8_t>(1000, 'x'));
  FileDeclaration d = peopleDeclaration();
  ASSERT_EQ(createDataFile(d), 0);
  EXPECT_TRUE(openFileOf(d).isOpen());
  EXPECT_EQ(dir_.size("PEOPLE.DAT"), testing::kPeopleDataOffset);
  EXPECT_EQ(dir_.size("PEOPLE.K01"), 1024u);
  EXPECT_EQ(dir_.size("PEOPLE.K02"), 1024u);
  // An empty memo file is just its header: a two-byte signature and a four-byte head of the free
  // chain.
  EXPECT_EQ(dir_.size("PEOPLE.MEM"), 6u);
  EXPECT_EQ(liveRecordCount(d), 0u);
  // Open already: ADD needs no OPEN, and a second OPEN is refused.
  setPerson(d, 7, "CLARK");
  // This record also gives the second CREATE something to lose: the count must fall from one to
  // zero and both sizes return to those of an empty file.
  EXPECT_EQ(addRecord(d), 0);
  EXPECT_EQ(openDataFile(d), runtime::kFileAlreadyOpen);
  EXPECT_TRUE(openFileOf(d).isOpen());
  // CREATE again replaces the file, closing it first.
  ASSERT_EQ(createDataFile(d), 0);
  EXPECT_TRUE(openFileOf(d).isOpen());
  EXPECT_EQ(liveRecordCount(d), 0u);
  EXPECT_EQ(dir_.size("PEOPLE.DAT"), testing::kPeopleDataOffset);
  EXPECT_EQ(dir_.size("PEOPLE.MEM"), 6u);
}

TEST_F(OpenTest, CreateRefusesADeclarationWithoutTheCreateAttribute) {
  FileDeclaration d = peopleDeclaration();
  // Only this one bit is taken away, so the refusal can have no other cause, and it has to come
  // before a file appears on disk.
  d.attributes &= ~kAttrCreate;
  EXPECT_EQ(createDataFile(d), runtime::kNoCreateAttribute);
  EXPECT_FALSE(dir_.exists("PEOPLE.DAT"));
  EXPECT_TRUE(nothingOpen(d));
}

// These failures come back as plain return codes and also become the current error. The openings
// fail at different depths, some with the data file or a key file already open, so each case
// checks that what had been opened before the failure was let go again.
TEST_F(OpenTest, ReturnedFailuresLeaveEverythingClosed) {
  struct Case {
    const char* what;
    std::function<void(testfiles::ScratchDirectory&)> damage;
    int code;
  } cases[] = {
      {"refused bit", [](auto& dir) { patchU16(dir.file("PEOPLE.DAT"), 2, 0x00B8); },
       runtime::kFileMismatch},
      {"memo signature",
       [](auto& dir) {
         // The signature is stored low byte first, so a good file starts with 4D 33 for 0x334D.
         // These bytes read as 0x344D and differ in the high byte only.
         patchFile(dir.file("PEOPLE.MEM"), 0, {0x4D, 0x34});
       },
       runtime::kInvalidMemoFile},
      {"memo header cut short",
       [](auto& dir) { std::filesystem::resize_file(dir.file("PEOPLE.MEM"), 5); },
       runtime::kInvalidMemoFile},
      {"memo file missing", [](auto& dir) { std::filesystem::remove(dir.file("PEOPLE.MEM")); },
       platform::kFileNotFound},
      {"second key file missing",
       [](auto& dir) { std::filesystem::remove(dir.file("PEOPLE.K02")); },
       runtime::kKeyFileMustBeRebuilt},
      {"data file missing", [](auto& dir) { std::filesystem::remove(dir.file("PEOPLE.DAT")); },
       platform::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    // Creating the file anew replaces whatever the previous case damaged, which keeps the cases
    // independent of their order.
    makePeople(d);
    c.damage(dir_);
    EXPECT_EQ(openDataFile(d), c.code);
    EXPECT_EQ(runtime::currentError(), c.code);
    EXPECT_TRUE(nothingOpen(d));
    // The key and memo files are free again: nothing holds them.
    for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM"}) {
      // Some cases remove a file as their damage; there is nothing to try for that one.
      if (!dir_.exists(name)) continue;
      platform::FileHandle h;
      // An exclusive opening for writing succeeds only when no other handle is held on the file,
      // so a handle leaked by the failed OPEN shows up here under the name of its file.
      EXPECT_EQ(platform::env().open(dir_.file(name), platform::Access::ReadWrite,
                                     platform::Sharing::Exclusive, &h),
                0)
          << name;
      (void)platform::env().close(h);
    }
  }
}

// The offsets follow the layout on disk: an 85-byte header, then 54 bytes for two field
// descriptors of 27, then 25 for a key descriptor with one component (19 + 6). Cutting the file at
// 85 + 54 + 25 + 10 leaves the first key whole and the second with 10 bytes, so the report names
// PEOPLE.K02. Offset 21 holds the start of the slots; 85 + 54 + 20 puts it five bytes before the
// end of the first key descriptor.
TEST_F(OpenTest, DeclarationMismatchesAreFailuresOfTheOpening) {
  struct Case {
    const char* what;
    std::function<void(FileDeclaration&, testfiles::ScratchDirectory&)> damage;
    const char* report;
  } cases[] = {
      {"header cut short",
       [](auto&, auto& dir) { std::filesystem::resize_file(dir.file("PEOPLE.DAT"), 84); },
       "ERROR CODE:36 INVALID DATA FILE"},
      {"signature", [](auto&, auto& dir) { patchU16(dir.file("PEOPLE.DAT"), 0, 0x3344); },
       "ERROR CODE:36 INVALID DATA FILE"},
      {"record length", [](auto& d, auto&) { d.recordDataLength = 25; },
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"key count", [](auto& d, auto&) { d.keys.pop_back(); },
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"memo bit", [](auto& d, auto&) { d.attributes = 0x00A0; },
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"reclaim bit", [](auto& d, auto&) { d.attributes = 0x0088; },
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"protected header", [](auto&, auto& dir) { patchU16(dir.file("PEOPLE.DAT"), 2, 0x00AA); },
       "ERROR CODE:47 INVALID RECORD DECLARATION"},
      {"memo length", [](auto& d, auto&) { d.memoLength = 301; },
       "PEOPLE.MEM\nERROR CODE:47 INVALID RECORD DECLARATION"},
      {"key flags", [](auto& d, auto&) { d.keys[1].flags = 0x50; },
       "PEOPLE.K02\nERROR CODE:42 INVALID KEY DECLARATION"},
      {"key length", [](auto& d, auto&) { d.keys[0].length = 5; },
       "PEOPLE.K01\nERROR CODE:42 INVALID KEY DECLARATION"},
      {"key descriptors cut short",
       [](auto&, auto& dir) {
         // Fields say 6 descriptors: the key descriptors run past the slots
         // and the end of the file.
         std::filesystem::resize_file(dir.file("PEOPLE.DAT"), 85 + 54 + 25 + 10);
       },
       "PEOPLE.K02\nERROR CODE:38 INVALID KEY FILE"},
      {"reserved extension", [](auto& d, auto&) { d.diskNameConstant = "PEOPLE.K05"; },
       "ERROR CODE:66 INVALID FILE EXTENSION"},
      {"slots inside the descriptors",
       [](auto&, auto& dir) { patchU32(dir.file("PEOPLE.DAT"), 21, 85 + 54 + 20); },
       "PEOPLE.DAT\nERROR CODE:36 INVALID DATA FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    ASSERT_EQ(createDataFile(d), 0);
    ASSERT_EQ(closeDataFile(d), 0);
    // The damage goes either to the file or to the declaration, and always after the close, so
    // that it is the next opening that meets it.
    c.damage(d, dir_);
    // OPEN and an implicit opening alike hand back the failure with the
    // report's operation and code, and the caller goes on.
    for (OpenPurpose purpose : {OpenPurpose::kOpenStatement, OpenPurpose::kImplicit}) {
      int code = 0;
      const runtime::Failure failed = tryOpenDataFile(d, purpose, &code);
      // The report is put together from operation, code and text and then searched for the
      // expected part. The operation may hold a full path, and the search still matches its last
      // component; a case without a file name checks only code and text.
      EXPECT_NE((failed.operation + "\nERROR CODE:" + std::to_string(failed.code) + " " +
                 runtime::errorText(failed.code))
                    .find(c.report),
                std::string::npos)
          << failed.operation << " " << failed.code;
      // The second purpose has to start with nothing open, or its result could come from the first
      // attempt instead of from the damage.
      closeAllOpenFiles();
    }
  }
}

TEST_F(OpenTest, OpenCorrectsTheCreateBitWithoutANewChangeStamp) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  // 0x0028 is 0x00A8 without 0x80, the create bit, while the declaration still has it. OPEN is
  // expected to bring the file into line with the declaration.
  patchU16(dir_.file("PEOPLE.DAT"), 2, 0x0028);
  std::vector<uint8_t> before = readFileBytes(dir_.file("PEOPLE.DAT"));
  ASSERT_EQ(openDataFile(d), 0);
  std::vector<uint8_t> after = readFileBytes(dir_.file("PEOPLE.DAT"));
  EXPECT_EQ(testfiles::u16At(after, 2), 0x00A8);
  // The one byte that may differ is put back, so the comparison covers the whole rest of the file,
  // the change time and date in the header included.
  after[2] = before[2];
  EXPECT_EQ(after, before);  // the change stamp and everything else unchanged
  // The other way round too: a create bit the declaration lacks is cleared.
  ASSERT_EQ(closeDataFile(d), 0);
  d.attributes = 0x0028;
  ASSERT_EQ(openDataFile(d), 0);
  EXPECT_EQ(testfiles::u16At(readFileBytes(dir_.file("PEOPLE.DAT")), 2), 0x0028);
}

TEST_F(OpenTest, AFileThatCannotBeWrittenOpensReadOnly) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM"})
    chmod(dir_.file(name).c_str(), 0444);
  // This code is a notice, not a refusal: it is not zero, yet the file is open and usable. A
  // caller that takes any nonzero result for a failure would leave the file open.
  EXPECT_EQ(openDataFile(d), runtime::kFileOpenedReadOnly);
  OpenFile& f = openFileOf(d);
  EXPECT_TRUE(f.isOpen());
  EXPECT_TRUE(f.readOnly);
  // The data file, the memo file and the two key files, so the companions were opened as well.
  EXPECT_EQ(openFileTable().entries().size(), 4u);
  // Reading works; the file stays as it was.
  std::vector<uint8_t> before = readFileBytes(dir_.file("PEOPLE.DAT"));
  setSequence(d);
  ASSERT_EQ(nextRecord(d), 0);
  EXPECT_EQ(testing::personName(d), "ADAMS");
  EXPECT_EQ(closeDataFile(d), 0);
  EXPECT_EQ(readFileBytes(dir_.file("PEOPLE.DAT")), before);
}

// The checks before a conversion open the files they read read-only from
// the start: even a file that could be written, and whose create bit OPEN
// would correct, is left exactly as it is.
TEST_F(OpenTest, AReadOnlyOpeningOfAWritableFileChangesNothing) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  patchU16(dir_.file("PEOPLE.DAT"), 2, 0x0028);  // a create bit to correct
  std::vector<uint8_t> before = readFileBytes(dir_.file("PEOPLE.DAT"));
  int code = 0;
  // The two results are separate: the Failure is empty because the opening succeeded, while the
  // code carries the read-only notice. The files stay writable on disk here, so only the access
  // asked for can keep the header from being corrected.
  ASSERT_FALSE(tryOpenDataFile(d, OpenPurpose::kImplicit, &code, OpenAccess::kReadOnly));
  EXPECT_EQ(code, runtime::kFileOpenedReadOnly);
  EXPECT_TRUE(openFileOf(d).readOnly);
  setSequence(d);
  ASSERT_EQ(nextRecord(d), 0);
  EXPECT_EQ(testing::personName(d), "ADAMS");
  EXPECT_EQ(closeDataFile(d), 0);
  EXPECT_EQ(readFileBytes(dir_.file("PEOPLE.DAT")), before);
}

TEST_F(OpenTest, AFileHeldByAnotherWriterIsASharingConflict) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  platform::FileHandle other;
  ASSERT_EQ(platform::posixEnv().open(dir_.file("PEOPLE.DAT"), platform::Access::ReadWrite,
                                      platform::Sharing::Exclusive, &other),
            0);
  // A file held by someone else must not fall back to a read-only opening, as one without write
  // permission does. The extended error checked next is what tells the two kinds of denied access
  // apart.
  EXPECT_EQ(openDataFile(d), platform::kAccessDenied);
  EXPECT_EQ(platform::lastExtendedError(), platform::kSharingViolation);
  EXPECT_TRUE(nothingOpen(d));
  (void)platform::posixEnv().close(other);
  // The same declaration opens once the other handle is gone, so the refused attempt left nothing
  // behind that blocks it.
  EXPECT_EQ(openDataFile(d), 0);
}

TEST_F(OpenTest, NamesOnDiskAnswerInAnyLetterCase) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  std::filesystem::rename(dir_.file("PEOPLE.DAT"), dir_.file("people.dat"));
  std::filesystem::rename(dir_.file("PEOPLE.K01"), dir_.file("People.K01"));
  std::filesystem::rename(dir_.file("PEOPLE.K02"), dir_.file("people.k02"));
  std::filesystem::rename(dir_.file("PEOPLE.MEM"), dir_.file("People.Mem"));
  // Blanks around the name, mixed case and no extension: the name is formed as PEOPLE.DAT and then
  // found on disk as people.dat, which is the spelling the path must show.
  d.diskNameConstant = "  People ";
  ASSERT_EQ(openDataFile(d), 0);
  EXPECT_EQ(openFileOf(d).path, dir_.file("people.dat"));
  EXPECT_EQ(liveRecordCount(d), 2u);
  setSequence(d);
  ASSERT_EQ(nextRecord(d), 0);
  // The memo text comes from People.Mem, so this shows that the companions were found under their
  // own spellings too. Only the ten characters of the text are compared, whatever fills the rest
  // of the memo.
  EXPECT_EQ(openFileOf(d).declaration->memo.substr(0, 10), "first memo");
}

TEST_F(OpenTest, TwoDeclarationsOnOneFileAreRefused) {
  FileDeclaration a = peopleDeclaration();
  makePeople(a);
  // The name is spelled differently on purpose: the refusal has to recognise the file itself, not
  // equal text in two declarations.
  FileDeclaration b = peopleDeclaration(true, "people.dat");
  ASSERT_EQ(openDataFile(a), 0);
  EXPECT_EQ(openDataFile(b), runtime::kFileAlreadyOpen);
  EXPECT_FALSE(openFileOf(b).isOpen());
  // These are the four files of the first declaration; the refused one added none.
  EXPECT_EQ(openFileTable().entries().size(), 4u);
  // Nor may another declaration create it under the open one.
  EXPECT_EQ(createDataFile(b), runtime::kFileAlreadyOpen);
  EXPECT_EQ(liveRecordCount(a), 2u);
}

// Names are put in upper case, get DAT when they have no extension, and take either slash; a drive
// letter is dropped and a leading separator starts at the root. Code 66 is a well-formed name
// whose extension is reserved for companions: K05 is refused, while K10, K0A and KA1 pass. Code 45
// is a name that breaks the form, such as nine characters before the dot, four after it, two dots,
// a blank inside, or nothing left after the last separator.
TEST_F(OpenTest, DiskNamesFollowTheNameRules) {
  std::string cwd = dir_.path();
  struct Case {
    const char* text;
    int code;
    std::string path;
  } cases[] = {
      {"  cem1  ", 0, cwd + "/CEM1.DAT"},
      {"cem1.old", 0, cwd + "/CEM1.OLD"},
      {"C:CEM1", 0, cwd + "/CEM1.DAT"},
      {"sub\\Cem1", 0, cwd + "/SUB/CEM1.DAT"},
      {"sub/../Cem1", 0, cwd + "/CEM1.DAT"},
      {"\\DATA\\X", 0, "/DATA/X.DAT"},
      {"a-b_c{1}.$$$", 0, cwd + "/A-B_C{1}.$$$"},
      {"NAME.K10", 0, cwd + "/NAME.K10"},
      {"NAME.K0A", 0, cwd + "/NAME.K0A"},
      {"NAME.KA1", 0, cwd + "/NAME.KA1"},
      {"NAME.DAT", 0, cwd + "/NAME.DAT"},
      {"NAME.K05", 66, ""},
      {"NAME.I19", 66, ""},
      {"NAME.MEM", 66, ""},
      {"NAME.M00", 66, ""},
      {"NAME.LOG", 66, ""},
      {"NAME.T00", 66, ""},
      {"", 45, ""},
      {"ABCDEFGHI", 45, ""},
      {"A.B.C", 45, ""},
      {"NAME.ABCD", 45, ""},
      {"A*B", 45, ""},
      {"A B", 45, ""},
      {"SUB\\", 45, ""},
      {"SUB\\..", 45, ""},
      {"1:NAME", 45, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(formDiskName(c.text, &path), c.code) << c.text;
    // The path is compared only on success; what it holds after a refusal is not part of what is
    // checked.
    if (c.code == 0) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }
}

TEST_F(OpenTest, KeyFilesAreNumberedInBase36) {
  FileDeclaration d = peopleDeclaration(false, "MANY");
  KeyDeclaration k = d.keys[1];
  d.keys.clear();
  // Thirty-six keys are the fewest that carry into the second digit: key 9 is K09, key 10 is K0A,
  // key 35 is K0Z and key 36 is K10.
  for (int i = 0; i < 36; ++i) d.keys.push_back(k);
  ASSERT_EQ(createDataFile(d), 0);
  for (const char* ext : {"K01", "K09", "K0A", "K0Z", "K10"})
    EXPECT_TRUE(dir_.exists(std::string("MANY.") + ext)) << ext;
  // There is no key 37, so the numbering must stop at K10.
  EXPECT_FALSE(dir_.exists("MANY.K11"));
  // A data file may itself be named .K10 but not .K05.
  FileDeclaration k10 = peopleDeclaration(false, "ODD.K10");
  EXPECT_EQ(createDataFile(k10), 0);
  EXPECT_TRUE(dir_.exists("ODD.K10"));
  EXPECT_TRUE(dir_.exists("ODD.K01"));
  FileDeclaration k05 = peopleDeclaration(false, "ODD.K05");
  EXPECT_EQ(createDataFile(k05), runtime::kInvalidFileExtension);
  EXPECT_FALSE(dir_.exists("ODD.K05"));
}

TEST_F(OpenTest, EraseDeletesTheDataFileAndEveryCompanion) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  std::filesystem::rename(dir_.file("PEOPLE.K02"), dir_.file("people.k02"));
  // An index declaration has no file; that is no error.
  KeyDeclaration index = d.keys[1];
  // As the third key it would be numbered K03, and no such file exists. The erase must pass over
  // it, since a companion that is really missing stops the erase with an error.
  index.flags = 0x71;
  d.keys.push_back(index);
  EXPECT_EQ(eraseDataFile(d), 0);
  for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "people.k02", "PEOPLE.MEM"})
    EXPECT_FALSE(dir_.exists(name)) << name;
}

TEST_F(OpenTest, EraseStopsAtTheFirstCompanionThatIsMissing) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  std::filesystem::remove(dir_.file("PEOPLE.K01"));
  // The data file goes first and the key files follow, so by the time the missing K01 is met
  // PEOPLE.DAT is already deleted, and K02 and the memo file are never reached. Nothing is put
  // back after the failure.
  EXPECT_EQ(eraseDataFile(d), platform::kFileNotFound);
  EXPECT_FALSE(dir_.exists("PEOPLE.DAT"));
  EXPECT_TRUE(dir_.exists("PEOPLE.K02"));
  EXPECT_TRUE(dir_.exists("PEOPLE.MEM"));
}

TEST_F(OpenTest, EraseRefusesOpenFiles) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  ASSERT_EQ(openDataFile(d), 0);
  EXPECT_EQ(eraseDataFile(d), runtime::kFileAlreadyOpen);
  // Another declaration of the same file, while this one has it open.
  FileDeclaration other = peopleDeclaration(true, "people");
  // This declaration is not open itself, so the check has to go by the file on disk and not by the
  // state of the declaration passed in.
  EXPECT_EQ(eraseDataFile(other), runtime::kFileAlreadyOpen);
  ASSERT_EQ(closeDataFile(d), 0);
  for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM"})
    EXPECT_TRUE(dir_.exists(name)) << name;
}

TEST_F(OpenTest, ATransactionLogStopsCreateEraseAndRename) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  // The log is empty and in lower case: its presence alone stops the three operations, and the
  // failure names it as it is spelled on disk.
  writeFileBytes(dir_.file("people.log"), {});
  int rc = 0;
  EXPECT_TRUE(testing_support::failedWith(tryEraseDataFile(d, &rc),
                                          runtime::kLogoutAlreadyActive, "people.log"));
  EXPECT_TRUE(testing_support::failedWith(tryCreateDataFile(d, &rc),
                                          runtime::kLogoutAlreadyActive, "people.log"));
  EXPECT_TRUE(testing_support::failedWith(tryRenameDataFile(d, "FOLK", &rc),
                                          runtime::kLogoutAlreadyActive, "people.log"));
  for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM"})
    EXPECT_TRUE(dir_.exists(name)) << name;
  // The old name must be free of a log before the next step, or it would be the one to stop the
  // rename and the new name would never be tested.
  std::filesystem::remove(dir_.file("people.log"));
  writeFileBytes(dir_.file("FOLK.LOG"), {});
  EXPECT_TRUE(testing_support::failedWith(tryRenameDataFile(d, "folk", &rc),
                                          runtime::kLogoutAlreadyActive, "FOLK.LOG"));
}

TEST_F(OpenTest, RenameMovesTheDataFileAndEveryCompanion) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  // Kept to show that the rename moves the contents as they are, without writing to them.
  std::vector<uint8_t> data = readFileBytes(dir_.file("PEOPLE.DAT"));
  // A file already under the new name is deleted first.
  writeFileBytes(dir_.file("folk.dat"), {1, 2, 3});
  EXPECT_EQ(renameDataFile(d, " folk "), 0);
  for (const char* name : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02", "PEOPLE.MEM", "folk.dat"})
    EXPECT_FALSE(dir_.exists(name)) << name;
  for (const char* name : {"FOLK.DAT", "FOLK.K01", "FOLK.K02", "FOLK.MEM"})
    EXPECT_TRUE(dir_.exists(name)) << name;
  EXPECT_EQ(readFileBytes(dir_.file("FOLK.DAT")), data);
  FileDeclaration folk = peopleDeclaration(true, "FOLK");
  // Opening under the new name proves more than the names on disk do: the data, key and memo files
  // must still fit together.
  EXPECT_EQ(openDataFile(folk), 0);
  EXPECT_EQ(liveRecordCount(folk), 2u);
}

TEST_F(OpenTest, RenameKeepsTheOldExtensionAndMovesIntoADirectory) {
  FileDeclaration d = peopleDeclaration(true, "PEOPLE.OLD");
  makePeople(d);
  // The new name has no extension, so the data file keeps OLD instead of getting the usual DAT.
  EXPECT_EQ(renameDataFile(d, "FOLK"), 0);
  for (const char* name : {"FOLK.OLD", "FOLK.K01", "FOLK.K02", "FOLK.MEM"})
    EXPECT_TRUE(dir_.exists(name)) << name;
  std::filesystem::create_directory(dir_.file("ARCHIVE"));
  FileDeclaration folk = peopleDeclaration(true, "FOLK.OLD");
  // The new name matches an existing directory in another letter case, so the files move into it
  // and keep their names.
  EXPECT_EQ(renameDataFile(folk, "archive"), 0);
  for (const char* name : {"FOLK.OLD", "FOLK.K01", "FOLK.K02", "FOLK.MEM"}) {
    EXPECT_FALSE(dir_.exists(name)) << name;
    EXPECT_TRUE(dir_.exists(std::string("ARCHIVE/") + name)) << name;
  }
}

TEST_F(OpenTest, RenameRefusals) {
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  std::vector<uint8_t> data = readFileBytes(dir_.file("PEOPLE.DAT"));
  // The same file under another spelling.
  EXPECT_EQ(renameDataFile(d, "people.dat"), runtime::kInvalidData);
  // Different drive letters, or a drive letter on one side only: nothing
  // is renamed and no error is set.
  FileDeclaration onC = peopleDeclaration(true, "C:PEOPLE");
  // A zero here does not mean that the file was moved. The check for FOLK.DAT after the three
  // calls is what shows that they did nothing.
  EXPECT_EQ(renameDataFile(onC, "D:FOLK"), 0);
  EXPECT_EQ(renameDataFile(onC, "FOLK"), 0);
  EXPECT_EQ(renameDataFile(d, "D:FOLK"), 0);
  EXPECT_FALSE(dir_.exists("FOLK.DAT"));
  // The same drive letter on both sides renames.
  EXPECT_EQ(renameDataFile(onC, "c:FOLK"), 0);
  EXPECT_TRUE(dir_.exists("FOLK.DAT"));
  // An open file is not renamed.
  FileDeclaration folk = peopleDeclaration(true, "FOLK");
  ASSERT_EQ(openDataFile(folk), 0);
  EXPECT_EQ(renameDataFile(folk, "PEOPLE"), runtime::kFileAlreadyOpen);
  ASSERT_EQ(closeDataFile(folk), 0);
  EXPECT_EQ(readFileBytes(dir_.file("FOLK.DAT")), data);
}

TEST_F(OpenTest, RenameOfAMissingFileDeletesNothing) {
  writeFileBytes(dir_.file("FOLK.DAT"), {1, 2, 3});
  FileDeclaration d = peopleDeclaration(true, "GHOST");
  // A file under the new name is normally deleted first, so the old file has to be found before
  // that happens; otherwise a mistyped name would cost the user FOLK.DAT.
  EXPECT_EQ(renameDataFile(d, "FOLK"), platform::kFileNotFound);
  EXPECT_EQ(readFileBytes(dir_.file("FOLK.DAT")), (std::vector<uint8_t>{1, 2, 3}));
}

// The wait is told to the busy-wait hook: when it begins, after every round
// with the sleep so far, and when the file is free; an opening without a
// mark tells it nothing.
TEST_F(OpenTest, AHeaderThatIsBusyOrLockedElsewhereIsWaitedFor) {
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> set, clear;
  } cases[] = {
      {"busy word", testing::kBusyWordAt, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"locked bit", testing::kAttributesAt, {0xA9, 0}, {0xA8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    makePeople(d);
    const std::string path = dir_.file("PEOPLE.DAT");
    std::vector<std::string> told;
    // The stage, the time waited and the path are kept as one line of text per call, so a single
    // comparison checks the order, the numbers and the file together.
    setBusyWaitHook([&](BusyWaitStage stage, const std::string& p, int waited) {
      const char* name = stage == BusyWaitStage::kBegins  ? "begins"
                         : stage == BusyWaitStage::kRound ? "round"
                                                          : "ends";
      told.push_back(std::string(name) + " " + std::to_string(waited) + " " + p);
    });
    ASSERT_EQ(openDataFile(d), 0);
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(closeDataFile(d), 0);

    patchFile(path, c.at, c.set);
    int rounds = 0;
    // The break check runs in every round of the wait; the other program
    // lets go of the file in the third.
    setBreakCheck([&] {
      // Clearing the mark from inside the break check stands in for the other program without
      // needing a second process or thread.
      if (++rounds == 3) patchFile(path, c.at, c.clear);
    });
    EXPECT_EQ(openDataFile(d), 0);
    EXPECT_EQ(rounds, 3);
    // Each round adds 100 to the time waited. The mark goes away during the third round, so that
    // round is still told with 300, and the end repeats 300 because no further sleep follows.
    EXPECT_EQ(told, (std::vector<std::string>{"begins 0 " + path, "round 100 " + path,
                                              "round 200 " + path, "round 300 " + path,
                                              "ends 300 " + path}));
    EXPECT_EQ(liveRecordCount(d), 2u);
    setBreakCheck(nullptr);
    ASSERT_EQ(closeDataFile(d), 0);
  }
}

TEST_F(OpenTest, CloseCommitsWhatWasWritten) {
  FileDeclaration d = peopleDeclaration();
  ASSERT_EQ(createDataFile(d), 0);
  setPerson(d, 1, "ADAMS", "memo");
  ASSERT_EQ(addRecord(d), 0);
  platform::FaultEnv faults(platform::posixEnv());
  // Put in place only after the record is added, so the count holds the commits of the close and
  // none from CREATE or ADD.
  platform::ScopedEnv use(faults);
  ASSERT_EQ(closeDataFile(d), 0);
  // The data file, the memo file and both key files.
  EXPECT_EQ(faults.calls(platform::CallKind::Commit), 4u);
  // A file only read is not committed.
  faults.resetCounts();
  ASSERT_EQ(openDataFile(d), 0);
  setSequence(d);
  ASSERT_EQ(nextRecord(d), 0);
  ASSERT_EQ(closeDataFile(d), 0);
  EXPECT_EQ(faults.calls(platform::CallKind::Commit), 0u);
}

TEST_F(OpenTest, NewDataReachesTheDiskBeforeOldDataIsErased) {
  FileDeclaration old = peopleDeclaration(true, "OLD");
  makePeople(old);
  FileDeclaration fresh = peopleDeclaration(true, "NEW");
  // This file stays open with a record not yet committed, which is what the erase of the other
  // file has to take care of first.
  ASSERT_EQ(createDataFile(fresh), 0);
  setPerson(fresh, 1, "ADAMS");
  ASSERT_EQ(addRecord(fresh), 0);
  {
    // A commit that fails is the erase's failure before anything is deleted.
    platform::FaultEnv faults(platform::posixEnv());
    // The failure names NEW.DAT although OLD is the file being erased, because the commit that
    // fails belongs to the open file.
    faults.failAt(platform::CallKind::Commit, 1, platform::kGeneralFailure);
    platform::ScopedEnv use(faults);
    int rc = 0;
    EXPECT_TRUE(
        testing_support::failedWith(tryEraseDataFile(old, &rc), runtime::kAccessDenied, "NEW.DAT"));
  }
  EXPECT_TRUE(dir_.exists("OLD.DAT"));
  platform::FaultEnv counting(platform::posixEnv());
  platform::ScopedEnv use(counting);
  EXPECT_EQ(eraseDataFile(old), 0);
  // A lower bound is enough: the rule is that a commit took place, not how many files it covered.
  EXPECT_GE(counting.calls(platform::CallKind::Commit), 1u);
  EXPECT_FALSE(dir_.exists("OLD.DAT"));
}

// A write the system refuses is the input/output report naming the file it
// was for: the key file an ADD writes at once, or the data file whose slot
// and header an APPEND gathered and CLOSE hands to the system.
TEST_F(OpenTest, ARefusedWriteIsTheInputOutputFailure) {
  struct Case {
    const char* what;
    runtime::Failure (*write)(FileDeclaration&, int*);
    const char* file;
  } cases[] = {
      {"ADD", tryAddRecord, "PEOPLE.K01"},
      {"APPEND", tryAppendRecord, "PEOPLE.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = peopleDeclaration();
    ASSERT_EQ(createDataFile(d), 0);
    setPerson(d, 1, "ADAMS");
    runtime::Failure failed;
    {
      platform::FaultEnv faults(platform::posixEnv());
      // All writes from the first one on are refused, so the case does not depend on how many
      // writes the operation needs before it reaches the file.
      faults.failFrom(platform::CallKind::Write, 1, platform::kDiskFull);
      platform::ScopedEnv use(faults);
      int rc = 0;
      failed = c.write(d, &rc);
      // ADD has already failed by now. APPEND has only gathered its data in memory and reports
      // success, so its write is first refused when the file is closed.
      if (!failed) failed = tryCloseDataFile(d, &rc);
    }
    EXPECT_TRUE(testing_support::failedWith(failed, runtime::kAccessDenied, c.file));
    // The system error of the write that met the full disk, and the file
    // it kept from being written.
    EXPECT_EQ(failed.systemError, platform::kDiskFull);
    EXPECT_EQ(failed.diskFullFile, failed.operation);
    // The disk accepts writes again here. The result is ignored; the call only makes sure the file
    // is not still open when the next case creates it under the same name.
    closeDataFile(d);
  }
}

TEST_F(OpenTest, TheExitRoutineClosesEverythingAndTheDumpListsIt) {
  FileDeclaration a = peopleDeclaration();
  makePeople(a);
  FileDeclaration b = peopleDeclaration(false, "OTHER");
  ASSERT_EQ(createDataFile(b), 0);
  ASSERT_EQ(openDataFile(a), 0);
  std::vector<runtime::OpenFileInfo> files = describeOpenFiles();
  std::vector<std::string> kinds;
  // The state is three characters wide and padded with blanks, so an open data file shows as "O"
  // and two blanks, and a companion as three blanks.
  for (const auto& f : files) kinds.push_back(f.kind + ":" + std::string(f.state, 3));
  // OTHER with its two keys, then PEOPLE, its memo and keys.
  EXPECT_EQ(kinds, (std::vector<std::string>{"FILE:O  ", "KEY:   ", "KEY:   ", "FILE:O  ",
                                             "MEMO:   ", "KEY:   ", "KEY:   "}));
  EXPECT_EQ(files[0].name, dir_.file("OTHER.DAT"));
  closeAllOpenFiles();
  EXPECT_TRUE(openFileTable().entries().empty());
  EXPECT_FALSE(openFileOf(a).isOpen());
  EXPECT_FALSE(openFileOf(b).isOpen());
  // Everything is free for another writer again.
  platform::FileHandle h;
  // The second key file of PEOPLE is the last entry in the list above, so this would catch a
  // closing that stopped early or released only the data files.
  ASSERT_EQ(platform::env().open(dir_.file("PEOPLE.K02"), platform::Access::ReadWrite,
                                 platform::Sharing::Exclusive, &h),
            0);
  (void)platform::env().close(h);
}

TEST_F(OpenTest, TheDumpOfAFatalErrorListsTheOpenFiles) {
  installEngineHooks();
  FileDeclaration d = peopleDeclaration();
  makePeople(d);
  ASSERT_EQ(openDataFile(d), 0);
  // The fatal error ends the process, so it runs in a child process, where the exit code and the
  // error output are checked. The test itself goes on and reads the dump that the child left in
  // the current directory.
  EXPECT_EXIT(runtime::fatalError("TEST", runtime::kInvalidDataFile),
              ::testing::ExitedWithCode(255), "ERROR CODE:36");
  std::vector<uint8_t> dump = readFileBytes(dir_.file("VORLANE.DMP"));
  std::string text(dump.begin(), dump.end());
  EXPECT_NE(text.find("OPEN FILES:\r\n"), std::string::npos) << text;
  // A line of the dump is the kind, a blank, the three-character state, a blank and the full path,
  // so the path starts at the same column for FILE and MEMO.
  EXPECT_NE(text.find("FILE O   " + dir_.file("PEOPLE.DAT") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MEMO     " + dir_.file("PEOPLE.MEM") + "\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace hv::datafile
