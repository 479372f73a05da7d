#include "datafile/key_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/open_file_table.h"
#include "key_test_support.h"
#include "platform/system_error.h"
#include "tests/support/fault_env.h"
#include "tests/support/engine_statements.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testing::OneKeyFile;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

TEST(KeyFileTest, FreshKeyFileIsTheHeaderBlockAndOneEmptyRoot) {
  ScratchDir dir;
  // A key of a 36-byte text and a LONG: key length 40, entry size 44,
  // 499 / 44 = 11 entries per node.
  KeyDeclaration key;
  key.flags = 0x70;
  key.length = 40;
  KeyComponent text;
  text.type = FieldType::kString;
  text.fieldNumber = 2;
  text.offset = 4;
  text.length = 36;
  KeyComponent number;
  number.type = FieldType::kLong;
  number.fieldNumber = 1;
  number.offset = 0;
  number.length = 4;
  key.components = {text, number};
  ASSERT_EQ(createKeyFile(dir.file("PEOPLE.DAT"), 1, key), 0);

  std::vector<uint8_t> expected(1024, 0);
  const uint8_t header[35] = {
      0x01, 0,    0, 0,  // root 1
      0x00, 0,    0, 0,  // entry count 0
      0x01, 0,    0, 0,  // node count 1
      0x01, 0,    0, 0,  // lastLeaf 1
      0x00, 0,    0, 0,  // last record
      0x00, 0,    0, 0,  // first record
      0x00, 0,    0, 0,  // reserved
      0x70,              // flags as declared
      0x0B,              // 11 entries per node
      0x02,              // two components
      0x2C, 0x00,        // entry size 44
      0x01, 0x00,        // one level
  };
  std::copy(header, header + 35, expected.begin());
  EXPECT_EQ(readBytes(dir.file("PEOPLE.K01")), expected);
}

TEST(KeyFileTest, KeyNumbersAreTwoBase36Digits) {
  struct Case {
    unsigned number;
    bool index;
    const char* extension;
  } cases[] = {{1, false, ".K01"},  {9, false, ".K09"},  {10, false, ".K0A"},   {35, false, ".K0Z"},
               {36, false, ".K10"}, {37, false, ".K11"}, {1295, false, ".KZZ"}, {3, true, ".I03"}};
  for (const auto& c : cases) EXPECT_EQ(keyExtension(c.number, c.index), c.extension) << c.number;

  struct PathCase {
    const char* data;
    const char* key;
  } paths[] = {{"/DB/PEOPLE.DAT", "/DB/PEOPLE.K0A"},
               {"/DB/PEOPLE", "/DB/PEOPLE.K0A"},
               {"/DB.OLD/PEOPLE", "/DB.OLD/PEOPLE.K0A"},
               {"C:\\DB\\PEOPLE.X", "C:\\DB\\PEOPLE.K0A"}};
  for (const auto& p : paths) EXPECT_EQ(keyFilePath(p.data, 10, false), p.key);
}

// Writes a key file header with the given entry size and flags for a file
// of `blocks` blocks.
void writeHeader(const std::string& path, uint16_t entrySize, uint8_t flags, size_t blocks,
                 uint32_t root = 1) {
  std::vector<uint8_t> f(512 * blocks, 0);
  testing::putU32(f, 0, root);
  testing::putU32(f, 8, 1);
  testing::putU32(f, 12, 1);
  f[28] = flags;
  f[29] = static_cast<uint8_t>(499 / entrySize);
  f[30] = 1;
  testing::putU16(f, 31, entrySize);
  testing::putU16(f, 33, 1);
  writeBytes(path, f);
}

TEST(KeyFileTest, OpenRefusesMissingShortAndMismatchedFilesAndLeavesThemClosed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    int code;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, 46},
      {"header cut short", [](const std::string& p) { writeBytes(p, std::vector<uint8_t>(34, 0)); },
       38},
      {"entry size 48 for key length 40", [](const std::string& p) { writeHeader(p, 48, 0x40, 2); },
       27},
      {"root beyond the node count", [](const std::string& p) { writeHeader(p, 44, 0x40, 2, 7); },
       38},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    OneKeyFile k(dir, 40, 0x40);
    c.prepare(k.path);
    EXPECT_EQ(k.open(), c.code) << c.name;
    EXPECT_FALSE(k.key.open) << c.name;
    EXPECT_FALSE(openFileTable().contains(k.path)) << c.name;
  }
}

TEST(KeyFileTest, MissingIndexFileIsNoError) {
  ScratchDir dir;
  OneKeyFile k(dir, 8, 0x41);
  EXPECT_EQ(k.open(), 0);
  EXPECT_FALSE(k.key.open);
  EXPECT_EQ(keyFilePath(k.context.dataPath, 1, true), dir.file("T.I01"));
}

TEST(KeyFileTest, OpenLoadsTheHeaderAndRegistersTheFile) {
  ScratchDir dir;
  OneKeyFile k(dir, 40, 0x40);
  k.createAndOpen();
  EXPECT_TRUE(k.key.open);
  EXPECT_EQ(k.key.header.root, 1u);
  EXPECT_EQ(k.key.header.nodeCount, 1u);
  EXPECT_EQ(k.key.header.entriesPerNode, 11);
  EXPECT_EQ(k.key.entrySize, 44);
  EXPECT_EQ(k.key.header.levels, 1);
  EXPECT_EQ(k.key.insertionHint, 0u);
  EXPECT_TRUE(openFileTable().contains(k.path));

  // Opening again: the OPEN statement is told, any other does nothing.
  EXPECT_EQ(k.open(KeyStatement::kOpen), 51);
  EXPECT_EQ(k.open(KeyStatement::kOther), 0);
  EXPECT_TRUE(k.key.open);

  // Another key file object on the same path: opened exclusively it meets
  // the first one's lock (a sharing conflict); opened shared it passes the
  // lock and is refused by the table.
  OneKeyFile second(dir, 40, 0x40);
  EXPECT_EQ(second.open(), 5);
  EXPECT_FALSE(second.key.open);
  second.context.shared = true;
  EXPECT_EQ(second.open(), 51);
  EXPECT_FALSE(second.key.open);

  closeKeyFile(k.key);
  EXPECT_FALSE(k.key.open);
  EXPECT_FALSE(openFileTable().contains(k.path));
}

TEST(KeyFileTest, NamesOnDiskAreFoundInAnyLetterCase) {
  ScratchDir dir;
  {
    OneKeyFile k(dir, 8, 0x40, "PEOPLE.DAT");
    ASSERT_EQ(k.create(), 0);
  }
  std::filesystem::rename(dir.file("PEOPLE.K01"), dir.file("people.k01"));
  OneKeyFile k(dir, 8, 0x40, "PEOPLE.DAT");
  ASSERT_EQ(k.open(), 0);
  EXPECT_EQ(k.key.path, dir.file("people.k01"));
  closeKeyFile(k.key);

  // Creating replaces the file that differs only in letter case, under the
  // upper-case name.
  ASSERT_EQ(k.create(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("PEOPLE.K01")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("people.k01")));
}

TEST(KeyFileTest, CloseWritesHeaderAndRootOnlyWhenTheyWereNotWrittenThrough) {
  ScratchDir dir;
  OneKeyFile k(dir, 8, 0x40);
  k.context.flushEveryWrite = false;
  k.createAndOpen();
  k.add(5, "B");
  // Not yet on disk: the header still says empty.
  EXPECT_EQ(testing::getU32(readBytes(k.path), 4), 0u);
  closeKeyFile(k.key);
  std::vector<uint8_t> f = readBytes(k.path);
  EXPECT_EQ(testing::getU32(f, 4), 1u);   // entry count
  EXPECT_EQ(testing::getU32(f, 16), 5u);  // last record
  EXPECT_EQ(testing::getU32(f, 20), 5u);  // first record
  EXPECT_EQ(f[512], 1);                   // the root holds the entry
  EXPECT_EQ(testing::getU32(f, 512 + 13), 5u);

  // Flushed after every write: each insertion writes the header itself.
  OneKeyFile flushed(dir, 8, 0x40, "U.DAT");
  flushed.createAndOpen();
  flushed.add(9, "C");
  EXPECT_EQ(testing::getU32(readBytes(flushed.path), 4), 1u);
  EXPECT_EQ(testing::getU32(readBytes(flushed.path), 20), 9u);
}

TEST(KeyFileTest, ReadOnlyKeyFileIsNeverWrittenAndWrittenFilesAreCommittedAtClose) {
  ScratchDir dir;
  OneKeyFile k(dir, 8, 0x40);
  ASSERT_EQ(k.create(), 0);
  platform::FaultEnv faults(platform::posixEnv());
  platform::ScopedEnv use(faults);

  k.context.readOnly = true;
  k.context.flushEveryWrite = false;
  ASSERT_EQ(k.open(), 0);
  closeKeyFile(k.key);
  EXPECT_EQ(faults.calls(platform::CallKind::Write), 0u);
  EXPECT_EQ(faults.calls(platform::CallKind::Commit), 0u);

  k.context.readOnly = false;
  k.context.flushEveryWrite = true;
  ASSERT_EQ(k.open(), 0);
  k.add(1, "A");
  EXPECT_EQ(faults.calls(platform::CallKind::Commit), 0u);
  closeKeyFile(k.key);
  EXPECT_EQ(faults.calls(platform::CallKind::Commit), 1u);
}

// The root comes from memory; another node is read from the file once and
// then served from the key file's buffer while the file is open, also after
// it was written again.
TEST(KeyFileTest, RootIsServedFromMemoryOtherNodesFromTheFileOnce) {
  ScratchDir dir;
  OneKeyFile k(dir, 120, 0x40);  // 4 entries per node
  k.createAndOpen();
  for (uint32_t r = 1; r <= 5; ++r) k.add(r, std::string(1, static_cast<char>('A' + r)));
  ASSERT_EQ(k.key.header.root, 3u);
  closeKeyFile(k.key);
  platform::FaultEnv faults(platform::posixEnv());
  platform::ScopedEnv use(faults);
  ASSERT_EQ(k.open(), 0);
  // Opening read the block of the root, which holds every node of so small
  // a file: forgotten, so that the nodes must come from the file again.
  k.key.io.forgetReads();
  faults.resetCounts();
  NodeBytes node;
  GETNODE(k.key, 3, node);
  EXPECT_EQ(faults.calls(platform::CallKind::Read), 0u);
  EXPECT_EQ(nodeCount(node), 2);
  GETNODE(k.key, 2, node);
  EXPECT_EQ(faults.calls(platform::CallKind::Read), 1u);
  EXPECT_EQ(nodeCount(node), 1);
  EXPECT_EQ(nodePrevious(node), 1u);
  EXPECT_EQ(nodeParent(node), 3u);
  // Read again: no read of the file.  Written: on disk at once, and what
  // is read back is the node as written.
  GETNODE(k.key, 1, node);
  EXPECT_EQ(faults.calls(platform::CallKind::Read), 1u);
  setNodeNext(node, 7);
  PUTNODE(k.key, 1, node);
  EXPECT_EQ(faults.calls(platform::CallKind::Write), 1u);
  EXPECT_EQ(testing::getU32(readBytes(k.path), 512 + 1), 7u);
  NodeBytes back;
  GETNODE(k.key, 1, back);
  EXPECT_EQ(back, node);
  EXPECT_EQ(faults.calls(platform::CallKind::Read), 1u);
}

using testing_support::failedWith;

TEST(KeyFileTest, FlagsThatDifferFromTheDeclarationAreAFailureOfTheOpening) {
  ScratchDir dir;
  OneKeyFile k(dir, 40, 0x40);
  writeHeader(k.path, 44, 0x50, 2);  // duplicates allowed in the file
  EXPECT_TRUE(failedWith(k.tryOpen(KeyStatement::kOpen), runtime::kInvalidKeyDeclaration,
                         "T.K01"));
  closeAllOpenFiles();
  // The index bit is not compared.
  writeHeader(k.path, 44, 0x41, 2);
  EXPECT_EQ(k.open(), 0);
}

TEST(KeyFileTest, OpenFailuresOfOtherStatementsAreFailures) {
  ScratchDir dir;
  OneKeyFile k(dir, 40, 0x40);
  EXPECT_TRUE(failedWith(k.tryOpen(KeyStatement::kBuild), runtime::kKeyFileMustBeRebuilt,
                         "T.K01"));
  // A root that cannot be read: the header names node 1 but the file ends
  // after block 0.
  writeHeader(k.path, 44, 0x40, 1);
  EXPECT_TRUE(failedWith(k.tryOpen(KeyStatement::kOpen), runtime::kInvalidKeyFile, "T.K01"));
  closeAllOpenFiles();
}

TEST(KeyFileTest, NodeNumbersOutOfRangeAndFailedTransfersAreFailures) {
  ScratchDir dir;
  OneKeyFile k(dir, 40, 0x40);
  k.createAndOpen();
  NodeBytes node{};
  EXPECT_TRUE(failedWith(tryReadNode(k.key, 0, node), runtime::kInvalidKeyFile, "T.K01"));
  EXPECT_TRUE(failedWith(tryWriteNode(k.key, 2, node), runtime::kInvalidKeyFile, "T.K01"));
  EXPECT_TRUE(failedWith(tryWriteNodeLink(k.key, 0, NodeLink::kNext, 1), runtime::kInvalidKeyFile,
                         "T.K01"));
  // Not in the table: the operation's own text.
  KeyFile loose = k.key;
  loose.path = dir.file("ELSE.K01");
  EXPECT_TRUE(failedWith(tryReadNode(loose, 2, node), runtime::kInvalidKeyFile,
                         "ERROR IN GETNODE"));
  EXPECT_TRUE(failedWith(tryWriteNode(loose, 0, node), runtime::kInvalidKeyFile,
                         "ERROR IN PUTNODE"));

  // A refused write: the input/output failure on the key file, with the
  // system error of the write.
  {
    platform::FaultEnv faults(platform::posixEnv());
    faults.failAt(platform::CallKind::Write, 1, platform::kAccessDenied);
    platform::ScopedEnv use(faults);
    const runtime::Failure f = tryWriteNode(k.key, 1, node);
    EXPECT_TRUE(failedWith(f, runtime::kAccessDenied, "T.K01"));
    EXPECT_EQ(f.systemError, platform::kAccessDenied);
  }
  // A node whose entry count exceeds entries per node is a damaged file.
  k.key.header.nodeCount = 2;
  std::vector<uint8_t> f = readBytes(k.path);
  f.resize(1536, 0);
  f[1024] = 12;
  writeBytes(k.path, f);
  // Changed behind the engine's back: the block it read before is forgotten.
  k.key.io.forgetReads();
  EXPECT_TRUE(failedWith(tryReadNode(k.key, 2, node), runtime::kInvalidKeyFile, "T.K01"));
}

TEST(KeyFileTest, SampleKeyFilesOpenAsTheirDataFilesDeclareThem) {
  const std::filesystem::path samples =
      std::filesystem::path(HV_SOURCE_DIR) / ".." / "shared" / "samples";
  if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no sample installations";
  bool checked = false;
  for (const char* release : {"release-2x", "release-3x"}) {
    ScratchDir dir;
    std::filesystem::copy(samples / release, dir.path());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().extension() != ".DAT") continue;
      // The key descriptors from the data file itself.
      std::vector<uint8_t> d = readBytes(entry.path().string());
      ASSERT_GE(d.size(), 85u);
      size_t keys = d[4], fields = testing::getU16(d, 13);
      size_t at = 85 + 27 * fields;
      FileDeclaration file;
      for (size_t i = 0; i < fields; ++i) {
        FieldDeclaration f;
        f.type = static_cast<FieldType>(d[85 + 27 * i]);
        f.offset = testing::getU16(d, 85 + 27 * i + 17);
        f.length = testing::getU16(d, 85 + 27 * i + 19);
        file.fields.push_back(f);
      }
      for (size_t n = 1; n <= keys; ++n) {
        KeyDeclaration key;
        size_t components = d[at];
        key.flags = d[at + 17];
        key.length = d[at + 18];
        for (size_t c = 0; c < components; ++c) {
          size_t p = at + 19 + 6 * c;
          KeyComponent kc;
          kc.type = static_cast<FieldType>(d[p]);
          kc.fieldNumber = testing::getU16(d, p + 1);
          kc.offset = testing::getU16(d, p + 3);
          kc.length = d[p + 5];
          key.components.push_back(kc);
        }
        file.keys.push_back(key);
        at += 19 + 6 * components;
      }
      for (size_t n = 1; n <= keys; ++n) {
        KeyFileContext context;
        context.dataPath = entry.path().string();
        context.declaration = &file;
        KeyFile key;
        std::string path = keyFilePath(context.dataPath, static_cast<unsigned>(n), false);
        if (!std::filesystem::exists(path)) {
          EXPECT_EQ(openKeyFile(key, context, file.keys[n - 1], static_cast<unsigned>(n),
                                KeyStatement::kOpen),
                    46);
          continue;
        }
        ASSERT_EQ(openKeyFile(key, context, file.keys[n - 1], static_cast<unsigned>(n),
                              KeyStatement::kOpen),
                  0)
            << path;
        auto leaves = testing::checkTree(path, key.keyLength);
        EXPECT_EQ(leaves.size(), key.header.entryCount) << path;
        closeKeyFile(key);
        checked = true;
      }
    }
  }
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace hv::datafile
