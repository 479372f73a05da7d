// Key files: one per key (or index) of a data file, a balanced tree of
// 512-byte nodes whose leaves, read left to right, list the records in key
// order.  This file owns the key file's name, its layout, and creating,
// opening, closing and single-node access.
//
// NAME.  The data file's path with its extension replaced (added when there
// is none) by a dot, K (I for an index) and the key's number as two base-36
// digits, high first, 0-9 then A-Z.  The number is the 1-based position
// among the data file's key and index declarations: key 1 is .K01, key 10
// .K0A, key 36 .K10, up to 1295 (.KZZ).
//
// LAYOUT.  A sequence of 512-byte blocks, all numbers little-endian.  Block 0
// holds the header in its first 35 bytes (the other 477 are zero when the
// file is created or built; header rewrites touch the first 35 only); block
// n >= 1 is node n, at offset n * 512.  Node number 0 means no node.
//
//   header  off  width  field
//            0    4     root node number
//            4    4     entry count
//            8    4     node count (also the highest node number in use)
//           12    4     lastLeaf: the rightmost leaf
//           16    4     last record: record number of the last entry in key
//                       order (0 while empty)
//           20    4     first record: of the first entry (0 while empty)
//           24    4     reserved, zero
//           28    1     flags (KeyFlags)
//           29    1     entriesPerNode M = 499 / entry size
//           30    1     number of key components
//           31    2     entry size = key length + 4
//           33    2     levels (1 when the root is a leaf)
//
//   node    off  width  field
//            0    1     entry count, 0..M
//            1    4     next: the node to the right on the same level, or 0
//            5    4     previous: the node to the left, or 0
//            9    4     parent: the node holding the entry for this one, 0
//                       for the root
//           13    entry size x count: the entries, packed, in entry order
//           rest  zero
//
// An entry is a 4-byte pointer and the key value (key_value.h).  In a leaf
// the pointer is a record number; in an interior node it is a child's node
// number and the key value is that of the child's last entry.  All leaves
// lie on one level; each level is linked both ways; every node but the root
// names its parent.
//
// COMMIT POINTS.  Node and header writes go straight to the file (the root
// is also held in memory); node reads come through the key file's buffer
// (file_buffer.h), so a node read once is not read again while the block
// of the file it lies in is held.  A key file that was written while open is
// committed to disk (a real durability barrier) when it is closed, and key
// building commits each key file it writes before reopening it.  Header
// rewrites after each insertion are not each followed by a barrier: the
// conversion keeps its old data until the new files are closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/declaration.h"
#include "datafile/file_buffer.h"
#include "datafile/key_value.h"
#include "platform/env.h"
#include "runtime/base/failure.h"

namespace hv::datafile {

constexpr size_t kKeyBlockSize = 512;
constexpr size_t kKeyHeaderSize = 35;
constexpr size_t kNodeHeaderSize = 13;
// Bytes of a node available for entries, the numerator of M.
constexpr size_t kNodeEntryRoom = 499;
// Highest key number a two-digit base-36 extension can hold.
constexpr unsigned kMaxKeyNumber = 1295;

using NodeBytes = std::array<uint8_t, kKeyBlockSize>;

// The 35-byte header of block 0.
struct KeyFileHeader {
  uint32_t root = 1;
  uint32_t entryCount = 0;
  uint32_t nodeCount = 1;
  uint32_t lastLeaf = 1;
  uint32_t lastRecord = 0;
  uint32_t firstRecord = 0;
  uint8_t flags = 0;
  uint8_t entriesPerNode = 0;
  uint8_t components = 0;
  uint16_t entrySize = 0;
  uint16_t levels = 1;

  void encode(uint8_t* out) const;  // 35 bytes, reserved field zero
  static KeyFileHeader decode(const uint8_t* in);
};

// Field access within one node's 512 bytes.
uint8_t nodeCount(const NodeBytes& n);
uint32_t nodeNext(const NodeBytes& n);
uint32_t nodePrevious(const NodeBytes& n);
uint32_t nodeParent(const NodeBytes& n);
void setNodeCount(NodeBytes& n, uint8_t count);
void setNodeNext(NodeBytes& n, uint32_t node);
void setNodePrevious(NodeBytes& n, uint32_t node);
void setNodeParent(NodeBytes& n, uint32_t node);
inline uint8_t* nodeEntry(NodeBytes& n, size_t entrySize, size_t i) {
  return n.data() + kNodeHeaderSize + entrySize * i;
}
inline const uint8_t* nodeEntry(const NodeBytes& n, size_t entrySize, size_t i) {
  return n.data() + kNodeHeaderSize + entrySize * i;
}

// Offsets of the three links within a node, for in-place link updates.
enum class NodeLink : uint8_t { kNext = 1, kPrevious = 5, kParent = 9 };

// Whether an error of openKeyFile is handed back to the program (the OPEN
// statement) or stops it (BUILD and every other statement that opens key
// files itself).
enum class KeyStatement : uint8_t { kOpen, kBuild, kOther };

// What openKeyFile needs to know of the data file being opened.
struct KeyFileContext {
  std::string dataPath;                    // the data file's path as opened
  FileDeclaration* declaration = nullptr;  // owner, for the OpenFileTable
  bool readOnly = false;                   // the data file fell back to read-only
  bool shared = false;                     // the data file is open shared
  bool flushEveryWrite = true;             // headers written after each insertion
};

// The state of one open key file, kept in the data file's OpenFile for each
// key and index.  The OpenFile must keep its KeyFile objects at fixed
// addresses while the file is open (a KeyPosition points at one).
struct KeyFile {
  platform::FileHandle handle = platform::kNoHandle;
  // Every read and write of the key file goes through it; writes are made
  // at once (writeThrough), reads of a node come from its block in memory.
  FileBuffer io;
  bool open = false;
  bool isIndex = false;
  std::string path;
  const KeyDeclaration* declaration = nullptr;
  FileDeclaration* owner = nullptr;
  KeyLayout layout;
  uint16_t keyLength = 0;
  uint16_t entrySize = 0;

  uint8_t declaredFlags = 0;  // from the declaration

  // The header as read when the file was opened (its flags as they stand
  // there; its component count the declaration's), changed by insertion
  // and stored by tryWriteKeyHeader.
  KeyFileHeader header;

  NodeBytes rootNode{};        // the root, held in memory while open
  uint32_t insertionHint = 0;  // leaf left by tryCheckDuplicate, 0 = none

  bool readOnly = false;
  bool shared = false;
  bool flushEveryWrite = true;
  bool written = false;  // something was written since the file was opened
};

// The key number as its extension: ".K01", ".K0A", ".I03".
std::string keyExtension(unsigned keyNumber, bool isIndex);
// The data file's path with its extension replaced by the key's.
std::string keyFilePath(const std::string& dataPath, unsigned keyNumber, bool isIndex);
// The name a file the engine creates gets: `path` with its last component
// in upper case.  Any file whose name differs from it only in letter case is
// deleted first, so that two files never answer to one name.
std::string createdFileName(const std::string& path);

// 499 / entry size.
uint8_t entriesPerNodeFor(size_t entrySize);

// Creates the key file of a key (an existing one, whatever its letter case,
// is replaced): the header block for an empty key and one empty root leaf,
// 1024 bytes, then closes it.  Returns 0 or the system error of the create
// or of a write.
int createKeyFile(const std::string& dataPath, unsigned keyNumber, const KeyDeclaration& key,
                  const std::vector<FieldDeclaration>& fields = {});

// Opens, checks and registers a key file and loads its root.  Returns 0 or
// an error code: 51 already open (OPEN only; other statements do nothing),
// 46 missing, the system error of the open, 38 short or damaged header, 27
// entry size not the declared key length + 4, 51 path already in the
// OpenFileTable.  For any statement but OPEN the errors of the open and of
// the registration are failures instead.  Flags that differ from the
// declaration (duplicates, upper case, blanks) are the failure 42; an
// unreadable root the failure 38 (an index: returns 38).  An index that
// cannot be opened stays closed and gives 0.  The code the statement gets
// is in `returned`.
runtime::Failure tryOpenKeyFile(KeyFile& key, const KeyFileContext& data,
                                const KeyDeclaration& declaration, unsigned keyNumber,
                                KeyStatement statement, int* returned);

// Stores the header and the root (unless the data file is read-only, shared
// or flushed after every write, where they are already on disk), commits a
// file that was written, removes it from the OpenFileTable and closes it.
// Does nothing for a closed key file.
runtime::Failure tryCloseKeyFile(KeyFile& key);

// Closes a key file without writing anything (key building, and OPEN giving
// up after a later failure); a refused flush of what was written is the
// input/output failure.
runtime::Failure tryDropKeyFile(KeyFile& key);

// Writes the 35 header bytes of the key file's header.
runtime::Failure tryWriteKeyHeader(KeyFile& key);

// Node access.  The root comes from and goes to memory (and a root write
// goes to the file too); every other node is read through the key file's
// buffer and written at once, one 512-byte write.  A node
// number of 0 or above the node count, or a node whose entry count exceeds
// entriesPerNode, is the failure 38; a failed or short transfer the
// input/output failure.
runtime::Failure tryReadNode(KeyFile& key, uint32_t node, NodeBytes& out);
runtime::Failure tryWriteNode(KeyFile& key, uint32_t node, const NodeBytes& bytes);
// Writes one link of a node in place (4 bytes at node * 512 + 1, 5 or 9);
// the in-memory root follows when the node is the root.
runtime::Failure tryWriteNodeLink(KeyFile& key, uint32_t node, NodeLink link, uint32_t value);

// The failure 38 of a damaged key file: it names the key file when it is
// registered, else shows `context`.
runtime::Failure invalidKeyFileOf(const KeyFile& key, const char* context);

}  // namespace hv::datafile
