// hvdat verify: files written by the engine (by key building, by ADDs in any
// order, converted by hvconv) are clean, and each kind of damage to a data,
// key or memo file is found and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/key_file.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "tests/support/engine_statements.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/sample_file.h"
#include "tests/tools/tool_runs.h"
#include "tools/file_verify.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

HV_ENGINE_STATEMENTS;

using datafile::KeyFileHeader;
using datafile::NodeBytes;
using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::run;
using testing::runApart;
using testing::snapshot;
using testing::writeFile;

std::string u(uint64_t n) { return std::to_string(n); }


// A data file's slots as its bytes hold them.
struct Slots {
  datafile::FileHeader header;
  std::vector<datafile::RecordPrefix> prefixes;  // slot n at n - 1

  // The header is decoded first because its dataOffset, recordLength and recordCount locate the
  // slots: slot 3, for example, starts at dataOffset + 2 * recordLength. The bytes must be those
  // of a whole data file, as neither the decoding result nor the slot positions are checked here.
  explicit Slots(const std::string& bytes) {
    datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               &header);
    for (uint32_t n = 1; n <= header.recordCount; ++n)
      prefixes.push_back(
          datafile::decodeRecordPrefix(reinterpret_cast<const uint8_t*>(bytes.data()) +
                                       header.dataOffset + size_t{n - 1} * header.recordLength));
  }
  // Returns slot numbers counted from 1, in ascending order. The damages rely on that order: at(0)
  // of the result is the lowest matching slot, and it throws when no slot matches.
  std::vector<uint32_t> where(
      const std::function<bool(const datafile::RecordPrefix&)>& test) const {
    std::vector<uint32_t> out;
    for (uint32_t n = 1; n <= prefixes.size(); ++n)
      if (test(prefixes[n - 1])) out.push_back(n);
    return out;
  }
  uint32_t live() const {
    return static_cast<uint32_t>(where([](const auto& p) { return !p.deleted(); }).size());
  }
};

// A key file's bytes, node by node.
struct KeyBytes {
  std::string bytes;
  explicit KeyBytes(std::string b) : bytes(std::move(b)) {}
  // Decodes afresh from the bytes on each call, so a later call sees what setHeader stored. The
  // result is a copy, and a change to it reaches the bytes only through setHeader.
  KeyFileHeader header() const {
    return KeyFileHeader::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  void setHeader(const KeyFileHeader& h) { h.encode(reinterpret_cast<uint8_t*>(bytes.data())); }
  // Block 0 of 512 bytes is the header's, so node n starts at n * 512 and node 1 at byte 512. The
  // caller gets a copy and must hand it to setNode for a change to count.
  NodeBytes node(uint32_t n) const {
    NodeBytes out{};
    std::memcpy(out.data(), bytes.data() + size_t{n} * 512, 512);
    return out;
  }
  // Overwrites in place and never grows the string, so bytes must already reach (n + 1) * 512.
  void setNode(uint32_t n, const NodeBytes& node) {
    std::memcpy(bytes.data() + size_t{n} * 512, node.data(), 512);
  }
  size_t entrySize() const { return header().entrySize; }
  // The leftmost leaf, by the first entry of every level.
  uint32_t firstLeaf() const {
    // An interior entry begins with the four-byte number of its child node. The loop goes down
    // levels - 1 times: once from the root of a two-level tree, and not at all when the root is
    // itself the leaf. It trusts the header's root and levels, so call it before damaging those.
    uint32_t n = header().root;
    for (uint16_t level = 1; level < header().levels; ++level)
      n = decodeU32(datafile::nodeEntry(node(n), entrySize(), 0));
    return n;
  }
  // In a leaf the same first four bytes of an entry hold a record number. Here i counts from 0,
  // while the findings count entries from 1: index 1 is "entry 2".
  uint32_t entryRecord(uint32_t n, size_t i) const {
    return decodeU32(datafile::nodeEntry(node(n), entrySize(), i));
  }
};

class VerifyTest : public runtime::testing::ScratchDirTest {
 protected:
  // The seed is fixed, so two calls with the same release and record count ask for the same
  // content under different directories. EXPECT is used rather than ASSERT because GoogleTest's
  // fatal assertions can't be used in a function that returns a value.
  fs::path demo(const std::string& release, const std::string& name, int records = 60) {
    const fs::path dir = fs::current_path() / name;
    EXPECT_EQ(
        run(fs::current_path(), bin("hvdat") + " mkdemo " + dir.string() + " --release " + release +
                                    " --databases 2 --records " + u(records) + " --seed 5"),
        0);
    return dir;
  }
  // hvconv runs with the installation as its working directory, and that same directory is
  // returned as the converted one.
  fs::path converted(const std::string& release, const std::string& name) {
    const fs::path dir = demo(release, name);
    EXPECT_EQ(run(dir, bin("hvconv") + " --from=" + release), 0) << readFile(dir / "out.txt");
    return dir;
  }
  // The command runs inside dir, so a relative argument such as "." or "cem1" is resolved against
  // that directory.
  Ran verify(const fs::path& dir, const std::string& what) {
    return runApart(dir, bin("hvdat") + " verify " + what);
  }
};

// Every file a program of the system writes passes.
TEST_F(VerifyTest, FilesTheEngineWritesHaveNoFindings) {
  const std::vector<fs::path> installations = {demo("2.X", "old2"), demo("3.X", "old3"),
                                               converted("2.X", "new2"), converted("3.X", "new3")};
  for (const fs::path& dir : installations) {
    SCOPED_TRACE(dir.filename().string());
    const Ran r = verify(dir, ".");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // A converted installation also holds the files that keep the location
    // records the conversion refused (LOC1.DUP, LOC2.DUP), checked too.
    const bool converted = dir.filename().string().rfind("new", 0) == 0;
    // The two extra files of a converted installation are LOC1.DUP and LOC2.DUP, which take the
    // count from 7 to 9. The whole summary line is matched, so a change in the number of files the
    // demo writes shows up here.
    EXPECT_NE(r.out.find(std::string("hvdat verify: .: 2 databases, ") + (converted ? "9" : "7") +
                         " data files checked with their key and memo files: no findings\n"),
              std::string::npos)
        << r.out;
  }
  testing::writeSampleFile();
  const Ran sample = verify(fs::current_path(), "SAMPLE");
  EXPECT_EQ(sample.code, 0) << sample.out;
  // The old-release installations that came with the project, written by
  // another implementation of the formats: once converted, they are clean.
  for (const char* release : {"2x", "3x"}) {
    const fs::path samples =
        fs::path(HV_SOURCE_DIR) / ".." / "shared" / "samples" / (std::string("release-") + release);
    // The samples lie beside the source tree, not in it; where they are absent this part is
    // skipped and the test still goes on.
    if (!fs::exists(samples)) continue;
    const fs::path dir = fs::current_path() / (std::string("sample") + release);
    fs::copy(samples, dir, fs::copy_options::recursive);
    // The copies can carry over read-only permissions from the samples, which would keep the
    // conversion from writing. The directory needs the write bit as well as its files, since
    // creating or removing a file changes the directory.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& e : fs::directory_iterator(dir))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    // Only the digit is taken from the sample's name, so "2x" becomes "--from=2.X".
    ASSERT_EQ(run(dir, bin("hvconv") + " --from=" + release[0] + ".X"), 0)
        << readFile(dir / "out.txt");
    const Ran r = verify(dir, ".");
    EXPECT_EQ(r.code, 0) << release << "\n" << r.out;
  }
}

// Keys of two entries a node, filled by ADDs in a shuffled order with
// repeated values: the splits, the moves into a left neighbour and the
// interior levels they make keep every invariant; so does key building.
TEST_F(VerifyTest, ATreeOfManyLevelsFromAddsInAnyOrderIsClean) {
  datafile::FileDeclaration d;
  d.diskNameConstant = "DEEP";
  d.attributes = 0x00A0;
  d.recordName = "RECORD";
  d.memoName = "";
  d.prefix = "DEP";
  d.recordDataLength = 244;
  datafile::FieldDeclaration num, text;
  num.name = "NUM";
  num.type = datafile::FieldType::kLong;
  num.length = 4;
  text.name = "TEXT";
  text.offset = 4;
  text.length = 240;
  d.fields = {num, text};
  datafile::KeyDeclaration byText;
  byText.name = "TEXT_KEY";
  byText.flags = 0x70;
  // An entry is the key value plus a four-byte number, here 244 bytes. Two take 488 of a node's
  // 512 bytes and a third would not fit, which is what forces the deep tree. A shorter key would
  // make the tree flatter.
  byText.length = 240;
  byText.components = {{datafile::FieldType::kString, 2, 4, 240}};
  datafile::KeyDeclaration byNum;
  // With 4-byte values an entry takes 8 bytes, so this second key fills wide nodes from the same
  // records while the text key splits after two entries.
  byNum.name = "NUM_KEY";
  byNum.flags = 0x50;
  byNum.length = 4;
  byNum.components = {{datafile::FieldType::kLong, 1, 0, 4}};
  d.keys = {byText, byNum};
  d.buffer.assign(244, ' ');
  ASSERT_EQ(createDataFile(d), 0);
  std::vector<int> order(400);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // shuffle differently, so nothing below may depend on the exact order.
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (int v : order) {
    // Both moduli are below 400, so each value repeats: a number occurs four or five times and a
    // text two or three times. Record 250, for instance, gets number 56 and text "VALUE 100".
    encodeI32(d.buffer.data(), v % 97);
    const std::string t = "VALUE " + std::to_string(v % 150);
    encodeText(d.buffer.data() + 4, 240, t);
    ASSERT_EQ(addRecord(d), 0);
  }
  closeDataFile(d);
  const KeyBytes added(readFile("DEEP.K01"));
  // Even with full nodes, 400 entries at two a node need 200 leaves, then 100, 50, 25, 13, 7, 4, 2
  // and 1 nodes above them: nine levels. The bound of 6 therefore leaves a margin and still fails
  // if the nodes turn out wider than intended.
  EXPECT_GE(added.header().levels, 6) << "the key should have many levels";
  const Ran afterAdds = verify(fs::current_path(), "DEEP");
  EXPECT_EQ(afterAdds.code, 0) << afterAdds.out;
  ASSERT_EQ(buildKeys(d), 0);
  closeDataFile(d);
  // If both ways gave the same bytes, the second verify would look at the tree already checked and
  // prove nothing about key building.
  EXPECT_NE(readFile("DEEP.K01"), added.bytes) << "key building writes another tree";
  const Ran afterBuild = verify(fs::current_path(), "DEEP");
  EXPECT_EQ(afterBuild.code, 0) << afterBuild.out;
}

// One damage of the cemetery file, its first key file or its memo file,
// and the line that must name it.
struct Damage {
  // Used in the failure trace only; no check reads it.
  const char* what;
  const char* file;                                        // the file the finding names
  // The finding is built at run time because node, record and block numbers depend on the demo
  // content. It is returned without the path before it or the line end after it, which the test
  // adds. The file named by the finding need not be the one changed: altering a record in CEM1.DAT
  // is reported against CEM1.K01.
  std::function<std::string(const fs::path& dir)> damage;  // returns the finding
};

// Reads the whole key file, lets the change edit it in memory and writes it back. A change that
// alters a node or header copy must store it with setNode or setHeader, or the file is written
// back undamaged.
std::string patchKey(const fs::path& dir, const std::function<std::string(KeyBytes&)>& change) {
  KeyBytes k(readFile(dir / "CEM1.K01"));
  const std::string said = change(k);
  writeFile(dir / "CEM1.K01", k.bytes);
  return said;
}

// The slots are decoded before the change runs, so they describe the undamaged file throughout,
// whatever the change does to bytes.
std::string patchData(const fs::path& dir,
                      const std::function<std::string(std::string&, const Slots&)>& change) {
  std::string bytes = readFile(dir / "CEM1.DAT");
  const Slots slots(bytes);
  const std::string said = change(bytes, slots);
  writeFile(dir / "CEM1.DAT", bytes);
  return said;
}

// Points at the prefix of slot n, counted from 1. As the damages use it, the four-byte memo link
// lies at offset 1 and the record's data begins at offset 5. The pointer is into the string, so
// resizing the string would invalidate it.
uint8_t* prefixAt(std::string& bytes, const Slots& s, uint32_t n) {
  return reinterpret_cast<uint8_t*>(bytes.data()) + s.header.dataOffset +
         size_t{n - 1} * s.header.recordLength;
}

// Memo blocks are 256 bytes long and follow a 6-byte header, each starting with the number of the
// next block; 0 ends the chain. Block 3 thus has its link at byte 518. The block must be at least
// 1 and inside the file.
uint32_t memoLink(const fs::path& dir, uint32_t block) {
  const std::string memo = readFile(dir / "CEM1.MEM");
  return decodeU32(reinterpret_cast<const uint8_t*>(memo.data()) + 6 + size_t{block - 1} * 256);
}

// Block 0 stands for the head of the free chain, held at byte 2 of the header, because real blocks
// count from 1. Block 2 has its link at byte 262.
void setMemoLink(const fs::path& dir, uint32_t block, uint32_t link) {
  std::string memo = readFile(dir / "CEM1.MEM");
  if (block == 0)
    encodeU32(reinterpret_cast<uint8_t*>(memo.data()) + 2, link);  // the free head
  else
    encodeU32(reinterpret_cast<uint8_t*>(memo.data()) + 6 + size_t{block - 1} * 256, link);
  writeFile(dir / "CEM1.MEM", memo);
}

// Live records with memo text, by their first block; the first of them
// with a chain of at least two blocks comes first.
std::vector<std::pair<uint32_t, uint32_t>> recordsWithMemo(const fs::path& dir) {
  const Slots s(readFile(dir / "CEM1.DAT"));
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t n : s.where([](const auto& p) { return !p.deleted() && p.link != 0; }))
    out.emplace_back(n, s.prefixes[n - 1].link);
  // A nonzero link in the first block means the chain goes on to a second one. The partition is
  // stable, so slot order is kept within both groups, but the list as a whole is no longer in slot
  // order.
  std::stable_partition(out.begin(), out.end(),
                        [&](const auto& r) { return memoLink(dir, r.second) != 0; });
  return out;
}

// The table is built once and serves both releases, so an entry must look up its numbers in the
// directory it is given and keep nothing between calls. Values that the damage overwrites have to
// be read before it.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"two entries of a leaf swapped", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           const size_t size = k.entrySize();
           // Entries lie next to each other, so the address of entry 1 is also the end of entry 0,
           // and the range copies exactly one entry. Whole entries are exchanged, record numbers
           // included, so each record keeps its own key value and just the order is wrong.
           std::vector<uint8_t> first(datafile::nodeEntry(n, size, 0),
                                      datafile::nodeEntry(n, size, 1));
           std::memmove(datafile::nodeEntry(n, size, 0), datafile::nodeEntry(n, size, 1), size);
           std::memcpy(datafile::nodeEntry(n, size, 1), first.data(), size);
           k.setNode(leaf, n);
           return "node " + u(leaf) + ": entry 2 comes before entry 1 in key order";
         });
       }},
      {"a parent link", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           const uint32_t parent = datafile::nodeParent(n);
           // The number 77 needs only to differ from the real parent, which was read above because
           // the finding names both.
           datafile::setNodeParent(n, 77);
           k.setNode(leaf, n);
           return "node " + u(leaf) + " names node 77 as its parent, but node " + u(parent) +
                  " holds its entry";
         });
       }},
      {"a next link", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           const uint32_t next = datafile::nodeNext(n);
           datafile::setNodeNext(n, 0);
           k.setNode(leaf, n);
           // The root is level 1 here and the leaves are level 2. The level is written out in
           // several findings, so a demo with enough records to deepen the tree would need those
           // texts changed, although the test asserts no more than a minimum of two levels.
           return "node " + u(leaf) + " has next link 0, but node " + u(next) +
                  " follows it on level 2";
         });
       }},
      {"a previous link", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           // Starting from the last leaf ensures that there is a node before it, given a tree of
           // at least two levels.
           const uint32_t leaf = k.header().lastLeaf;
           NodeBytes n = k.node(leaf);
           const uint32_t previous = datafile::nodePrevious(n);
           datafile::setNodePrevious(n, leaf);
           k.setNode(leaf, n);
           return "node " + u(leaf) + " has previous link " + u(leaf) + ", but node " +
                  u(previous) + " comes before it on level 2";
         });
       }},
      {"a child named twice", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t root = k.header().root;
           NodeBytes n = k.node(root);
           const uint32_t child = decodeU32(datafile::nodeEntry(n, k.entrySize(), 0));
           // Only the child number in the second entry is replaced; its key value stays. The walk
           // then meets the first child twice, and the second child is no longer reached through
           // the root.
           encodeU32(datafile::nodeEntry(n, k.entrySize(), 1), child);
           k.setNode(root, n);
           return "node " + u(child) +
                  " is reached a second time on level 2 (the tree's links come back on themselves)";
         });
       }},
      {"a leaf with more entries than room", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           const unsigned room = k.header().entriesPerNode;
           // Just the count byte changes, with no entry added. One more than the header's
           // entriesPerNode is the smallest count that breaks the limit.
           datafile::setNodeCount(n, static_cast<uint8_t>(room + 1));
           k.setNode(leaf, n);
           return "node " + u(leaf) + " holds " + u(room + 1) + " entries, more than the " +
                  u(room) + " a node has room for";
         });
       }},
      {"an empty leaf", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           datafile::setNodeCount(n, 0);
           k.setNode(leaf, n);
           return "node " + u(leaf) + " holds no entry";
         });
       }},
      {"the header's levels one too few", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           const uint32_t nodes = h.nodeCount;
           h.levels = 1;
           k.setHeader(h);
           // Only the root is walked: every other node is outside.
           std::string list;
           int listed = 0;
           // Builds the list as verify shortens it: five node numbers at most, then "..." in sixth
           // place. With 8 nodes and root 3 it becomes "1, 2, 4, 5, 6, ...", while 6 nodes leave
           // five outside and no dots.
           for (uint32_t n = 1; n <= nodes && listed < 6; ++n) {
             if (n == h.root) continue;
             list += (listed == 0 ? "" : ", ") + (listed == 5 ? std::string("...") : u(n));
             ++listed;
           }
           return u(nodes - 1) + " nodes of the node count " + u(nodes) +
                  " belong to no level of the tree (" + list + ")";
         });
       }},
      {"an interior entry's key value", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t root = k.header().root;
           NodeBytes n = k.node(root);
           uint8_t* entry = datafile::nodeEntry(n, k.entrySize(), 0);
           // The first four bytes, the child number, are kept so that the walk still reaches the
           // leaf. Only the copy of the leaf's last key value is cleared, and the finding is
           // reported for the leaf, which is the child of the root's first entry in a two-level
           // tree.
           std::memset(entry + 4, 0, k.entrySize() - 4);
           k.setNode(root, n);
           return "node " + u(k.firstLeaf()) +
                  ": its last key value is not the one its entry in node " + u(root) + " carries";
         });
       }},
      {"the header's entry count", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           const uint32_t entries = h.entryCount;
           h.entryCount += 1;
           k.setHeader(h);
           return "entry count " + u(entries + 1) + ", but the leaves hold " + u(entries) +
                  " entries";
         });
       }},
      {"the header's first record", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           const uint32_t first = h.firstRecord;
           h.firstRecord = 0;
           k.setHeader(h);
           return "first record 0, but the first entry in key order is record " + u(first);
         });
       }},
      {"a node after the tree", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           h.nodeCount += 1;
           k.setHeader(h);
           // The file grows by the node that the count now claims, so count and size still agree
           // and the finding is about a node outside the tree. The next damage raises the count
           // without adding bytes to get the other finding.
           k.bytes.append(512, '\0');
           return "1 node of the node count " + u(h.nodeCount) +
                  " belongs to no level of the tree (" + u(h.nodeCount) + ")";
         });
       }},
      {"a node count beyond the file", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           const uint32_t nodes = h.nodeCount;
           h.nodeCount += 5;
           k.setHeader(h);
           return "node count " + u(nodes + 5) + ", but the file (" + u(k.bytes.size()) +
                  " bytes) holds " + u(nodes) + " nodes";
         });
       }},
      {"the key flags", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           KeyFileHeader h = k.header();
           h.flags = 0x50;
           k.setHeader(h);
           return std::string(
               "flags 0x50, but the data file's descriptor of L_NAME_KEY gives 0x70");
         });
       }},
      {"another key's file in its place", "CEM1.K01",
       [](const fs::path& dir) {
         // The length has to be read before the copy below replaces the file. It is the entry size
         // less the four bytes of the number that precedes each key value.
         const unsigned length = KeyBytes(readFile(dir / "CEM1.K01")).header().entrySize - 4u;
         fs::copy_file(dir / "CEM1.K02", dir / "CEM1.K01", fs::copy_options::overwrite_existing);
         return "entry size 12, but key L_NAME_KEY has length " + u(length) + " (entries of " +
                u(length + 4) + " bytes); its entries are not checked";
       }},
      {"the key file gone", "CEM1.K01",
       [](const fs::path& dir) {
         fs::remove(dir / "CEM1.K01");
         return std::string("there is no such file (the file of key L_NAME_KEY)");
       }},
      {"the key file cut inside its header", "CEM1.K01",
       [](const fs::path& dir) {
         fs::resize_file(dir / "CEM1.K01", 10);
         return std::string(
             "it is shorter (10 bytes) than a key file header (the file of key "
             "L_NAME_KEY)");
       }},
      {"a record missing from the key", "CEM1.K01",
       [](const fs::path& dir) {
         return patchKey(dir, [](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           const size_t size = k.entrySize();
           const uint8_t count = datafile::nodeCount(n);
           const uint32_t gone = k.entryRecord(leaf, 1);
           // Closes the gap left by index 1: with 5 entries, the three from index 2 on move down
           // and index 4 is cleared. Taking an entry from the middle leaves the leaf's first and
           // last entries alone, so the header's first record and the parent's key value stay
           // right. That needs a leaf of at least three entries.
           std::memmove(datafile::nodeEntry(n, size, 1), datafile::nodeEntry(n, size, 2),
                        size * (count - 2));
           std::memset(datafile::nodeEntry(n, size, count - 1), 0, size);
           datafile::setNodeCount(n, static_cast<uint8_t>(count - 1));
           k.setNode(leaf, n);
           KeyFileHeader h = k.header();
           // Lowered along with the leaf, so that the header's count still agrees and the missing
           // record is what stands out.
           h.entryCount -= 1;
           k.setHeader(h);
           return "record " + u(gone) + " has no entry in key L_NAME_KEY";
         });
       }},
      {"an entry for a deleted slot", "CEM1.K01",
       [](const fs::path& dir) {
         const Slots s(readFile(dir / "CEM1.DAT"));
         const uint32_t deleted = s.where([](const auto& p) { return p.deleted(); }).at(0);
         return patchKey(dir, [&](KeyBytes& k) {
           const uint32_t leaf = k.firstLeaf();
           NodeBytes n = k.node(leaf);
           // The entry's former record loses its place in the key too, so this damage can bring
           // more than one finding. The test looks for the returned line among them and does not
           // demand that it stand alone.
           encodeU32(datafile::nodeEntry(n, k.entrySize(), 1), deleted);
           k.setNode(leaf, n);
           return "an entry for record " + u(deleted) + ", a deleted slot";
         });
       }},
      {"a record whose key fields changed", "CEM1.K01",
       [](const fs::path& dir) {
         return patchData(dir, [](std::string& bytes, const Slots& s) {
           const uint32_t r = s.where([](const auto& p) { return !p.deleted(); }).at(0);
           // Skips the 5-byte prefix and then the 8 bytes of the record's data before LAST_NAME.
           // The key file is left alone, so its entry still carries the old name.
           std::memcpy(prefixAt(bytes, s, r) + 5 + 8, "ZZZZZZZZ", 8);  // LAST_NAME
           return "an entry for record " + u(r) + " with a key value that is not the record's";
         });
       }},
      {"the deleted count", "CEM1.DAT",
       [](const fs::path& dir) {
         return patchData(dir, [](std::string& bytes, const Slots& s) {
           const uint32_t marked = static_cast<uint32_t>(s.prefixes.size()) - s.live();
           // The header keeps its deleted count at byte 9. The expected figure comes from counting
           // the marked slots, not from the old header value.
           encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 9, marked + 2);
           return "deleted count " + u(marked + 2) + ", but " + u(marked) + " slots marked deleted";
         });
       }},
      {"the first record 0", "CEM1.DAT",
       [](const fs::path& dir) {
         return patchData(dir, [](std::string& bytes, const Slots& s) {
           encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 29, 0);
           return "first record 0, but the lowest live slot is " +
                  u(s.where([](const auto& p) { return !p.deleted(); }).at(0));
         });
       }},
      {"a memo link beyond the memo file", "CEM1.MEM",
       [](const fs::path& dir) {
         // Whole blocks are what remains after the 6-byte header, divided by 256 with any
         // remainder dropped: a file of 2566 bytes has 10.
         const uint32_t blocks = static_cast<uint32_t>((fs::file_size(dir / "CEM1.MEM") - 6) / 256);
         return patchData(dir, [&](std::string& bytes, const Slots& s) {
           const uint32_t r = recordsWithMemo(dir).at(0).first;
           encodeU32(prefixAt(bytes, s, r) + 1, blocks + 4);
           return "record " + u(r) + ": its memo chain leaves the file at block " + u(blocks + 4) +
                  " (the file has " + u(blocks) + " whole blocks)";
         });
       }},
      {"a memo chain that comes back on itself", "CEM1.MEM",
       [](const fs::path& dir) {
         const auto [r, first] = recordsWithMemo(dir).at(0);
         // This needs a chain of two or more blocks, which recordsWithMemo puts first when there
         // is one. With a single block, second would be 0 and the write below would hit the head
         // of the free chain instead of closing a loop.
         const uint32_t second = memoLink(dir, first);
         setMemoLink(dir, second, first);
         return "record " + u(r) + ": its memo chain comes back to block " + u(first);
       }},
      {"two records in one memo chain", "CEM1.MEM",
       [](const fs::path& dir) {
         const auto with = recordsWithMemo(dir);
         const auto [r1, first] = with.at(0);
         const uint32_t r2 = with.at(1).first;
         // The finding is put together after the patch, so the string returned to patchData is
         // empty and its result is dropped.
         patchData(dir, [&](std::string& bytes, const Slots& s) {
           encodeU32(prefixAt(bytes, s, r2) + 1, first);
           return std::string();
         });
         // The lower record number is expected first, but the list puts longer chains ahead: with
         // records 9 and 4 in that order, the finding must still say 4 and 9.
         return "block " + u(first) + " is in the memo chains of records " + u(std::min(r1, r2)) +
                " and " + u(std::max(r1, r2));
       }},
      {"a free chain through a record's memo", "CEM1.MEM",
       [](const fs::path& dir) {
         const auto [r, first] = recordsWithMemo(dir).at(0);
         setMemoLink(dir, 0, first);
         return "record " + u(r) + ": block " + u(first) + " of its memo is in the free chain";
       }},
      {"a free chain beyond the file", "CEM1.MEM",
       [](const fs::path& dir) {
         const uint32_t blocks = static_cast<uint32_t>((fs::file_size(dir / "CEM1.MEM") - 6) / 256);
         // The head itself already points past the last block, so the chain is left before one
         // block of it has been followed, hence "after 0 blocks".
         setMemoLink(dir, 0, blocks + 1);
         return "the free chain leaves the file at block " + u(blocks + 1) +
                " after 0 blocks (the file has " + u(blocks) + " whole blocks)";
       }},
      {"the memo file gone", "CEM1.MEM",
       [](const fs::path& dir) {
         fs::remove(dir / "CEM1.MEM");
         return std::string("there is no such file (the data file has the memo attribute)");
       }},
  };
  return table;
}

TEST_F(VerifyTest, EachDamageIsFoundAndNamed) {
  for (const char* release : {"2.X", "3.X"}) {
    const fs::path base = demo(release, std::string("base") + release[0]);
    // The damages follow a root entry down to a leaf and expect the leaf to have neighbours, so a
    // tree of one level would make their edits and findings meaningless.
    ASSERT_GE(KeyBytes(readFile(base / "CEM1.K01")).header().levels, 2);
    int number = 0;
    for (const Damage& d : damages()) {
      SCOPED_TRACE(std::string(release) + ": " + d.what);
      // The release digit always comes last, so names cannot clash: damage 1 gives case12 and
      // case13, and damage 11 gives case112 and case113. The fresh copy of the base keeps damages
      // from piling up.
      const fs::path dir = fs::current_path() / ("case" + u(++number) + release[0]);
      fs::copy(base, dir, fs::copy_options::recursive);
      const std::string finding = d.damage(dir);
      // Taken after the damage and before the first run, so the comparison at the end covers both
      // runs of verify.
      const std::map<std::string, std::string> before = snapshot(dir);
      const Ran file = verify(dir, "cem1");
      EXPECT_EQ(file.code, 1) << file.out << file.err;
      // The path before the finding and the line end after it are part of the search, so the right
      // file must be named and a longer message with the same beginning does not pass.
      EXPECT_NE(file.out.find((dir / d.file).string() + ": " + finding + "\n"), std::string::npos)
          << finding << "\n"
          << file.out << file.err;
      EXPECT_NE(file.out.find("hvdat verify: " + (dir / "CEM1.DAT").string() +
                              " checked with its key and memo files: "),
                std::string::npos)
          << file.out;
      EXPECT_EQ(file.out.find("no findings"), std::string::npos) << file.out;
      // The same finding in a check of the whole installation.
      const Ran all = verify(dir, dir.string());
      EXPECT_EQ(all.code, 1) << all.out;
      EXPECT_NE(all.out.find((dir / d.file).string() + ": " + finding + "\n"), std::string::npos)
          << all.out;
      EXPECT_TRUE(snapshot(dir) == before) << "verify changed the files";
    }
  }
}

// Findings of one kind are shown ten at a time, the rest counted, and the
// count reaches the last line.
TEST_F(VerifyTest, FindingsOfAKindBeyondTenAreCounted) {
  const fs::path dir = demo("2.X", "inst");
  const uint32_t live = Slots(readFile(dir / "CEM1.DAT")).live();
  KeyBytes k(readFile(dir / "CEM1.K01"));
  KeyFileHeader h = k.header();
  // Describes a consistent empty tree: node 1 is the root, the last leaf and the sole node. With
  // the entry count and the first and last records at 0 as well, the missing records are the only
  // findings, as the total checked at the end requires.
  h.root = h.lastLeaf = h.nodeCount = h.levels = 1;
  h.entryCount = h.firstRecord = h.lastRecord = 0;
  k.setHeader(h);
  // 1024 bytes are the header block and one node. The resize must come before setNode, and it cuts
  // off the nodes of the old tree.
  k.bytes.resize(1024);
  k.setNode(1, NodeBytes{});
  writeFile(dir / "CEM1.K01", k.bytes);
  const Ran r = verify(dir, "CEM1");
  EXPECT_EQ(r.code, 1);
  size_t shown = 0;
  // Counts the lines by their shared ending; moving one character past each match keeps the search
  // from finding it again.
  for (size_t at = 0;
       (at = r.out.find(" has no entry in key L_NAME_KEY\n", at)) != std::string::npos; ++at)
    ++shown;
  EXPECT_EQ(shown, 10u) << r.out;
  EXPECT_NE(r.out.find("/CEM1.K01: and " + u(live - 10) + " more records without their entry\n"),
            std::string::npos)
      << r.out;
  // The total counts the findings held back as well as those shown: with 55 live records there
  // would be 10 lines, "and 45 more", and 55 findings in the summary.
  EXPECT_NE(r.out.find(": " + u(live) + " findings\n"), std::string::npos) << r.out;
}

TEST_F(VerifyTest, AnInstallationWhoseProfileNamesAMissingFile) {
  const fs::path dir = demo("3.X", "inst");
  fs::remove(dir / "REM2.DAT");
  const Ran r = verify(dir, ".");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find((dir / "REM2.DAT").string() +
                       ": there is no such file (the R_NAME of database 2 in HVLPRO.DAT)\n"),
            std::string::npos)
      << r.out;
  // The missing file is left out of the files checked, 6 rather than 7, yet counts as a finding,
  // and a single one is written "1 finding".
  EXPECT_NE(r.out.find("hvdat verify: .: 2 databases, 6 data files checked with their key and "
                       "memo files: 1 finding\n"),
            std::string::npos)
      << r.out;
  // No directory has this name, so the argument is taken as a data file's name, and the message
  // gives it in capitals with .DAT added.
  const Ran none = verify(fs::current_path(), "nowhere");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("NOWHERE.DAT: there is no such file"), std::string::npos) << none.out;
  // An existing directory is taken as an installation instead, so what is missed is its profile
  // file, HVLPRO.DAT.
  fs::create_directory("empty");
  const Ran empty = verify(fs::current_path(), "empty");
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.out.find("/empty/HVLPRO.DAT: there is no such file"), std::string::npos)
      << empty.out;
}

}  // namespace
}  // namespace hv::tools
