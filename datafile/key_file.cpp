/*
 * Creates, opens, checks, reads, writes and closes the files that hold one balanced tree per key.
 * Opening takes the key's layout from the declaration, compares the stored header with it, enters
 * the file in the open file table and loads the root; a step that fails after the system open
 * closes the file again. Node calls then rely on the header held in memory: a new node must be
 * counted in header.nodeCount, and a new root named in header.root, before its bytes are written.
 * Closing stores header and root where the mode left them in memory, then commits what was
 * written.
 */
#include "datafile/key_file.h"

#include <cstring>

#include "datafile/disk_names.h"
#include "datafile/io_failure.h"
#include "datafile/open_file_table.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

using platform::env;

// Only these bits must agree between header and declaration; a difference in another flag bit does
// not stop the open.
constexpr uint8_t kComparedFlags = KEY_DUPLICATES | KEY_BLANKS | KEY_UPPERCASE;

// Takes 0 to 35: 9 gives '9', 10 gives 'A', 35 gives 'Z'. Nothing is checked here, so callers
// reduce the digit modulo 36 first.
char base36(unsigned digit) {
  return static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
}

bool readExactly(KeyFile& key, uint64_t offset, void* buf, size_t n, int* error) {
  size_t got = 0;
  *error = key.io.read(key.handle, offset, buf, n, &got);
  // False with *error at 0 means the file ended before n bytes, so callers test the result and not
  // the error alone.
  return *error == 0 && got == n;
}

// Checks the header fields that every later node access relies on.
bool headerUsable(const KeyFileHeader& h) {
  if (h.entrySize == 0 || h.entrySize > kNodeEntryRoom) return false;
  // M is computed again rather than taken from the file: M entries of this size then fit the 499
  // bytes, which keeps entry addresses inside the node.
  if (h.entriesPerNode != entriesPerNodeFor(h.entrySize)) return false;
  if (h.nodeCount == 0 || h.root == 0 || h.root > h.nodeCount) return false;
  if (h.lastLeaf == 0 || h.lastLeaf > h.nodeCount) return false;
  // Each level has at least one node, so a tree cannot have more levels than nodes.
  if (h.levels == 0 || h.levels > h.nodeCount) return false;
  return true;
}

// The path, header and layout stay as they are. The table finds its entry by handle, so the entry
// goes before the handle is closed.
void closeHandle(KeyFile& key) {
  key.io.reset();
  if (key.handle != platform::kNoHandle) {
    openFileTable().remove(key.handle);
    (void)env().close(key.handle);
  }
  key.handle = platform::kNoHandle;
  key.open = false;
  key.rootNode.fill(0);
}

// The failure rule of the data file operations: the OPEN statement gets the
// code back, every other statement fails with the report naming the file.
runtime::Failure openFailure(KeyStatement statement, const std::string& path, int code,
                             int* returned) {
  if (statement != KeyStatement::kOpen) return runtime::failure(path, code);
  *returned = code;
  return runtime::noFailure();
}

}  // namespace

// Fields are placed by offset because entrySize and levels lie at the odd offsets 31 and 33, which
// a plain copy of the struct would not match.
void KeyFileHeader::encode(uint8_t* out) const {
  encodeU32(out + 0, root);
  encodeU32(out + 4, entryCount);
  encodeU32(out + 8, nodeCount);
  encodeU32(out + 12, lastLeaf);
  encodeU32(out + 16, lastRecord);
  encodeU32(out + 20, firstRecord);
  // decode does not keep these four bytes, so a header rewrite sets them to zero whatever the file
  // held.
  encodeU32(out + 24, 0);
  out[28] = flags;
  out[29] = entriesPerNode;
  out[30] = components;
  encodeU16(out + 31, entrySize);
  encodeU16(out + 33, levels);
}

KeyFileHeader KeyFileHeader::decode(const uint8_t* in) {
  KeyFileHeader h;
  h.root = decodeU32(in + 0);
  h.entryCount = decodeU32(in + 4);
  h.nodeCount = decodeU32(in + 8);
  h.lastLeaf = decodeU32(in + 12);
  h.lastRecord = decodeU32(in + 16);
  h.firstRecord = decodeU32(in + 20);
  h.flags = in[28];
  h.entriesPerNode = in[29];
  h.components = in[30];
  h.entrySize = decodeU16(in + 31);
  h.levels = decodeU16(in + 33);
  return h;
}

uint8_t nodeCount(const NodeBytes& n) { return n[0]; }
uint32_t nodeNext(const NodeBytes& n) { return decodeU32(n.data() + 1); }
uint32_t nodePrevious(const NodeBytes& n) { return decodeU32(n.data() + 5); }
uint32_t nodeParent(const NodeBytes& n) { return decodeU32(n.data() + 9); }
void setNodeCount(NodeBytes& n, uint8_t count) { n[0] = count; }
void setNodeNext(NodeBytes& n, uint32_t node) { encodeU32(n.data() + 1, node); }
void setNodePrevious(NodeBytes& n, uint32_t node) { encodeU32(n.data() + 5, node); }
void setNodeParent(NodeBytes& n, uint32_t node) { encodeU32(n.data() + 9, node); }

std::string createdFileName(const std::string& path) {
  std::string name = lastComponent(path);
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // Only the last component changes case, and only its ASCII letters: "data/cust.K01" becomes
  // "data/CUST.K01", with the directory as given.
  std::string formed = path.substr(0, path.size() - name.size()) + upper;
  removeCaseVariants(formed);
  return formed;
}

std::string keyExtension(unsigned keyNumber, bool isIndex) {
  std::string ext = isIndex ? ".I" : ".K";
  // Key 46 gives 46 / 36 = 1 and 46 % 36 = 10, so ".K1A". Numbers must not pass 1295, since 1297
  // would come round to ".K01" again.
  ext += base36((keyNumber / 36) % 36);
  ext += base36(keyNumber % 36);
  return ext;
}

std::string keyFilePath(const std::string& dataPath, unsigned keyNumber, bool isIndex) {
  return replaceExtension(dataPath, keyExtension(keyNumber, isIndex));
}

uint8_t entriesPerNodeFor(size_t entrySize) {
  if (entrySize == 0) return 0;
  size_t m = kNodeEntryRoom / entrySize;
  // The count is stored in one byte, hence the limit of 255. Only an entry size of 1 reaches it;
  // size 2 already gives 249.
  return static_cast<uint8_t>(m > 255 ? 255 : m);
}

int createKeyFile(const std::string& dataPath, unsigned keyNumber, const KeyDeclaration& key,
                  const std::vector<FieldDeclaration>& fields) {
  KeyLayout layout = keyLayout(key, fields);
  size_t entrySize = layout.length + 4;
  // The tree needs room for two entries in a node.
  if (entriesPerNodeFor(entrySize) < 2) return runtime::kInvalidKeyDeclaration;

  // The defaults of the header already describe the empty tree: node 1 is root, last leaf and only
  // node, on one level. The entry size is at most 249 here, as 250 would give M = 1, so the
  // narrowing below loses nothing.
  KeyFileHeader h;
  h.flags = key.flags;
  h.entrySize = static_cast<uint16_t>(entrySize);
  h.entriesPerNode = entriesPerNodeFor(entrySize);
  h.components = static_cast<uint8_t>(key.components.size());
  // The second block stays all zero, which is a valid empty root leaf: no entries, no neighbours,
  // no parent.
  uint8_t blocks[2 * kKeyBlockSize] = {};
  h.encode(blocks);

  std::string path = createdFileName(keyFilePath(dataPath, keyNumber, key.isIndex()));
  platform::FileHandle handle;
  int rc = env().create(path, &handle);
  if (rc != 0) return rc;
  CreatedFileGuard guard(handle);
  size_t written = 0;
  rc = env().write(handle, 0, blocks, sizeof blocks, &written);
  if (rc == 0 && written != sizeof blocks)
    rc = platform::lastSystemError() != 0 ? platform::lastSystemError() : platform::kDiskFull;
  // The commit is tried only after a complete write, so rc keeps the first error.
  if (rc == 0) rc = env().commit(handle);
  if (rc != 0) {
    // The caller's report shows the error of the write or the commit, not
    // that of the close.
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)env().close(handle);
    platform::recordSystemError(cause);
    return rc;
  }
  return env().close(handle);
}

namespace {

// What the key file takes from its declaration and from the data file's
// opening.
void takeKeyDeclaration(KeyFile& key, const KeyFileContext& data,
                        const KeyDeclaration& declaration) {
  // The address is kept, not a copy, so the declaration must outlive its use through this key
  // file.
  key.declaration = &declaration;
  key.owner = data.declaration;
  key.isIndex = declaration.isIndex();
  key.layout =
      keyLayout(declaration, data.declaration != nullptr ? data.declaration->fields
                                                         : std::vector<FieldDeclaration>{});
  key.keyLength = static_cast<uint16_t>(key.layout.length);
  key.entrySize = static_cast<uint16_t>(key.layout.length + 4);
  key.declaredFlags = declaration.flags;
  // These modes decide at closing whether header and root still have to be stored.
  key.readOnly = data.readOnly;
  key.shared = data.shared;
  key.flushEveryWrite = data.flushEveryWrite;
  key.written = false;
}

// The header, checked and kept in the key file.  A header the
// statement is told of closes the file and leaves its code in `returned`.
runtime::Failure takeKeyHeader(KeyFile& key, const KeyDeclaration& declaration, int* returned) {
  // The result is "no failure" even though the file is now closed, so the caller must look at
  // *returned before going on.
  auto refused = [&](int code) {
    closeHandle(key);
    *returned = code;
    return runtime::noFailure();
  };
  uint8_t raw[kKeyHeaderSize];
  size_t got = 0;
  if (key.io.read(key.handle, 0, raw, sizeof raw, &got) != 0) {
    std::string path = key.path;
    // Closing may record a system error of its own, so the cause of the failed read is taken
    // first.
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    closeHandle(key);
    return ioFailureOf(path, cause);
  }
  if (got < kKeyHeaderSize) return refused(runtime::kInvalidKeyFile);
  KeyFileHeader h = KeyFileHeader::decode(raw);
  // Tested before the other fields, so a key whose length was changed is told as a mismatch and
  // not as a damaged file. A key of 20 bytes expects 24 here.
  if (h.entrySize != key.keyLength + 4) return refused(runtime::kFileMismatch);
  // Every walk of the tree is bounded by the node count, so it may not
  // claim more nodes than the file has blocks.
  uint64_t size = 0;
  // A file of 1024 bytes has two blocks, so a header claiming three nodes is refused. When the
  // size cannot be had, this test is passed over.
  if (key.io.size(key.handle, &size) == 0 && h.nodeCount > size / kKeyBlockSize)
    return refused(runtime::kInvalidKeyFile);
  if (!headerUsable(h)) return refused(runtime::kInvalidKeyFile);

  // The header is kept; it is written back with the declaration's
  // component count.
  key.header = h;
  key.header.components = static_cast<uint8_t>(declaration.components.size());

  // The flags that shape the key must be the declared ones.
  if ((h.flags & kComparedFlags) != (declaration.flags & kComparedFlags) || h.entriesPerNode < 2) {
    std::string path = key.path;
    closeHandle(key);
    return runtime::failure(path, runtime::kInvalidKeyDeclaration);
  }
  return runtime::noFailure();
}

// The root node, kept in memory while the file is open.  An unreadable
// root of an index is told to the statement (38); of a key file it fails.
runtime::Failure readRoot(KeyFile& key, int* returned) {
  NodeBytes root{};
  int error = 0;
  // The node number is widened before the multiplication, because from node 8388608 on the offset
  // no longer fits 32 bits.
  if (!readExactly(key, uint64_t{key.header.root} * kKeyBlockSize, root.data(), root.size(),
                   &error) ||
      root[0] > key.header.entriesPerNode) {
    std::string path = key.path;
    closeHandle(key);
    if (key.isIndex) {
      *returned = runtime::kInvalidKeyFile;
      return runtime::noFailure();
    }
    return runtime::failure(path, runtime::kInvalidKeyFile);
  }
  key.rootNode = root;
  return runtime::noFailure();
}

}  // namespace

runtime::Failure tryOpenKeyFile(KeyFile& key, const KeyFileContext& data,
                                const KeyDeclaration& declaration, unsigned keyNumber,
                                KeyStatement statement, int* returned) {
  *returned = 0;
  // Already open.
  if (key.open) {
    if (statement == KeyStatement::kOpen) *returned = runtime::kFileAlreadyOpen;
    return runtime::noFailure();
  }
  takeKeyDeclaration(key, data, declaration);

  // Form the path and open the file with the data file's mode.
  key.path = resolveOnDisk(keyFilePath(data.dataPath, keyNumber, key.isIndex));
  platform::FileHandle handle = platform::kNoHandle;
  key.io.reset();
  int rc =
      env().open(key.path, data.readOnly ? platform::Access::ReadOnly : platform::Access::ReadWrite,
                 data.shared ? platform::Sharing::Shared : platform::Sharing::Exclusive, &handle);
  // A missing key file must be rebuilt; an index just stays closed.
  if (rc != 0) {
    if (key.isIndex) return runtime::noFailure();
    int code = rc == platform::kFileNotFound ? runtime::kKeyFileMustBeRebuilt : rc;
    return openFailure(statement, key.path, code, returned);
  }
  key.handle = handle;
  // Set before the checks, since each of them that fails goes through closeHandle, which sets it
  // back.
  key.open = true;
  if (runtime::Failure f = takeKeyHeader(key, declaration, returned)) return f;
  if (*returned != 0) return runtime::noFailure();

  // No insertion hint yet.
  key.insertionHint = 0;

  // Register the file.
  OpenFileEntry entry;
  entry.path = key.path;
  entry.declaration = data.declaration;
  entry.handle = handle;
  entry.kind = key.isIndex ? OpenFileKind::kIndex : OpenFileKind::kKey;
  // A refused entry is not this handle's, so the file is closed by hand here instead of through
  // closeHandle, which would also ask the table to remove it.
  if (!openFileTable().add(entry)) {
    key.io.reset();
    (void)env().close(handle);
    key.handle = platform::kNoHandle;
    key.open = false;
    return openFailure(statement, key.path, runtime::kFileAlreadyOpen, returned);
  }
  return readRoot(key, returned);
}

runtime::Failure tryWriteKeyHeader(KeyFile& key) {
  uint8_t raw[kKeyHeaderSize];
  key.header.encode(raw);
  if (key.io.writeThrough(key.handle, 0, raw, sizeof raw) != 0) return ioFailureOf(key.path);
  key.written = true;
  return runtime::noFailure();
}

runtime::Failure tryCloseKeyFile(KeyFile& key) {
  if (!key.open) return runtime::noFailure();
  // In the other modes nothing is owed here. In this one tryWriteKeyHeader sets `written`, so the
  // commit below takes place even when no entry was inserted.
  if (!key.readOnly && !key.shared && !key.flushEveryWrite) {
    if (runtime::Failure f = tryWriteKeyHeader(key)) return f;
    if (runtime::Failure f = tryWriteNode(key, key.header.root, key.rootNode)) return f;
  }
  // A failure up to this point returns before closeHandle, leaving the key file open and
  // registered.
  if (key.io.flush(key.handle) != 0) return ioFailureOf(key.path);
  if (key.written && env().commit(key.handle) != 0) return ioFailureOf(key.path);
  closeHandle(key);
  return runtime::noFailure();
}

runtime::Failure tryDropKeyFile(KeyFile& key) {
  if (!key.open) return runtime::noFailure();
  // Nothing more is written, but what was written stays written.
  if (key.io.flush(key.handle) != 0) return ioFailureOf(key.path);
  closeHandle(key);
  return runtime::noFailure();
}

runtime::Failure invalidKeyFileOf(const KeyFile& key, const char* context) {
  if (openFileTable().contains(key.path))
    return runtime::failure(key.path, runtime::kInvalidKeyFile);
  return runtime::failure(context, runtime::kInvalidKeyFile);
}

runtime::Failure tryReadNode(KeyFile& key, uint32_t node, NodeBytes& out) {
  if (node == 0 || node > key.header.nodeCount) return invalidKeyFileOf(key, "ERROR IN GETNODE");
  // The root's entry count was checked when it was loaded, so the copy needs no further test.
  if (node == key.header.root) {
    out = key.rootNode;
    return runtime::noFailure();
  }
  size_t got = 0;
  if (key.io.read(key.handle, uint64_t{node} * kKeyBlockSize, out.data(), out.size(), &got) != 0 ||
      got != out.size())
    return ioFailureOf(key.path);
  // A count above M would lead loops over the entries past the end of the 512 bytes.
  if (out[0] > key.header.entriesPerNode) return invalidKeyFileOf(key, "ERROR IN GETNODE");
  return runtime::noFailure();
}

runtime::Failure tryWriteNode(KeyFile& key, uint32_t node, const NodeBytes& bytes) {
  if (node == 0 || node > key.header.nodeCount) return invalidKeyFileOf(key, "ERROR IN PUTNODE");
  // The copy in memory follows header.root as it stands now. If a new root were written before the
  // header names it, later reads of the root would get the old bytes.
  if (node == key.header.root) key.rootNode = bytes;
  if (key.io.writeThrough(key.handle, uint64_t{node} * kKeyBlockSize, bytes.data(), bytes.size()) !=
      0)
    return ioFailureOf(key.path);
  key.written = true;
  return runtime::noFailure();
}

runtime::Failure tryWriteNodeLink(KeyFile& key, uint32_t node, NodeLink link, uint32_t value) {
  if (node == 0 || node > key.header.nodeCount) return invalidKeyFileOf(key, "ERROR IN PUTNODE");
  uint8_t raw[4];
  encodeU32(raw, value);
  // The enum value is the link's byte offset: the parent link of node 3 is written at 3 * 512 + 9
  // = 1545, without reading the node.
  size_t at = static_cast<size_t>(link);
  if (node == key.header.root) std::memcpy(key.rootNode.data() + at, raw, 4);
  if (key.io.writeThrough(key.handle, uint64_t{node} * kKeyBlockSize + at, raw, 4) != 0)
    return ioFailureOf(key.path);
  key.written = true;
  return runtime::noFailure();
}

}  // namespace hv::datafile
