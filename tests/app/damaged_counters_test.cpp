// Old files whose header counters disagree with their slots, as a crashed
// writer or a bad disk leaves them.  The demo's first cemetery file has 40
// slots, 37 of them live (the highest slot is deleted).  Counters that would
// make the conversion read fewer records than the slots hold stop both the
// check and the run before anything moves, with the fatal report naming the
// file and a note saying what the counter says, what the slots show and how
// to go on; counters that change nothing the conversion reads are warnings,
// and every record is converted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/journal.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

constexpr size_t kRecordCountAt = 5;
constexpr size_t kDeletedCountAt = 9;
constexpr size_t kDataOffsetAt = 21;
constexpr size_t kLastRecordAt = 25;

// A one-database demo installation of the release, written by hvdat.
void writeDemo(const std::string& dir, const char* release) {
  const std::string line = std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir + "' --release " +
                           release + " --databases 1 --records 40 --seed 5 --force >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

uint32_t u32Of(const std::string& path, size_t at) {
  return testfiles::u32At(testfiles::readFileBytes(path), at);
}

Files withoutDump(const std::string& dir) {
  Files files = snapshot(dir);
  files.erase("VORLANE.DMP");
  return files;
}

TEST(DamagedCounters, CountersThatHideRecordsStopTheCheckAndTheRunBeforeAnythingMoves) {
  struct Case {
    const char* what;
    const char* release;
    const char* file;
    std::function<void(const std::string& path)> damage;
    const char* finding;  // what the note says of the file
    const char* wayOut;   // the repair it names
  };
  const Case cases[] = {
      {"deleted count above the record count", "2.X", "CEM1.DAT",
       [](const std::string& p) { testfiles::patchU32(p, kDeletedCountAt, 41); },
       "CEM1.DAT: deleted count 41 with record count 40 makes the file look empty, but 37 of its "
       "slots are live",
       "\"hvdat repair CEM1.DAT\" rewrites its header"},
      {"deleted count equal to the record count", "3.X", "CEM1.DAT",
       [](const std::string& p) { testfiles::patchU32(p, kDeletedCountAt, 40); },
       "CEM1.DAT: deleted count 40 with record count 40 makes the file look empty, but 37 of its "
       "slots are live",
       "\"hvdat repair CEM1.DAT\" rewrites its header"},
      {"last record 5", "2.X", "CEM1.DAT",
       [](const std::string& p) { testfiles::patchU32(p, kLastRecordAt, 5); },
       "CEM1.DAT: last record 5 is below the highest live slot, 39: the records after it would "
       "not be read",
       "\"hvdat repair CEM1.DAT\" rewrites its header"},
      {"record count a third of the slots", "2.X", "CEM1.DAT",
       [](const std::string& p) { testfiles::patchU32(p, kRecordCountAt, 13); },
       "CEM1.DAT: 24 whole slots after the last one (record count 13) hold live records",
       "\"hvdat repair CEM1.DAT --take-trailing\" takes those slots into the file, "
       "\"--drop-trailing\" drops them"},
      {"data offset one byte too large", "3.X", "CEM1.DAT",
       [](const std::string& p) {
         testfiles::patchU32(p, kDataOffsetAt, u32Of(p, kDataOffsetAt) + 1);
       },
       "CEM1.DAT: data offset 542 is not where the descriptors end by the header's counts, 541",
       "\"hvdat repair CEM1.DAT\" rewrites its header"},
      {"the location file's deleted count", "2.X", "LOC1.DAT",
       [](const std::string& p) {
         testfiles::patchU32(p, kDeletedCountAt, u32Of(p, kRecordCountAt));
       },
       "LOC1.DAT: deleted count 7 with record count 7 makes the file look empty, but 7 of its "
       "slots are live",
       "\"hvdat repair LOC1.DAT\" rewrites its header"},
      {"the remarks-name file cut short", "2.X", "REM1.DAT",
       [](const std::string& p) {
         std::filesystem::resize_file(p, std::filesystem::file_size(p) - 10);
       },
       "REM1.DAT: the file (1421 bytes) is too short for its 27 slots: 1 lie beyond its end",
       "\"hvdat repair REM1.DAT\" rewrites its header"},
      {"the profile's last record", "2.X", "HVLPRO.DAT",
       [](const std::string& p) { testfiles::patchU32(p, kLastRecordAt, 0); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDemo(dir.path(), c.release);
    c.damage(dir.file(c.file));
    const Files before = snapshot(dir.path());
    const std::string from = std::string("--from=") + c.release;

    const RunResult check = runHvconv(dir.path(), {from, "--check"});
    const RunResult run = runHvconv(dir.path(), {from});
    if (std::string(c.file) == "HVLPRO.DAT") {
      // The profile's last record names no live slot, so the sequence
      // reads on: nothing is hidden, the disagreement is a warning.
      EXPECT_EQ(check.exitCode, 0) << check.out;
      EXPECT_NE(check.out.find("profile file warning: HVLPRO.DAT: last record 0 is below the "
                               "highest live slot, 1\n"),
                std::string::npos)
          << check.out;
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.out.find("profile file warning: HVLPRO.DAT: last record 0"), std::string::npos)
          << run.out;
      continue;
    }
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_NE(check.out.find("  not convertible: " + dir.file(c.file) +
                             ": ERROR CODE:36 INVALID DATA FILE\n    " + c.finding + "\n    " +
                             "the file is left as it is; " + c.wayOut),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("hvconv --check: 0 of 1 databases convertible"), std::string::npos);

    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find(dir.file(c.file) + "\nERROR CODE:36 INVALID DATA FILE"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(std::string("hvconv: ") + c.finding +
                           "\nhvconv: the file is left as it is; " + c.wayOut),
              std::string::npos)
        << run.err;
    expectSameFiles(withoutDump(dir.path()), before);
  }
}

// The check reads every record and memo the conversion will read, so a
// file on which the conversion would stop half-way is not convertible
// beforehand, and the run stops before anything moves.
TEST(DamagedCounters, AFileTheConversionCouldNotReadThroughIsRefusedBeforeAnythingMoves) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const std::string& dir)> damage;
    const char* report;  // the file and error the check names
  };
  const Case cases[] = {
      {"a record count of 2^31", "CEM1.DAT",
       [](const std::string& d) {
         testfiles::patchU32(d + "/CEM1.DAT", kRecordCountAt, 0x80000000u);
       },
       "CEM1.DAT: ERROR CODE:36 INVALID DATA FILE"},
      {"a data file cut short", "CEM1.DAT",
       [](const std::string& d) {
         std::filesystem::resize_file(d + "/CEM1.DAT",
                                      std::filesystem::file_size(d + "/CEM1.DAT") - 100);
       },
       "CEM1.DAT: ERROR CODE:36 INVALID DATA FILE"},
      {"a memo file cut short", "CEM1.MEM",
       [](const std::string& d) {
         std::filesystem::resize_file(d + "/CEM1.MEM",
                                      std::filesystem::file_size(d + "/CEM1.MEM") / 2);
       },
       "CEM1.MEM: ERROR CODE:60 INVALID MEMO FILE\n    CEM1.DAT could not be read through"},
      {"a memo link of 0x7FFFFFFF", "CEM1.DAT",
       [](const std::string& d) {
         const std::string p = d + "/CEM1.DAT";
         testfiles::patchU32(p, u32Of(p, kDataOffsetAt) + 1, 0x7FFFFFFF);
       },
       "CEM1.MEM: ERROR CODE:60 INVALID MEMO FILE\n    CEM1.DAT could not be read through"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDemo(dir.path(), "2.X");
    c.damage(dir.path());
    const Files before = snapshot(dir.path());
    const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"});
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_NE(check.out.find("  not convertible: " + dir.path() + "/" + c.report),
              std::string::npos)
        << check.out;
    const RunResult run = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(run.exitCode, 255);
    expectSameFiles(withoutDump(dir.path()), before);
  }
}

TEST(DamagedCounters, CountersThatChangeNothingReadAreWarningsAndEveryRecordIsConverted) {
  testfiles::ScratchDirectory dir;
  writeDemo(dir.path(), "2.X");
  testfiles::patchU32(dir.file("CEM1.DAT"), kDeletedCountAt, 5);
  testfiles::patchU32(dir.file("CEM1.DAT"), kLastRecordAt, 44);
  const char* warnings =
      "  warning: CEM1.DAT: deleted count 5, but 3 slots marked deleted\n"
      "  warning: CEM1.DAT: last record 44 is above the record count 40\n";

  const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find(std::string("  cemetery file CEM1.DAT: 37 records, 3 deleted slots\n") +
                           "  remarks-name file REM1.DAT: 26 records, 1 deleted slot\n" + warnings +
                           "  convertible\n"),
            std::string::npos)
      << check.out;

  const RunResult run = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("  cemetery file CEM1.DAT: 37 records\n") +
                         "  remarks-name file REM1.DAT: 26 records\n" + warnings),
            std::string::npos)
      << run.out;
}

// A header marked in use by a writer that never finished: the run would
// wait for it, so the check gives the database up at once, naming the mark.
TEST(DamagedCounters, TheCheckGivesUpAFileMarkedInUseWithoutWaiting) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> mark;
    const char* finding;
  };
  const Case cases[] = {
      {"busy word", [](const std::string& p) { testfiles::patchU32(p, 71, 7); },
       "CEM1.DAT: busy word 7 is set: the file is marked as being written by another program"},
      {"locked bit",
       [](const std::string& p) {
         testfiles::patchU16(p, 2, static_cast<uint16_t>(u32Of(p, 2) | 0x0001));
       },
       "CEM1.DAT: the locked bit is set: the file is marked as held by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory dir;
    writeDemo(dir.path(), "2.X");
    c.mark(dir.file("CEM1.DAT"));
    const Files before = snapshot(dir.path());
    const RunResult check = runHvconv(dir.path(), {"--from=2.X", "--check"},
                                      [](platform::FaultEnv& e) { e.fastSleep(); });
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_NE(check.out.find(std::string("ERROR CODE:36 INVALID DATA FILE\n    ") + c.finding +
                             "\n    the file is left as it is; when no other program is using it, "
                             "\"hvdat repair CEM1.DAT\" clears the mark"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.err.find("waiting for"), std::string::npos) << check.err;
    expectSameFiles(snapshot(dir.path()), before);
  }
}

// A run stopped while it filled the new cemetery file leaves the old one
// under its temporary name.  Damaged there, it stops the next run before
// the new file is made again; once mended, a run finishes the work.
TEST(DamagedCounters, ATemporaryFileDamagedAfterAnInterruptedRunIsRefusedUntilRepaired) {
  for (uint64_t n = 1; n < 40; ++n) {
    testfiles::ScratchDirectory dir;
    writeDemo(dir.path(), "2.X");
    const RunResult stopped = runHvconv(dir.path(), {"--from=2.X"}, [n](platform::FaultEnv& e) {
      e.stopAt(platform::CallKind::Create, n);
    });
    ASSERT_EQ(stopped.exitCode, platform::FaultEnv::kStopExitCode) << stopped.err;
    if (!std::filesystem::exists(dir.file("CEMTEMP.DAT")) ||
        !std::filesystem::exists(dir.file("CEM1.DAT")))
      continue;
    const std::string temporary = dir.file("CEMTEMP.DAT");
    const uint32_t deleted = u32Of(temporary, kDeletedCountAt);
    testfiles::patchU32(temporary, kDeletedCountAt, 40);
    const Files before = withoutDump(dir.path());
    const RunResult refused = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_NE(refused.err.find(temporary + "\nERROR CODE:36 INVALID DATA FILE"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("hvconv: CEMTEMP.DAT: deleted count 40 with record count 40"),
              std::string::npos)
        << refused.err;
    expectSameFiles(withoutDump(dir.path()), before);

    testfiles::patchU32(temporary, kDeletedCountAt, deleted);
    const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_NE(finished.out.find("  cemetery file CEM1.DAT: 37 records\n"), std::string::npos)
        << finished.out;
    return;
  }
  FAIL() << "no stop left the cemetery file half converted";
}

// The last guard: a disk that once gives back a live record's status as a
// deleted one while the conversion reads the old file.  The new file then
// lacks that record, and the old file must not be erased: the run stops
// with the report naming it, and the next run converts it whole.
TEST(DamagedCounters, AnOldFileIsNotErasedWhenTheNewFileLacksOneOfItsRecords) {
  testfiles::ScratchDirectory dir;
  writeDemo(dir.path(), "2.X");
  const std::vector<uint8_t> old = testfiles::readFileBytes(dir.file("CEM1.DAT"));
  const uint64_t slot10 =
      testfiles::u32At(old, kDataOffsetAt) + 9 * uint64_t{testfiles::u16At(old, 19)};
  const RunResult stopped = runHvconv(dir.path(), {"--from=2.X"}, [slot10](platform::FaultEnv& e) {
    // The engine reads the file in blocks: the block from the start of the
    // temporary file holds slot 10's status.  The journal's fingerprint of
    // the file, taken as the step begins, reads from the start first; the
    // next read from the start is the engine's.
    e.filterReads([slot10, reads = 0](const std::string& path, uint64_t offset, uint8_t* data,
                                      size_t got) mutable {
      if (path.size() >= 11 && path.compare(path.size() - 11, 11, "CEMTEMP.DAT") == 0 &&
          offset == 0 && slot10 < got && ++reads == 2)
        data[slot10] |= 0x10;
    });
  });
  EXPECT_EQ(stopped.exitCode, 255);
  EXPECT_NE(stopped.err.find(dir.file("CEMTEMP.DAT") + "\nERROR CODE:36 INVALID DATA FILE"),
            std::string::npos)
      << stopped.err;
  EXPECT_NE(stopped.err.find("hvconv: CEMTEMP.DAT: 37 of its slots are live, but 36 records "
                             "reached CEM1.DAT; nothing was erased\n"),
            std::string::npos)
      << stopped.err;
  for (const char* name : {"CEMTEMP.DAT", "CEMTEMP.K01", "CEMTEMP.K02", "CEMTEMP.MEM"})
    EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
  EXPECT_TRUE(testfiles::readFileBytes(dir.file("CEMTEMP.DAT")) == old);

  const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_NE(finished.out.find("  cemetery file CEM1.DAT: 37 records\n"), std::string::npos)
      << finished.out;
}

}  // namespace
}  // namespace hv::fixtures
