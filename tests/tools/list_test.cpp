// hvdat list over a file of every field type written by the engine: what
// it shows of a sound file, and that a damaged, busy or locked file is said
// on standard error, listed as far as it can be, never waited for, and the
// folder left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/sample_file.h"
#include "tests/tools/tool_runs.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::runApart;
using testing::slotOf;
using testing::writeFile;

const std::string kMemo4 = std::string(260, 'a') + std::string(260, 'b') + "end";

// Every file under the folder with its bytes, by its path in the folder.
std::map<std::string, std::string> folderBytes() {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
    if (e.is_regular_file())
      files[fs::relative(e.path(), fs::current_path()).string()] = readFile(e.path());
  return files;
}

// Where each of `parts` is found in `text`, each after the one before;
// a part not found so is reported.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "not found in order: " << part << "\nin:\n" << text;
    at = found + part.size();
  }
}

// The listing from record 4 on: the sample's last live record, to its end.
std::string afterRecord4(const std::string& out) {
  const size_t at = out.find("\nrecord 4\n");
  return at == std::string::npos ? "" : out.substr(at);
}

class ListTest : public runtime::testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    testing::writeSampleFile();
    dir_ = fs::current_path().string();
  }
  // A wait for the file would end the run after a few seconds, with exit
  // code 124.
  Ran list(const std::string& arguments) {
    return runApart(fs::current_path(), "timeout 10 " + bin("hvdat") + " list " + arguments);
  }
  // Runs list and expects the folder to hold the same files with the same
  // bytes afterwards: nothing written, nothing added (no dump file).
  Ran listLeavingTheFolder(const std::string& arguments) {
    const auto before = folderBytes();
    Ran r = list(arguments);
    const auto after = folderBytes();
    EXPECT_EQ(after.size(), before.size()) << "files were added or removed";
    for (const auto& [name, bytes] : after) {
      const auto was = before.find(name);
      if (was == before.end())
        ADD_FAILURE() << "a new file " << name << ":\n" << bytes.substr(0, 400);
      else
        EXPECT_TRUE(was->second == bytes) << name << " was changed";
    }
    return r;
  }
  std::string dir_;
};

TEST_F(ListTest, ShowsTheHeaderCountsAndEachLiveRecordByName) {
  const Ran r = listLeavingTheFolder("sample");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(dir_ + "/SAMPLE.DAT: prefix SMP, 8 fields, 2 keys, record length 53\n"
                               "records 4, deleted slots 1, live records 3\n",
                        0),
            0u)
      << r.out;
  expectInOrder(r.out, {"\nrecord 1\n", "  NUM            1\n",
                        "  NAME           \"Smith, John\"\n", "  CODE           \"AB-1\"\n",
                        "  NOTES          \"He said \"hello\"\r\nsecond line\"\n", "\nrecord 2\n",
                        "  NUM            -7\n", "  NAME           \"S\x9Bren\"\n",
                        "  CODE           \"\"\n", "\nrecord 4\n", "  NUM            4\n",
                        "  NAME           \"O'Brien\"\n", "  NOTES          \"" + kMemo4 + "\"\n"});
  // The deleted slot is not shown, nor the empty memo of record 2.
  EXPECT_EQ(r.out.find("record 3"), std::string::npos) << r.out;
  const size_t second = r.out.find("\nrecord 2\n");
  EXPECT_EQ(r.out.substr(second, r.out.find("\nrecord 4\n") - second).find("NOTES"),
            std::string::npos)
      << r.out;

  const Ran limited = list("SAMPLE --limit 2");
  EXPECT_EQ(limited.code, 0) << limited.err;
  EXPECT_NE(limited.out.find("\nrecord 2\n"), std::string::npos) << limited.out;
  EXPECT_EQ(limited.out.find("\nrecord 4\n"), std::string::npos) << limited.out;
  EXPECT_EQ(r.out.rfind(limited.out, 0), 0u) << "the first two records as the whole list shows";

  // A descriptor that places a field beyond the record is said in its place.
  std::string bytes = readFile("SAMPLE.DAT");
  encodeU16(reinterpret_cast<uint8_t*>(bytes.data()) + datafile::kFileHeaderSize +
                7 * datafile::kFieldDescriptorSize + 17,
            47);
  writeFile("SAMPLE.DAT", bytes);
  const Ran beyond = list("SAMPLE");
  EXPECT_EQ(beyond.code, 0) << beyond.err;
  expectInOrder(beyond.out, {"\nrecord 1\n",
                             "  PARTS          (offset 47, length 3: beyond the record of 48 "
                             "bytes)\n  NOTES          \"He said"});
}

// A file that cannot be read is one line on standard error naming it and
// saying what is wrong; nothing is listed and nothing is written.
TEST_F(ListTest, AFileThatCannotBeReadIsOneLineAndExitCode1) {
  const std::string sample = readFile("SAMPLE.DAT");
  auto withHeaderByte = [&](size_t at, uint8_t value) {
    std::string b = sample;
    b[at] = static_cast<char>(value);
    return b;
  };
  fs::create_directory("FOLDER.DAT");
  writeFile("SHORT.DAT", sample.substr(0, 10));
  writeFile("OTHER.DAT", withHeaderByte(0, 0x00));
  writeFile("CUT.DAT", sample.substr(0, datafile::kFileHeaderSize + 3 * 27));
  writeFile("HIDDEN.DAT", withHeaderByte(2, static_cast<uint8_t>(sample[2] | 0x02)));
  writeFile("CIPHER.DAT", withHeaderByte(2, static_cast<uint8_t>(sample[2] | 0x04)));
  struct Case {
    const char* name;
    const char* file;
    const char* why;
  };
  const Case cases[] = {
      {"nosuch", "NOSUCH.DAT", "there is no such file"},
      {"folder", "FOLDER.DAT", "it is a folder, not a data file"},
      {"short", "SHORT.DAT", "it is shorter (10 bytes) than a data file header"},
      {"other", "OTHER.DAT", "it does not start with a data file's signature"},
      {"cut", "CUT.DAT", "its descriptors (8 fields, 2 keys) run past the end of the file"},
      {"hidden", "HIDDEN.DAT",
       "its header is enciphered (the protected-header attribute), which hvdat does not read"},
      {"cipher", "CIPHER.DAT", "its records are enciphered, which hvdat does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = listLeavingTheFolder(c.name);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hvdat list: " + dir_ + "/" + c.file + ": " + c.why + "\n");
  }

  // A file that a program of the system is writing (it holds the write
  // lock) is refused rather than read half-written.
  platform::FileHandle writer;
  ASSERT_EQ(platform::env().open(dir_ + "/SAMPLE.DAT", platform::Access::ReadWrite,
                                 platform::Sharing::Exclusive, &writer),
            0);
  const Ran held = list("SAMPLE");
  (void)platform::env().close(writer);
  EXPECT_EQ(held.code, 1);
  EXPECT_EQ(held.out, "");
  EXPECT_EQ(held.err, "hvdat list: " + dir_ + "/SAMPLE.DAT: it cannot be opened: another " +
                          "program has it open\n");
}

// A memo that cannot be read is said with the record number, that record
// is listed without it and the listing goes on; the exit code is 1 and the
// folder stays as it was.
TEST_F(ListTest, ABrokenMemoChainIsSaidAndTheRecordListedWithoutIt) {
  const std::string data = readFile("SAMPLE.DAT");
  const std::string memo = readFile("SAMPLE.MEM");
  std::string bytes = data;
  const uint32_t first = decodeU32(slotOf(bytes, 4) + 1);
  const uint32_t blocks = static_cast<uint32_t>((memo.size() - 6) / 256);
  const uint32_t second =
      decodeU32(reinterpret_cast<const uint8_t*>(memo.data()) + 6 + (first - 1) * 256);
  ASSERT_NE(second, 0u);
  const std::string file = "hvdat list: " + dir_ + "/SAMPLE.DAT: ";
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string said;
    bool otherMemos;  // record 1 keeps its memo
  };
  const Case cases[] = {
      {"a link beyond the memo file",
       [&] {
         std::string b = data;
         encodeU32(slotOf(b, 4) + 1, blocks + 3);
         writeFile("SAMPLE.DAT", b);
       },
       file + "record 4: its memo chain leaves the memo file at block " +
           std::to_string(blocks + 3) + " (the file has " + std::to_string(blocks) +
           " blocks); listed without its memo\n",
       true},
      {"a chain that comes back to its first block",
       [&] {
         std::string m = memo;
         encodeU32(reinterpret_cast<uint8_t*>(m.data()) + 6 + (second - 1) * 256, first);
         writeFile("SAMPLE.MEM", m);
       },
       file + "record 4: its memo chain comes back to block " + std::to_string(first) +
           "; listed without its memo\n",
       true},
      {"the memo file cut inside the chain",
       [&] { writeFile("SAMPLE.MEM", memo.substr(0, 6 + (second - 1) * 256 + 100)); },
       file + "record 4: its memo chain leaves the memo file at block " + std::to_string(second) +
           " (the file has " + std::to_string(second - 1) + " blocks); listed without its memo\n",
       true},
      {"no memo file", [&] { fs::remove("SAMPLE.MEM"); },
       "hvdat list: " + dir_ +
           "/SAMPLE.MEM: there is no such file; the records are listed without their memo texts\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("SAMPLE.DAT", data);
    writeFile("SAMPLE.MEM", memo);
    c.damage();
    const Ran r = listLeavingTheFolder("SAMPLE");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.said);
    expectInOrder(r.out, {"\nrecord 1\n", "\nrecord 2\n", "\nrecord 4\n", "  NUM            4\n",
                          "  NAME           \"O'Brien\"\n", "  PARTS          \"\"\n"});
    EXPECT_EQ(afterRecord4(r.out).find("NOTES"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  NOTES          \"He said") != std::string::npos, c.otherMemos) << r.out;
  }
}

// A header marked busy or locked makes a program of the system wait for
// the file; list says what is marked and lists it as it stands, at once.
TEST_F(ListTest, ABusyOrLockedHeaderIsSaidAndListedWithoutAWait) {
  const Ran sound = list("SAMPLE");
  ASSERT_EQ(sound.code, 0) << sound.err;
  const std::string data = readFile("SAMPLE.DAT");
  const std::string file = "hvdat list: " + dir_ + "/SAMPLE.DAT: ";
  const std::string busy =
      "a program may be writing it, or one ended half-way; listed as it "
      "stands\n";
  const std::string locked =
      file +
      "the header's locked bit is set: a program may hold the file locked, or one ended without "
      "unlocking it; listed as it stands\n";
  struct Case {
    const char* what;
    uint32_t busyWord;
    bool lockedBit;
    std::string said;
  };
  const Case cases[] = {
      {"busy", 7, false, file + "the header's busy word is 7: " + busy},
      {"locked", 0, true, locked},
      {"both", 0xFFFFFFFF, true, file + "the header's busy word is 4294967295: " + busy + locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = data;
    uint8_t* h = reinterpret_cast<uint8_t*>(b.data());
    encodeU32(h + 71, c.busyWord);
    if (c.lockedBit) encodeU16(h + 2, decodeU16(h + 2) | datafile::kAttrLocked);
    writeFile("SAMPLE.DAT", b);
    const Ran r = listLeavingTheFolder("SAMPLE");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, sound.out);
  }
}

}  // namespace
}  // namespace hv::tools
