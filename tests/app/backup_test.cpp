// hvconv --backup=DIR: before anything moves, every file the run will read
// or change is copied into DIR and each copy is compared with its original;
// the run then goes on as it would without the option.  A folder that is in
// use, or a copy that fails or differs, stops the program before the run
// starts, with nothing of the installation changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/backup_reconcile.h"
#include "app/journal.h"
#include "platform/system_error.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/platform/lock_holder.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

namespace fs = std::filesystem;
using platform::CallKind;
using testing_support::LockHolder;
using testing_support::LockKind;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder beside a scratch installation, removed with it.
struct Beside {
  explicit Beside(const testfiles::ScratchDirectory& dir) : path(dir.path() + "-SAVE") {}
  ~Beside() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

uint64_t bytesOf(const Files& files) {
  uint64_t n = 0;
  for (const auto& [name, bytes] : files) n += bytes.size();
  return n;
}

std::string doneLine(const Files& copied, const std::string& folder) {
  return "hvconv: backup of " + std::to_string(copied.size()) + " files (" +
         std::to_string(bytesOf(copied)) + " bytes) in " + folder +
         ", each compared with its original\n";
}

// The one line of a refusal: "hvconv: ..." and nothing after it.
void expectOneLine(const std::string& err) {
  EXPECT_EQ(err.rfind("hvconv: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n') << err;
}

// Puts the backup's files back over the installation, as "cp SAVE/* ." does.
void restore(const std::string& backup, const std::string& dir) {
  for (const auto& e : fs::directory_iterator(backup))
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string(),
                  fs::copy_options::overwrite_existing);
}

// The files of an installation that the backup takes: all but the run's
// reports (key building's .BLD files, the dump file) and a file no database
// names.
Files takenFrom(const std::string& dir) {
  Files files = snapshot(dir);
  for (auto it = files.begin(); it != files.end();) {
    const std::string& name = it->first;
    const bool report = name.size() > 4 && name.compare(name.size() - 4, 4, ".BLD") == 0;
    it = report || name == "VORLANE.DMP" || name == "NOTES.TXT" ? files.erase(it) : std::next(it);
  }
  return files;
}

// Lower-case names on disk for the files of one base.
void lowerCase(const std::string& dir, const std::string& base) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(base + ".", 0) != 0) continue;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(e.path(), dir + "/" + name);
  }
}

// Every file the run touches is in the backup, byte for byte and under its
// name as it is on disk, a file two databases share once; a file no
// database names is not.  The run then converts as a run without the option
// does, with the same summary and the same files.  DIR may be new or empty,
// relative (inside the installation) or absolute.
TEST(Backup, CopiesEveryFileTheRunTouchesAndTheRunGoesOnAsWithout) {
  struct Case {
    const char* what;
    void (*write)(const std::string&);
    const char* from;
    bool beside;       // DIR an absolute path beside the installation, else "SAVE" inside it
    bool existsEmpty;  // DIR made empty before the run
  };
  const std::vector<Case> cases = {
      {"2.X, a new folder inside the installation", write2xInstallation, "--from=2.X", false,
       false},
      {"2.X, an empty folder beside it", write2xInstallation, "--from=2.X", true, true},
      {"3.X, a new folder beside it", write3xInstallation, "--from=3.X", true, false},
      {"3.X, an empty folder inside it", write3xInstallation, "--from=3.X", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    testfiles::ScratchDirectory twin;
    for (const testfiles::ScratchDirectory* d : {&dir, &twin}) {
      c.write(d->path());
      lowerCase(d->path(), "REM3");
      // A table file the run reads (its header is not the right one, so the
      // tables stay as built in), and a file it never reads.
      writeFile(d->file("OPTIONS.CTL"), "not a table file");
      writeFile(d->file("NOTES.TXT"), "the office's notes");
    }
    const Files before = snapshot(dir.path());
    ASSERT_TRUE(before.count("rem3.dat") && before.count("rem3.k01"));
    const Files expected = takenFrom(dir.path());
    Beside beside(dir);
    const std::string folder = c.beside ? beside.path : "SAVE";
    const std::string backup = c.beside ? beside.path : dir.file("SAVE");
    if (c.existsEmpty) fs::create_directory(backup);

    const RunResult r = runHvconv(dir.path(), {c.from, "--backup=" + folder});
    const RunResult without = runHvconv(twin.path(), {c.from});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(r.err, doneLine(expected, folder) + without.err);
    expectSameFiles(snapshot(backup), expected);
    // The summary of the run without a backup, then the reconcile's line.
    ASSERT_EQ(r.out.compare(0, without.out.size(), without.out), 0) << r.out;
    const std::string reconciled = r.out.substr(without.out.size());
    EXPECT_TRUE(std::regex_match(
        reconciled, std::regex("hvconv: every old record is in the new files: [0-9]+ records\n")))
        << reconciled;
    EXPECT_NE(readText(dir.file("HVCONV.LOG")).find(reconciled), std::string::npos);
    Files converted = result(dir.path());
    Files twinConverted = result(twin.path());
    converted.erase("HVCONV.LOG");
    twinConverted.erase("HVCONV.LOG");
    expectSameFiles(converted, twinConverted);
  }
}

// The proof at the end of a run with a backup: hvdat reconcile of the backup
// with the installation.  A record the new files do not hold as the
// conversion makes it is named in the line, which points to the list, and
// makes the run's exit code 1.
TEST(Backup, TheReconcileOfTheBackupNamesARecordTheNewFilesLack) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  Beside beside(dir);
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--backup=" + beside.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A byte of a converted burial changed on disk afterwards.
  std::vector<uint8_t> cemetery = testfiles::readFileBytes(dir.file("CEM1.DAT"));
  const uint32_t dataOffset = testfiles::u32At(cemetery, 21);
  cemetery[dataOffset + 5 + 80] ^= 0x20;
  testfiles::writeFileBytes(dir.file("CEM1.DAT"), cemetery);
  const std::string previous = fs::current_path().string();
  fs::current_path(dir.path());
  const app::Reconciled reconciled = app::reconcileWithBackup(beside.path);
  fs::current_path(previous);
  EXPECT_TRUE(reconciled.missing);
  EXPECT_NE(reconciled.line.find("\"hvdat reconcile --list " + beside.path + " .\" names them"),
            std::string::npos)
      << reconciled.line;
  EXPECT_EQ(reconciled.line.find("every old record is in the new files"), std::string::npos)
      << reconciled.line;

  // A backup folder that cannot be read proves nothing and finds nothing
  // missing: the line says the files were not reconciled.
  fs::current_path(dir.path());
  const app::Reconciled unread = app::reconcileWithBackup(beside.path + "-GONE");
  fs::current_path(previous);
  EXPECT_FALSE(unread.missing);
  EXPECT_EQ(unread.line.rfind("hvconv: the new files were not reconciled with the backup", 0), 0u)
      << unread.line;
}

// A profile may name a file in a subfolder of the installation: its copy
// goes into the same subfolder of the backup, beside a file of the same name
// in the installation itself.
TEST(Backup, AFileInASubfolderGoesIntoTheSameSubfolder) {
  testfiles::ScratchDirectory dir;
  fs::create_directory(dir.file("OLD"));
  writeDataFile(dir.path(), "HVLPRO", profile(),
                {database("CEM1", "LOC1", "REM1", "First Board"),
                 database("OLD/CEM1", "LOC1", "OLD/REM1", "Old Board")});
  writeDataFile(dir.path(), "LOC1", locationOld(), location1());
  writeDataFile(dir.path(), "CEM1", cemetery2x(), burials1(burial2x));
  writeDataFile(dir.path(), "REM1", remarks2x(), remarks1());
  writeDataFile(dir.file("OLD"), "CEM1", cemetery2x(), burials2(burial2x));
  writeDataFile(dir.file("OLD"), "REM1", remarks2x(), {remark("BAKER, B", 2)});
  const Files top = snapshot(dir.path());
  const Files sub = snapshot(dir.file("OLD"));
  Beside beside(dir);
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--backup=" + beside.path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Files all = top;
  for (const auto& [name, bytes] : sub) all["OLD/" + name] = bytes;
  EXPECT_EQ(r.err.rfind(doneLine(all, beside.path), 0), 0u) << r.err;
  expectSameFiles(snapshot(beside.path), top);
  expectSameFiles(snapshot(beside.path + "/OLD"), sub);
}

// A run stopped half-way leaves the journal and the old files under their
// temporary names beside new files being filled: the backup takes them all.
TEST(Backup, AnInterruptedRunsJournalAndTemporaryFilesAreCopied) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  const auto stopped = interruptedAt(write2xInstallation, "--from=2.X",
                                     app::JournalStep::kCemeteryFill, "CEM2        ");
  ASSERT_TRUE(stopped) << "no create call stopped the run while the second database was filled";
  const testfiles::ScratchDirectory& dir = *stopped;
  const Files expected = takenFrom(dir.path());
  for (const char* name : {app::kJournalFileName, "CEMTEMP.DAT", "CEMTEMP.MEM", "REMTEMP.DAT"})
    ASSERT_TRUE(expected.count(name)) << name << " is not in the interrupted installation";
  Beside beside(dir);
  const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--backup=" + beside.path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind(doneLine(expected, beside.path), 0), 0u) << r.err;
  expectSameFiles(snapshot(beside.path), expected);
  expectSameFiles(result(dir.path()), ref.files);
}

// The backup is what going back needs: copied back over the converted
// installation (the new key files left where they are), it converts again
// to the same files.
TEST(Backup, RestoredOverTheConvertedInstallationItConvertsAgainToTheSameFiles) {
  struct Case {
    const char* what;
    void (*write)(const std::string&);
    const char* from;
    bool interrupted;
  };
  const std::vector<Case> cases = {
      {"2.X", write2xInstallation, "--from=2.X", false},
      {"3.X", write3xInstallation, "--from=3.X", false},
      {"2.X, taken from an interrupted run", write2xInstallation, "--from=2.X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<testfiles::ScratchDirectory> dir;
    if (c.interrupted) {
      dir = interruptedAt(c.write, c.from, app::JournalStep::kCemeteryFill, "CEM2        ");
      ASSERT_TRUE(dir);
    } else {
      dir = std::make_unique<testfiles::ScratchDirectory>();
      c.write(dir->path());
    }
    Beside beside(*dir);
    const RunResult first = runHvconv(dir->path(), {c.from, "--backup=" + beside.path});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const Files converted = result(dir->path());
    restore(beside.path, dir->path());
    EXPECT_FALSE(snapshot(dir->path()) == converted) << "the restore changed nothing";
    const RunResult again = runHvconv(dir->path(), {c.from});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    expectSameFiles(result(dir->path()), converted);
  }
}

// A folder the backup cannot go into, or a command line that asks for a
// backup where there is nothing to back up, is refused on one line before
// anything is copied: nothing of the installation or of the folder changes.
TEST(Backup, AFolderInUseOrABadCommandLineIsRefusedWithNothingChanged) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "DIR" is the folder beside the installation
    void (*prepare)(const std::string& folder);
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a folder that holds a file",
       {"--from=2.X", "--backup=DIR"},
       [](const std::string& f) {
         fs::create_directory(f);
         writeFile(f + "/OLD.DAT", "an older backup");
       },
       " is not empty; name a new folder or an empty one; nothing was changed\n"},
      {"a folder that holds an empty folder",
       {"--from=2.X", "--backup=DIR"},
       [](const std::string& f) { fs::create_directories(f + "/EMPTY"); },
       " is not empty"},
      {"a file",
       {"--from=2.X", "--backup=DIR"},
       [](const std::string& f) { writeFile(f, "a file"); },
       " is a file, not a folder; nothing was changed\n"},
      {"a folder whose parent is missing",
       {"--from=2.X", "--backup=DIR/MORE/SAVE"},
       [](const std::string&) {},
       " would be made, does not exist; nothing was changed\n"},
      {"with --check",
       {"--from=2.X", "--check", "--backup=DIR"},
       [](const std::string&) {},
       "hvconv: --backup goes with a conversion; --check changes nothing\n"},
      {"without a folder",
       {"--from=2.X", "--backup="},
       [](const std::string&) {},
       "hvconv: --backup takes the folder to copy into: --backup=DIR\n"},
      {"without a folder or =",
       {"--from=2.X", "--backup"},
       [](const std::string&) {},
       "hvconv: --backup takes the folder to copy into: --backup=DIR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    Beside beside(dir);
    c.prepare(beside.path);
    const Files before = snapshot(dir.path());
    std::vector<std::string> folderBefore;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(beside.path, ec))
      folderBefore.push_back(e.path().string());
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a.find("=DIR") != std::string::npos) a.replace(a.find("=DIR") + 1, 3, beside.path);

    const RunResult r = runHvconv(dir.path(), args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    expectOneLine(r.err);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    expectSameFiles(snapshot(dir.path()), before);
    std::vector<std::string> folderAfter;
    for (const auto& e : fs::recursive_directory_iterator(beside.path, ec))
      folderAfter.push_back(e.path().string());
    EXPECT_EQ(folderAfter, folderBefore);
  }
}

// A copy that cannot be made whole, or that reads back other bytes than its
// original, stops the program before the run starts: the installation is
// as it was, no journal is begun, and the partial backup is left and named.
TEST(Backup, ACopyThatFailsOrDiffersStopsTheProgramBeforeTheRunStarts) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultEnv&)> faults;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a write cut short by a full disk",
       [](platform::FaultEnv& e) { e.failAt(CallKind::Write, 5, platform::kDiskFull); },
       "could not be copied: a write was cut short (the disk is full)"},
      {"a copy that cannot be created",
       [](platform::FaultEnv& e) { e.failAt(CallKind::Create, 3, platform::kAccessDenied); },
       "could not be copied: the copy cannot be made: error 5 "},
      {"a copy that reads back other bytes",
       [](platform::FaultEnv& e) {
         e.filterReads([](const std::string& path, uint64_t, uint8_t* data, size_t got) {
           if (got > 0 && path.find("-SAVE/CEM1.MEM") != std::string::npos) data[got - 1] ^= 0x20;
         });
       },
       "CEM1.MEM could not be copied: the copy differs from the original"},
      {"an original that read other bytes while it was copied",
       [](platform::FaultEnv& e) {
         e.filterReads(
             [reads = 0](const std::string& path, uint64_t, uint8_t* data, size_t got) mutable {
               if (got > 0 && path.find("-SAVE") == std::string::npos &&
                   path.find("/LOC1.DAT") != std::string::npos && reads++ == 0)
                 data[0] ^= 0x01;
             });
       },
       "LOC1.DAT could not be copied: the copy differs from the original"},
      {"a folder that cannot be synced",
       [](platform::FaultEnv& e) { e.failAt(CallKind::SyncDirectory, 1, platform::kAccessDenied); },
       "cannot be synced to disk: error 5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const Files before = snapshot(dir.path());
    Beside beside(dir);
    const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--backup=" + beside.path}, c.faults);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    expectOneLine(r.err);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("; the partial backup is left in " + beside.path +
                   "; nothing of the installation was changed and the conversion did not start\n"),
        std::string::npos)
        << r.err;
    expectSameFiles(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(dir.file(app::kJournalFileName)));
    EXPECT_TRUE(fs::is_directory(beside.path)) << "the partial backup was not left";
  }
}

// A file that another program is writing is refused, not copied half-way:
// the copies are read under a read lock.
TEST(Backup, AFileAnotherProgramHoldsIsNotCopied) {
  for (LockKind held : {LockKind::kRecordWrite, LockKind::kFlockExclusive}) {
    SCOPED_TRACE(lockKindName(held));
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const Files before = snapshot(dir.path());
    Beside beside(dir);
    LockHolder holder(dir.file("CEM1.MEM"), held);
    ASSERT_TRUE(holder.holding());
    const RunResult r = runHvconv(dir.path(), {"--from=2.X", "--backup=" + beside.path});
    EXPECT_EQ(r.exitCode, 255);
    expectOneLine(r.err);
    EXPECT_NE(
        r.err.find("CEM1.MEM could not be copied: it cannot be opened: another program has it "
                   "open; the partial backup is left in " +
                   beside.path),
        std::string::npos)
        << r.err;
    expectSameFiles(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(beside.path + "/CEM1.MEM"));
  }
}

// The copies and their names are on disk before the run starts: a power
// cut at the run's first rename leaves the whole backup.
TEST(Backup, APowerCutAfterTheRunHasStartedLeavesTheWholeBackup) {
  for (auto write : {write2xInstallation, write3xInstallation}) {
    const char* from = write == write2xInstallation ? "--from=2.X" : "--from=3.X";
    SCOPED_TRACE(from);
    testfiles::ScratchDirectory dir;
    write(dir.path());
    const Files expected = takenFrom(dir.path());
    Beside beside(dir);
    const RunResult r = runHvconv(dir.path(), {from, "--backup=" + beside.path},
                                  [](platform::FaultEnv& e) { e.powerCutAt(CallKind::Rename, 1); });
    ASSERT_EQ(r.exitCode, platform::FaultEnv::kStopExitCode) << r.err;
    expectSameFiles(snapshot(beside.path), expected);
  }
}

}  // namespace
}  // namespace hv::fixtures
