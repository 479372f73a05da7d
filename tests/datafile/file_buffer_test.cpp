// The buffer between the engine and an open file: what it gives back, what
// reaches the file and when, and where its failures go.
#include "datafile/file_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "datafile/open_file.h"
#include "datafile/records.h"
#include "platform/env_wrapper.h"
#include "platform/system_error.h"
#include "tests/datafile/data_file_support.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using platform::CallKind;
using platform::FileHandle;
using testfiles::readFileBytes;
using testfiles::writeFileBytes;

constexpr size_t kBlock = FileBuffer::kReadBlock;

// A file opened for writing through the platform, with its buffer; `model`
// is what the file holds as though every write had been made at once.
class BufferedFile {
 public:
  BufferedFile(const std::string& path, const std::vector<uint8_t>& start)
      : path_(path), model(start) {
    writeFileBytes(path, start);
    EXPECT_EQ(
        platform::env().open(path, platform::Access::ReadWrite, platform::Sharing::Exclusive, &h),
        0);
  }
  ~BufferedFile() {
    io.reset();
    (void)platform::env().close(h);
  }

  void write(uint64_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(io.write(h, offset, bytes.data(), bytes.size()), 0);
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // What a read of n bytes at offset gives, which must be what the model
  // holds there (short at its end).
  void expectRead(uint64_t offset, size_t n) {
    std::vector<uint8_t> got(n, 0xEE);
    size_t count = 0;
    ASSERT_EQ(io.read(h, offset, got.data(), n, &count), 0);
    const size_t there = offset >= model.size() ? 0 : std::min<size_t>(n, model.size() - offset);
    ASSERT_EQ(count, there) << "at " << offset << ", " << n << " bytes";
    got.resize(count);
    EXPECT_TRUE(
        std::equal(got.begin(), got.end(), model.begin() + static_cast<std::ptrdiff_t>(offset)))
        << "at " << offset << ", " << n << " bytes";
  }
  std::vector<uint8_t> onDisk() const { return readFileBytes(path_); }

  FileHandle h = platform::kNoHandle;
  FileBuffer io;

 private:
  std::string path_;

 public:
  std::vector<uint8_t> model;
};

std::vector<uint8_t> filled(size_t n, uint8_t from) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i * 7);
  return b;
}

class FileBufferTest : public ::testing::Test {
 protected:
  testfiles::ScratchDirectory dir_;
};

// Writes at the edges of the read blocks and beyond the end of the file
// (leaving a hole), each read back at once and after others: the reads
// give what immediate writes would have left, the file keeps its old bytes
// until the flush, and then holds exactly that.
TEST_F(FileBufferTest, ReadsSeeTheWritesNotYetMade) {
  struct Step {
    const char* what;
    uint64_t offset;
    size_t length;
  } steps[] = {
      {"inside the first block", 100, 50},
      {"across the end of the first block", kBlock - 10, 30},
      {"joining the one before", kBlock + 20, 40},
      {"over an earlier write", 120, 10},
      {"past the end of the file, leaving a hole", 3 * kBlock + 5, 100},
      {"a whole block and more at once", 2 * kBlock - 3, kBlock + 7},
      {"the header again", 0, 85},
  };
  BufferedFile f(dir_.file("F.DAT"), filled(kBlock + 500, 1));
  const std::vector<uint8_t> before = f.onDisk();
  uint8_t seed = 40;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    f.write(s.offset, filled(s.length, seed += 13));
    f.expectRead(s.offset, s.length);
    f.expectRead(s.offset > 7 ? s.offset - 7 : 0, s.length + 14);
    for (uint64_t at : {uint64_t{0}, kBlock - 40, kBlock + 480, 3 * kBlock, 3 * kBlock + 100})
      f.expectRead(at, 80);
    f.expectRead(0, f.model.size() + 10);  // one read of it all, short at its end
  }
  if (f.io.pendingWrites()) {
    EXPECT_EQ(f.onDisk(), before);
  }
  ASSERT_EQ(f.io.flush(f.h), 0);
  EXPECT_FALSE(f.io.pendingWrites());
  EXPECT_EQ(f.onDisk(), f.model);
}

// The same against many random reads and writes, flushes among them.
TEST_F(FileBufferTest, RandomReadsAndWritesAgreeWithWritesMadeAtOnce) {
  BufferedFile f(dir_.file("R.DAT"), filled(2 * kBlock + 123, 3));
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t at = rng() % (4 * kBlock);
    const size_t n = rng() % 4 == 0 ? rng() % (2 * kBlock) : 1 + rng() % 600;
    switch (rng() % 7) {
      case 0:
        ASSERT_EQ(f.io.flush(f.h), 0);
        EXPECT_EQ(f.onDisk(), f.model) << "step " << i;
        break;
      case 1:
      case 2:
      case 3: f.write(at, filled(n, static_cast<uint8_t>(i))); break;
      default: f.expectRead(at, n); break;
    }
    if (::testing::Test::HasFailure()) FAIL() << "step " << i;
  }
  ASSERT_EQ(f.io.flush(f.h), 0);
  EXPECT_EQ(f.onDisk(), f.model);
}

// Only the bytes that were written go out: what another writer put between
// two pending writes is still there after the flush.
TEST_F(FileBufferTest, OnlyTheBytesWrittenReachTheFile) {
  BufferedFile f(dir_.file("G.DAT"), std::vector<uint8_t>(3000, 'o'));
  f.write(100, filled(10, 1));
  f.write(2000, filled(10, 2));
  std::vector<uint8_t> outside = f.onDisk();
  outside[1000] = 'X';
  writeFileBytes(dir_.file("G.DAT"), outside);
  ASSERT_EQ(f.io.flush(f.h), 0);
  const std::vector<uint8_t> now = f.onDisk();
  EXPECT_EQ(now[1000], 'X');
  EXPECT_TRUE(std::equal(now.begin() + 100, now.begin() + 110, filled(10, 1).begin()));
  EXPECT_TRUE(std::equal(now.begin() + 2000, now.begin() + 2010, filled(10, 2).begin()));
}

// Slots appended one after another with the header rewritten after each,
// as APPEND writes them: two platform writes for each room-full, none
// before; the reads of a block come in one platform read.
TEST_F(FileBufferTest, AppendedSlotsAndTheirHeaderGoOutInFewPieces) {
  BufferedFile f(dir_.file("A.DAT"), std::vector<uint8_t>(822, 0));
  platform::FaultEnv counting(platform::posixEnv());
  platform::ScopedEnv use(counting);
  const size_t slot = 173;
  const size_t slots = 3 * FileBuffer::kWriteRoom / slot;
  for (size_t i = 0; i < slots; ++i) {
    f.write(822 + i * slot, filled(slot, static_cast<uint8_t>(i)));
    f.write(0, filled(85, static_cast<uint8_t>(i + 1)));
  }
  // Each time the room is full the header and the slots go out.
  EXPECT_LE(counting.calls(CallKind::Write),
            2 * (slots * (slot + 85) / FileBuffer::kWriteRoom + 1));
  EXPECT_GE(counting.calls(CallKind::Write), 4u);
  ASSERT_EQ(f.io.flush(f.h), 0);
  EXPECT_EQ(f.onDisk(), f.model);
  counting.resetCounts();
  f.io.forgetReads();
  for (size_t i = 0; i < (kBlock - 822) / slot; ++i) f.expectRead(822 + i * slot, slot);
  EXPECT_EQ(counting.calls(CallKind::Read), 1u);
}

// The size comes from the platform once, then from the buffer: writes
// beyond the end and truncations, shorter and longer, move it; reads
// after a truncation end where it cut, and a file made longer reads zeros.
TEST_F(FileBufferTest, TheSizeIsKeptAcrossWritesAndTruncations) {
  BufferedFile f(dir_.file("S.DAT"), filled(5000, 9));
  platform::FaultEnv counting(platform::posixEnv());
  platform::ScopedEnv use(counting);
  uint64_t size = 0;
  ASSERT_EQ(f.io.size(f.h, &size), 0);
  EXPECT_EQ(size, 5000u);
  f.write(7000, filled(100, 1));
  ASSERT_EQ(f.io.size(f.h, &size), 0);
  EXPECT_EQ(size, 7100u);
  f.expectRead(4990, 40);  // the hole reads as zeros
  ASSERT_EQ(f.io.truncate(f.h, 6000), 0);
  f.model.resize(6000);
  ASSERT_EQ(f.io.size(f.h, &size), 0);
  EXPECT_EQ(size, 6000u);
  f.expectRead(5990, 100);
  ASSERT_EQ(f.io.truncate(f.h, 6500), 0);
  f.model.resize(6500, 0);
  ASSERT_EQ(f.io.size(f.h, &size), 0);
  EXPECT_EQ(size, 6500u);
  f.expectRead(5900, 1000);
  EXPECT_EQ(counting.calls(CallKind::Size), 1u);
  EXPECT_EQ(f.onDisk(), f.model);
}

// A flush the disk cuts short is handed back as kShortWrite with the full
// disk as the system error; the writes it held are given up, so nothing is
// written twice when the program ends after the report.
TEST_F(FileBufferTest, AFailedFlushIsHandedBackAndGivesUpItsWrites) {
  BufferedFile f(dir_.file("D.DAT"), std::vector<uint8_t>(1000, 'a'));
  f.write(10, filled(20, 1));
  f.write(900, filled(20, 2));
  {
    platform::FaultEnv faults(platform::posixEnv());
    faults.failAt(CallKind::Write, 1, platform::kDiskFull);
    platform::ScopedEnv use(faults);
    EXPECT_EQ(f.io.flush(f.h), FileBuffer::kShortWrite);
    EXPECT_EQ(platform::lastSystemError(), platform::kDiskFull);
    EXPECT_FALSE(f.io.pendingWrites());
    EXPECT_EQ(f.io.flush(f.h), 0);
    EXPECT_EQ(faults.calls(CallKind::Write), 1u);
  }
  // A refused write is handed back with its own error.
  f.write(10, filled(20, 3));
  platform::FaultEnv faults(platform::posixEnv());
  faults.failAt(CallKind::Write, 1, platform::kAccessDenied);
  platform::ScopedEnv use(faults);
  EXPECT_EQ(f.io.writeThrough(f.h, 500, "x", 1), platform::kAccessDenied);
}

// Each time a wait reads the header again it reads the file, not the block
// held from the last read: another program's change is seen.
TEST_F(FileBufferTest, ForgettingTheBlockReadsTheFileAgain) {
  BufferedFile f(dir_.file("W.DAT"), std::vector<uint8_t>(200, 'b'));
  f.expectRead(0, 85);
  std::vector<uint8_t> changed = f.onDisk();
  changed[71] = 'Z';
  writeFileBytes(dir_.file("W.DAT"), changed);
  uint8_t byte = 0;
  size_t got = 0;
  ASSERT_EQ(f.io.read(f.h, 71, &byte, 1, &got), 0);
  EXPECT_EQ(byte, 'b');  // the block read before
  f.io.forgetReads();
  ASSERT_EQ(f.io.read(f.h, 71, &byte, 1, &got), 0);
  EXPECT_EQ(byte, 'Z');
}

// Records every write and commit the platform is asked for, by handle.
class CallLog final : public platform::EnvWrapper {
 public:
  explicit CallLog(platform::Env& base) : EnvWrapper(base) {}
  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override {
    calls.push_back({h, 'W'});
    return EnvWrapper::write(h, offset, buf, n, written);
  }
  int commit(FileHandle h) override {
    calls.push_back({h, 'C'});
    return EnvWrapper::commit(h);
  }
  std::string of(FileHandle h) const {
    std::string s;
    for (const auto& [handle, kind] : calls)
      if (handle == h) s += kind;
    return s;
  }
  std::vector<std::pair<FileHandle, char>> calls;
};

// The commit of an open data file hands its gathered writes (slots, the
// header, the memo blocks) to the system before the durability barrier of
// each file, and the files then hold every record.
TEST_F(FileBufferTest, ACommitHandsTheGatheredWritesOverFirst) {
  FileDeclaration d = testing::peopleDeclaration();
  ASSERT_EQ(createDataFile(d), 0);
  for (int32_t i = 1; i <= 40; ++i) {
    testing::setPerson(d, i, "NAME " + std::to_string(i), "memo " + std::to_string(i));
    ASSERT_EQ(appendRecord(d), 0);
  }
  OpenFile& file = openFileOf(d);
  EXPECT_TRUE(file.io.pendingWrites());
  EXPECT_TRUE(file.memo.io.pendingWrites());
  const uint64_t slotsEnd =
      testing::kPeopleDataOffset + 40 * uint64_t{testing::kPeopleRecordLength};
  EXPECT_LT(readFileBytes(dir_.file("PEOPLE.DAT")).size(), slotsEnd);
  CallLog log(platform::posixEnv());
  {
    platform::ScopedEnv use(log);
    commitDataFile(file);
  }
  // Data file: its slots and its header, then the barrier; memo file: its
  // blocks, then the barrier.
  EXPECT_EQ(log.of(file.handle), "WWC");
  EXPECT_EQ(log.of(file.memo.handle), "WC");
  EXPECT_FALSE(file.io.pendingWrites());
  EXPECT_FALSE(file.memo.io.pendingWrites());
  EXPECT_EQ(readFileBytes(dir_.file("PEOPLE.DAT")).size(), slotsEnd);
  ASSERT_EQ(closeDataFile(d), 0);
  setSequence(d);
  for (int32_t i = 1; i <= 40; ++i) {
    ASSERT_EQ(nextRecord(d), 0);
    EXPECT_EQ(testing::personNum(d), i);
    EXPECT_EQ(d.memo.substr(0, d.memo.find_last_not_of(' ') + 1), "memo " + std::to_string(i));
  }
  closeDataFile(d);
}

using FileBufferDeathTest = FileBufferTest;

// A gathered write that the disk refuses when it is handed over is the
// input/output report of the file it was for, whichever file's commit or
// close hands it over: the memo file's blocks, the data file's slots.
TEST_F(FileBufferDeathTest, AFlushFailureNamesTheFileItWasFor) {
  struct Case {
    const char* what;
    uint64_t failingWrite;  // the data file's slots go first, then its memo
    const char* file;
  } cases[] = {
      {"the data file's slots", 1, "PEOPLE.DAT"},
      {"the memo file's blocks", 3, "PEOPLE.MEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeclaration d = testing::peopleDeclaration();
    ASSERT_EQ(createDataFile(d), 0);
    for (int32_t i = 1; i <= 5; ++i) {
      testing::setPerson(d, i, "NAME", "a memo");
      ASSERT_EQ(appendRecord(d), 0);
    }
    {
      platform::FaultEnv faults(platform::posixEnv());
      faults.failAt(CallKind::Write, c.failingWrite, platform::kDiskFull);
      platform::ScopedEnv use(faults);
      int rc = 0;
      EXPECT_TRUE(testing_support::failedWith(tryCloseDataFile(d, &rc), runtime::kAccessDenied,
                                              c.file));
    }
    closeDataFile(d);
  }
}

}  // namespace
}  // namespace hv::datafile
