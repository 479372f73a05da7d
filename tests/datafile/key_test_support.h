// Helpers of the key file tests: a scratch directory, key files opened
// without a data file, hand-written node images, and a checker of every
// tree invariant that reads a key file straight from its bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/key_file.h"
#include "datafile/key_tree.h"
#include "datafile/open_file_table.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/engine_statements.h"

namespace hv::datafile::testing {

HV_ENGINE_STATEMENTS;

// A scratch folder of the key tests.
class ScratchDir : public testing_support::ScratchDir {
 public:
  ScratchDir() : testing_support::ScratchDir("hvkey") {}
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t getU32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t getU16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A text key value: the text padded with blanks to the key length.
inline KeyValue textValue(const std::string& text, size_t keyLength) {
  KeyValue v(keyLength, ' ');
  std::memcpy(v.data(), text.data(), std::min(text.size(), keyLength));
  return v;
}

// One node as the rules say it must be: links and entries (pointer, text of
// the key value, blank-padded).
struct NodeImage {
  uint32_t node;
  uint32_t next;
  uint32_t previous;
  uint32_t parent;
  std::vector<std::pair<uint32_t, std::string>> entries;
};

// The header fields of block 0.
struct HeaderImage {
  uint32_t root, entryCount, nodeCount, lastLeaf, lastRecord, firstRecord;
  uint8_t flags, entriesPerNode, components;
  uint16_t entrySize, levels;
};

// Lays the images out in the byte positions of the key file layout: the
// header in block 0 (zero after byte 35), node n at n * 512.
inline std::vector<uint8_t> keyFileImage(const HeaderImage& h, const std::vector<NodeImage>& nodes,
                                         size_t keyLength) {
  std::vector<uint8_t> file(512 * (h.nodeCount + 1), 0);
  putU32(file, 0, h.root);
  putU32(file, 4, h.entryCount);
  putU32(file, 8, h.nodeCount);
  putU32(file, 12, h.lastLeaf);
  putU32(file, 16, h.lastRecord);
  putU32(file, 20, h.firstRecord);
  file[28] = h.flags;
  file[29] = h.entriesPerNode;
  file[30] = h.components;
  putU16(file, 31, h.entrySize);
  putU16(file, 33, h.levels);
  for (const NodeImage& n : nodes) {
    size_t at = 512 * n.node;
    file[at] = static_cast<uint8_t>(n.entries.size());
    putU32(file, at + 1, n.next);
    putU32(file, at + 5, n.previous);
    putU32(file, at + 9, n.parent);
    size_t e = at + 13;
    for (const auto& [pointer, text] : n.entries) {
      putU32(file, e, pointer);
      KeyValue v = textValue(text, keyLength);
      std::memcpy(file.data() + e + 4, v.data(), keyLength);
      e += keyLength + 4;
    }
  }
  return file;
}

// Compares a key file with its expected image block by block, so that a
// difference names the block and the first differing offset.
inline void expectKeyFile(const std::string& path, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> actual = readBytes(path);
  ASSERT_EQ(actual.size(), expected.size()) << path;
  for (size_t block = 0; block * 512 < expected.size(); ++block) {
    for (size_t i = block * 512; i < (block + 1) * 512; ++i) {
      if (actual[i] != expected[i]) {
        ADD_FAILURE() << path << ": block " << block << " differs at offset " << (i - block * 512)
                      << ": got " << int(actual[i]) << ", want " << int(expected[i]);
        break;
      }
    }
  }
}

// A key of one text component of `length` bytes, opened without a data
// file behind it.
class OneKeyFile {
 public:
  OneKeyFile(const ScratchDir& dir, size_t length, uint8_t flags, const std::string& name = "T.DAT",
             FieldType type = FieldType::kString) {
    decl.flags = flags;
    decl.length = static_cast<uint8_t>(length);
    KeyComponent c;
    c.type = type;
    c.fieldNumber = 1;
    c.offset = 0;
    c.length = static_cast<uint8_t>(length);
    decl.components.push_back(c);
    context.dataPath = dir.file(name);
    context.declaration = &file;
    context.flushEveryWrite = true;
    FieldDeclaration f;
    f.type = type;
    f.length = static_cast<uint16_t>(length);
    file.fields.push_back(f);
    file.recordDataLength = static_cast<uint16_t>(length);
    path = keyFilePath(context.dataPath, 1, false);
  }
  ~OneKeyFile() { closeKeyFile(key); }

  int create() { return createKeyFile(context.dataPath, 1, decl, file.fields); }
  int open(KeyStatement statement = KeyStatement::kOpen) {
    return openKeyFile(key, context, decl, 1, statement);
  }
  // The opening with its failure handed back.
  runtime::Failure tryOpen(KeyStatement statement) {
    int rc = 0;
    return tryOpenKeyFile(key, context, decl, 1, statement, &rc);
  }
  void createAndOpen() {
    ASSERT_EQ(create(), 0);
    ASSERT_EQ(open(), 0);
  }
  runtime::Failure tryAdd(uint32_t record, const std::string& text) {
    int rc = 0;
    return tryInsertKeyValue(key, record, textValue(text, decl.length), nullptr, &rc);
  }
  void add(uint32_t record, const std::string& text) {
    ASSERT_EQ(insertKeyValue(key, record, textValue(text, decl.length), nullptr), 0);
  }

  KeyDeclaration decl;
  FileDeclaration file;
  KeyFileContext context;
  KeyFile key;
  std::string path;
};

// One entry as found in a leaf.
struct LeafEntry {
  KeyValue value;
  uint32_t record;
  bool operator==(const LeafEntry& o) const { return value == o.value && record == o.record; }
  bool operator<(const LeafEntry& o) const {
    if (value != o.value) return value < o.value;  // unsigned bytes
    return record < o.record;
  }
};

// Reads a key file from its bytes and checks every tree invariant: the
// header's counts and end records, the level plan of links and parents,
// entry order within and across nodes, interior key values equal to the
// child's last, node counts within entriesPerNode.  Returns the leaf
// entries in leaf order.
inline std::vector<LeafEntry> checkTree(const std::string& path, size_t keyLength) {
  std::vector<LeafEntry> leaves;
  std::vector<uint8_t> f = readBytes(path);
  const size_t es = keyLength + 4;
  EXPECT_GE(f.size(), 1024u) << path;
  if (f.size() < 1024) return leaves;
  uint32_t root = getU32(f, 0), entryCount = getU32(f, 4), nodeCount = getU32(f, 8);
  uint32_t lastLeaf = getU32(f, 12), lastRecord = getU32(f, 16), firstRecord = getU32(f, 20);
  uint8_t m = f[29];
  uint16_t levels = getU16(f, 33);
  EXPECT_EQ(getU16(f, 31), es);
  EXPECT_EQ(m, 499 / es);
  EXPECT_EQ(getU32(f, 24), 0u);
  EXPECT_GE(f.size(), 512u * (nodeCount + 1));
  if (f.size() < 512u * (nodeCount + 1) || root == 0 || root > nodeCount) {
    ADD_FAILURE() << "header out of range";
    return leaves;
  }
  auto count = [&](uint32_t n) { return f[512 * n]; };
  auto next = [&](uint32_t n) { return getU32(f, 512 * n + 1); };
  auto prev = [&](uint32_t n) { return getU32(f, 512 * n + 5); };
  auto parent = [&](uint32_t n) { return getU32(f, 512 * n + 9); };
  auto ptr = [&](uint32_t n, size_t i) { return getU32(f, 512 * n + 13 + es * i); };
  auto val = [&](uint32_t n, size_t i) {
    const uint8_t* p = f.data() + 512 * n + 13 + es * i + 4;
    return KeyValue(p, p + keyLength);
  };

  EXPECT_EQ(parent(root), 0u);
  EXPECT_EQ(next(root), 0u);
  EXPECT_EQ(prev(root), 0u);
  std::set<uint32_t> seen;
  std::vector<uint32_t> level = {root};
  for (uint16_t depth = 1; depth <= levels; ++depth) {
    // The level is linked both ways, left to right, in the order its
    // parents list it.
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t n = level[i];
      EXPECT_TRUE(seen.insert(n).second) << "node " << n << " reached twice";
      EXPECT_LE(count(n), m) << "node " << n;
      EXPECT_EQ(prev(n), i == 0 ? 0u : level[i - 1]) << "node " << n;
      EXPECT_EQ(next(n), i + 1 == level.size() ? 0u : level[i + 1]) << "node " << n;
      if (n != root || entryCount > 0) {
        EXPECT_GT(count(n), 0) << "node " << n;
      }
      for (size_t e = 1; e < count(n); ++e) {
        LeafEntry a{val(n, e - 1), ptr(n, e - 1)}, b{val(n, e), ptr(n, e)};
        if (depth < levels)
          EXPECT_LE(a.value, b.value) << "node " << n << " entry " << e;
        else
          EXPECT_TRUE(a < b) << "node " << n << " entry " << e;
      }
      // Unused bytes of the node stay zero.
      for (size_t b = 13 + es * count(n); b < 512; ++b)
        if (f[512 * n + b] != 0) {
          ADD_FAILURE() << "node " << n << " byte " << b << " not zero";
          break;
        }
    }
    if (depth == levels) break;
    std::vector<uint32_t> below;
    for (uint32_t n : level) {
      for (size_t e = 0; e < count(n); ++e) {
        uint32_t child = ptr(n, e);
        if (child == 0 || child > nodeCount) {
          ADD_FAILURE() << "node " << n << " names child " << child;
          return leaves;
        }
        EXPECT_EQ(parent(child), n) << "parent of " << child;
        EXPECT_GT(count(child), 0) << "child " << child;
        if (count(child) > 0) {
          EXPECT_EQ(val(n, e), val(child, count(child) - 1))
              << "interior value of child " << child << " in " << n;
        }
        below.push_back(child);
      }
    }
    level = below;
  }
  EXPECT_EQ(seen.size(), nodeCount) << "nodes reached versus node count";
  EXPECT_EQ(lastLeaf, level.back());
  for (uint32_t n : level)
    for (size_t e = 0; e < count(n); ++e) leaves.push_back({val(n, e), ptr(n, e)});
  for (size_t i = 1; i < leaves.size(); ++i)
    EXPECT_TRUE(leaves[i - 1] < leaves[i]) << "leaf order at " << i;
  EXPECT_EQ(leaves.size(), entryCount);
  EXPECT_EQ(firstRecord, leaves.empty() ? 0u : leaves.front().record);
  EXPECT_EQ(lastRecord, leaves.empty() ? 0u : leaves.back().record);
  return leaves;
}

}  // namespace hv::datafile::testing
