#include "datafile/records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datafile/io_failure.h"
#include "datafile/key_value.h"
#include "datafile/open_file_table.h"
#include "platform/env.h"
#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

using platform::env;
namespace rt = runtime;

// The code a statement hands back, set as the current error code.
rt::Failure handBack(int code, int* returned) {
  rt::setCurrentError(code);
  *returned = code;
  return rt::noFailure();
}

// True when the file holds no live record, or its counts are damaged (more
// deleted records than records): a sequence then stands at its end and a
// GET finds no record.
bool holdsNoRecord(const OpenFile& file) {
  return file.header.liveRecords() == 0 || file.header.deletedCount > file.header.recordCount;
}

rt::Failure requireRecordDeclaration(const FileDeclaration& decl, const char* context) {
  if (decl.recordDataLength == 0) return rt::failure(context, rt::kInvalidRecordDeclaration);
  return rt::noFailure();
}

// The file offset of slot n, or false when it lies beyond 32 bits (a damaged
// header).
bool slotOffset(const OpenFile& file, uint32_t n, uint64_t* offset) {
  if (n == 0) return false;
  uint64_t at =
      uint64_t{file.header.dataOffset} + uint64_t{n - 1} * uint64_t{file.header.recordLength};
  if (at + file.header.recordLength > 0xFFFFFFFFull) return false;
  *offset = at;
  return true;
}

// The key value of key `key` built from the record buffer, with the layout
// made at OPEN.
KeyValue currentKeyValue(const OpenFile& file, size_t key) {
  const FileDeclaration& decl = *file.declaration;
  return makeKeyValue(file.keys[key].layout, decl.keys[key].flags, decl.buffer);
}

// The record buffer holds a new current record: the keys' current values
// are made from it when they are asked for.
void buildCurrentValues(OpenFile& file) {
  for (OpenKey& k : file.keys) k.currentValueMade = false;
}

// The key file of key `key`, opened when it is not.
rt::Failure tryKeyFileOf(OpenFile& file, int key, const char* context, KeyFile** found) {
  FileDeclaration& decl = *file.declaration;
  if (key < 0 || static_cast<size_t>(key) >= decl.keys.size() ||
      static_cast<size_t>(key) >= file.keys.size())
    return rt::failure(context, rt::kInvalidRecordDeclaration);
  KeyFile& kf = file.keys[key].file;
  if (!kf.open) {
    int rc = 0;
    if (rt::Failure f = tryOpenKeyFile(kf, keyFileContext(file), decl.keys[key],
                                       static_cast<unsigned>(key + 1), KeyStatement::kOther, &rc))
      return f;
    if (rc != 0) return rt::failure(kf.path.empty() ? context : kf.path, rc);
    if (!kf.open) return rt::failure(context, rt::kFileNotOpen);
  }
  *found = &kf;
  return rt::noFailure();
}

// Remembers the entry the position stands on, so that the position can be
// found again after an insertion rewrote its leaf.
void rememberPositionEntry(OpenFile& file) {
  if (file.sequenceKey < 0 || static_cast<size_t>(file.sequenceKey) >= file.keys.size()) return;
  OpenKey& k = file.keys[file.sequenceKey];
  KeyPosition& pos = file.position;
  if (pos.key != &k.file) return;
  const NodeBytes& leaf = pos.current();
  size_t es = k.file.entrySize;
  if (pos.index >= nodeCount(leaf) || es == 0) {
    k.entry.assign(k.entry.size(), 0);
    return;
  }
  const uint8_t* e = nodeEntry(leaf, es, pos.index);
  k.entry.assign(e, e + es);
}

// Places the position again on the entry it stood on.  `found` is false
// when that entry is gone and the position now stands on the entry after
// it.
rt::Failure relocatePosition(OpenFile& file, KeyFile& kf, bool* found) {
  *found = true;
  OpenKey& k = file.keys[file.sequenceKey];
  file.position.stale = false;
  if (k.entry.size() < 4 + size_t{kf.keyLength}) return rt::noFailure();
  uint32_t record = decodeU32(k.entry.data());
  if (record == 0) return rt::noFailure();  // the position stood past the last entry
  KeyValue value(k.entry.begin() + 4, k.entry.begin() + 4 + kf.keyLength);
  SearchResult r;
  if (rt::Failure f = tryLocateKey(kf, value, record, &r)) return f;
  // Finding the entry again goes on with the same walk: the leaves it has
  // passed still count against a loop of damaged links.
  const uint32_t passed = file.position.leavesPassed;
  placePosition(file.position, kf, r);
  file.position.leavesPassed = passed;
  *found = r.code == kSearchFound;
  return rt::noFailure();
}

rt::Failure tryReadMemoOf(OpenFile& file) {
  FileDeclaration& decl = *file.declaration;
  if (!decl.hasMemo()) return rt::noFailure();
  if (decl.memo.size() != decl.memoLength) decl.memo.resize(decl.memoLength, ' ');
  return tryReadMemo(file.memo, file.prefix.link, &decl.memo);
}

// The first steps of a physical SET.  `holdsRecords` false when the file
// holds no live record (or its counts are damaged): the sequence is then
// at its end.
rt::Failure setPhysical(FileDeclaration& decl, bool* holdsRecords) {
  *holdsRecords = false;
  OpenFile& file = openFileOf(decl);
  file.mode = SequenceMode::kPhysical;
  file.sequenceKey = -1;
  if (rt::Failure f = tryEnsureOpen(decl)) return f;
  file.endOfFile = false;
  file.restart = false;
  file.positioned = false;
  if (holdsNoRecord(file)) {
    file.sequencePointer = 0;
    file.endOfFile = true;
    return rt::noFailure();
  }
  *holdsRecords = true;
  return rt::noFailure();
}

// The start of a keyed SET: the file set to read by the key; `set` is the
// key file, or null (end of file) when the key is empty.
rt::Failure setKeyed(FileDeclaration& decl, int key, KeyFile** set) {
  *set = nullptr;
  OpenFile& file = openFileOf(decl);
  if (rt::Failure f = tryEnsureOpen(decl)) return f;
  KeyFile* found = nullptr;
  if (rt::Failure f = tryKeyFileOf(file, key, "ERROR IN SET", &found)) return f;
  KeyFile& kf = *found;
  file.mode = SequenceMode::kKeyed;
  file.sequenceKey = key;
  file.endOfFile = false;
  file.restart = false;
  file.positioned = false;
  file.position = KeyPosition{};
  file.position.key = &kf;
  if (kf.header.entryCount == 0) {
    file.endOfFile = true;
    file.sequencePointer = 0;
    return rt::noFailure();
  }
  *set = &kf;
  return rt::noFailure();
}

// The first steps of every GET: the file opened and no current record.
// `from` is null when the file holds no record to find.
rt::Failure fileToGetFrom(FileDeclaration& decl, OpenFile** from) {
  *from = nullptr;
  if (rt::Failure f = requireRecordDeclaration(decl, "ERROR FROM GET")) return f;
  if (rt::Failure f = tryEnsureOpen(decl)) return f;
  OpenFile& file = openFileOf(decl);
  file.currentRecordValid = false;
  if (!holdsNoRecord(file)) *from = &file;
  return rt::noFailure();
}

rt::Failure finishGet(OpenFile& file, int64_t n, int* code) {
  if (n <= 0 || n > file.header.recordCount) return handBack(rt::kRecordNotFound, code);
  bool live = false;
  if (rt::Failure f = tryReadRecord(file, static_cast<uint32_t>(n), "ERROR FROM GET", &live))
    return f;
  if (!live) return handBack(rt::kRecordNotFound, code);
  if (rt::Failure f = tryReadMemoOf(file)) return f;
  file.currentRecord = static_cast<uint32_t>(n);
  file.currentRecordValid = true;
  return handBack(0, code);
}

}  // namespace

const std::vector<uint8_t>& keyCurrentValue(OpenFile& file, size_t key) {
  const FileDeclaration& decl = *file.declaration;
  OpenKey& k = file.keys[key];
  if (!k.currentValueMade) {
    k.currentValue.resize(k.layout.length);
    makeKeyValueInto(k.layout, decl.keys[key].flags, decl.buffer.data(), decl.buffer.size(),
                     k.currentValue.data());
    k.currentValueMade = true;
  }
  return k.currentValue;
}

SlotRead readSlot(OpenFile& file, uint32_t n, uint8_t* data) {
  uint64_t offset = 0;
  if (!slotOffset(file, n, &offset)) return SlotRead::kShort;
  // The whole slot at once from the file's buffer: its prefix, then (unless
  // the slot is deleted) its record data.
  const size_t length = file.header.recordLength;
  if (file.slotRead.size() < length) file.slotRead.resize(length);
  uint8_t* bytes = file.slotRead.data();
  size_t got = 0;
  if (file.io.read(file.handle, offset, bytes, length, &got) != 0) return SlotRead::kRefused;
  if (got < kRecordPrefixSize) return SlotRead::kShort;
  file.prefix = decodeRecordPrefix(bytes);
  if (file.prefix.deleted()) return SlotRead::kDeleted;
  if (got < length) return SlotRead::kShort;
  std::memcpy(data, bytes + kRecordPrefixSize, length - kRecordPrefixSize);
  return SlotRead::kLive;
}

rt::Failure tryReadRecord(OpenFile& file, uint32_t n, const char* context, bool* live) {
  *live = false;
  FileDeclaration& decl = *file.declaration;
  if (decl.recordDataLength == 0)
    return rt::failure("ERROR IN READ I/O", rt::kInvalidRecordDeclaration);
  if (decl.buffer.size() != decl.recordDataLength) decl.buffer.resize(decl.recordDataLength, 0);
  // The data goes to the file's slot buffer first, so a slot cut short
  // leaves the record buffer as it was.
  if (file.slot.size() < decl.recordDataLength) file.slot.resize(decl.recordDataLength);
  uint8_t* data = file.slot.data();
  switch (readSlot(file, n, data)) {
    case SlotRead::kRefused: return ioFailureOf(file.path);
    case SlotRead::kShort: return rt::failure(context, rt::kInvalidDataFile);
    case SlotRead::kDeleted: return rt::noFailure();
    case SlotRead::kLive: break;
  }
  std::copy(data, data + decl.recordDataLength, decl.buffer.begin());
  buildCurrentValues(file);
  *live = true;
  return rt::noFailure();
}

rt::Failure tryWriteNewRecord(OpenFile& file, uint32_t memoLink, uint32_t* written) {
  *written = 0;
  FileDeclaration& decl = *file.declaration;
  FileHeader& h = file.header;
  uint32_t n = 0;
  // The head of the deleted chain, when it really is a deleted slot.
  if ((file.attributes & kAttrReclaim) != 0 && h.deletedHead != 0 &&
      h.deletedHead <= h.recordCount) {
    uint64_t offset = 0;
    uint8_t bytes[kRecordPrefixSize];
    size_t got = 0;
    if (slotOffset(file, h.deletedHead, &offset)) {
      if (file.io.read(file.handle, offset, bytes, sizeof bytes, &got) != 0)
        return ioFailureOf(file.path);
      if (got == sizeof bytes) {
        RecordPrefix head = decodeRecordPrefix(bytes);
        if (head.deleted()) {
          n = h.deletedHead;
          h.deletedHead = head.link;
          if (h.deletedCount > 0) h.deletedCount -= 1;
        }
      }
    }
  }
  // Otherwise a new slot at the end.
  if (n == 0) n = ++h.recordCount;
  // The prefix and the record data.
  RecordPrefix prefix;
  prefix.status = kStatusNew;
  prefix.link = memoLink;
  std::vector<uint8_t>& slot = file.slot;
  slot.assign(h.recordLength, 0);
  encodeRecordPrefix(prefix, slot.data());
  size_t length = std::min<size_t>(decl.buffer.size(), slot.size() - kRecordPrefixSize);
  std::copy(decl.buffer.begin(), decl.buffer.begin() + static_cast<std::ptrdiff_t>(length),
            slot.begin() + kRecordPrefixSize);
  uint64_t offset = 0;
  if (!slotOffset(file, n, &offset)) return rt::failure(file.path, rt::kInvalidDataFile);
  if (file.io.write(file.handle, offset, slot.data(), slot.size()) != 0)
    return ioFailureOf(file.path);
  file.prefix = prefix;
  file.written = true;
  // Last and first record.
  if (n > h.lastRecord) h.lastRecord = n;
  if (h.firstRecord == 0 || h.firstRecord > n) h.firstRecord = n;
  *written = n;
  return rt::noFailure();
}

rt::Failure trySetSequence(FileDeclaration& decl) {
  bool holdsRecords = false;
  if (rt::Failure f = setPhysical(decl, &holdsRecords)) return f;
  if (!holdsRecords) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  file.sequencePointer = 1;
  file.restart = true;
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure trySetSequenceFrom(FileDeclaration& decl, uint32_t startRecord) {
  bool holdsRecords = false;
  if (rt::Failure f = setPhysical(decl, &holdsRecords)) return f;
  if (!holdsRecords) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  uint32_t n = startRecord;
  if (n > file.header.recordCount) {
    n = file.header.recordCount;
    file.endOfFile = true;
  }
  if (n == 0) n = 1;
  file.sequencePointer = n;
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure trySetSequenceAtKey(FileDeclaration& decl, int startKey) {
  bool holdsRecords = false;
  if (rt::Failure f = setPhysical(decl, &holdsRecords)) return f;
  if (!holdsRecords) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  KeyFile* kf = nullptr;
  if (rt::Failure f = tryKeyFileOf(file, startKey, "ERROR IN SET", &kf)) return f;
  SearchResult r;
  if (rt::Failure f =
          tryLocateKey(*kf, currentKeyValue(file, static_cast<size_t>(startKey)), &r))
    return f;
  file.sequencePointer = r.record;
  if (r.code == kSearchPastEnd) file.endOfFile = true;
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure trySetKeySequence(FileDeclaration& decl, int key) {
  KeyFile* kf = nullptr;
  if (rt::Failure f = setKeyed(decl, key, &kf)) return f;
  if (kf == nullptr) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  file.restart = true;
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure trySetKeySequenceFrom(FileDeclaration& decl, int key, uint32_t startOrdinal) {
  KeyFile* kf = nullptr;
  if (rt::Failure f = setKeyed(decl, key, &kf)) return f;
  if (kf == nullptr) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  uint32_t record = 0;
  if (rt::Failure f = tryPositionOrdinal(file.position, *kf, startOrdinal, &record)) return f;
  if (record == 0) {
    // Past the last entry: the position stands after it.
    uint32_t last = 0;
    if (rt::Failure f = tryPositionLast(file.position, *kf, &last)) return f;
    file.position.index += 1;
    file.endOfFile = true;
  }
  file.sequencePointer = record;
  rememberPositionEntry(file);
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure trySetKeySequenceAtValue(FileDeclaration& decl, int key) {
  KeyFile* kf = nullptr;
  if (rt::Failure f = setKeyed(decl, key, &kf)) return f;
  if (kf == nullptr) return rt::noFailure();
  OpenFile& file = openFileOf(decl);
  SearchResult r;
  if (rt::Failure f = tryLocateKey(*kf, currentKeyValue(file, static_cast<size_t>(key)), &r))
    return f;
  placePosition(file.position, *kf, r);
  if (r.code == kSearchPastEnd) file.endOfFile = true;
  file.sequencePointer = r.record;
  rememberPositionEntry(file);
  file.positioned = true;
  return rt::noFailure();
}

rt::Failure tryNextRecord(FileDeclaration& decl, int* code) {
  if (decl.recordDataLength == 0)
    return rt::failure("ERROR IN NEXT", rt::kInvalidRecordDeclaration);
  OpenFile& file = openFileOf(decl);
  pollBreak();
  // A closed file has nothing to give.
  if (!file.isOpen()) {
    file.endOfFile = true;
    return handBack(rt::kRecordNotAvailable, code);
  }
  file.currentRecordValid = false;
  // An empty file.
  const uint32_t p0 = file.sequencePointer;
  if (file.header.recordCount == 0) {
    file.endOfFile = true;
    return handBack(rt::kRecordNotAvailable, code);
  }
  // A sequence must have been set.
  file.endOfFile = false;
  if (file.mode == SequenceMode::kNone) {
    file.endOfFile = true;
    return handBack(rt::kRecordNotAvailable, code);
  }
  const uint32_t recordCount = file.header.recordCount;
  KeyFile* kf = nullptr;
  if (file.mode == SequenceMode::kKeyed) {
    if (rt::Failure f = tryKeyFileOf(file, file.sequenceKey, "ERROR IN NEXT", &kf)) return f;
  }

  while (true) {
    // Advance.
    uint32_t p = 0;
    if (kf == nullptr) {
      p = file.sequencePointer + 1;
      if (file.positioned) {
        file.positioned = false;
        p = p0;
      }
      if (file.restart) {
        file.restart = false;
        p = 1;
      }
    } else {
      KeyPosition& pos = file.position;
      if (file.restart) {
        file.restart = false;
        file.positioned = false;
        if (rt::Failure f = tryPositionOrdinal(pos, *kf, 1, &p)) return f;
      } else {
        if (pos.key != kf) {
          p = recordCount + 1;
        } else {
          // A leaf rewritten by an insertion, or a last leaf that an append
          // has passed, is found again before stepping on.
          if (pos.stale ||
              (nodeNext(pos.current()) == 0 && pos.node != kf->header.lastLeaf && pos.node != 0)) {
            bool found = true;
            if (rt::Failure f = relocatePosition(file, *kf, &found)) return f;
            if (!found) file.positioned = true;
          }
          if (file.positioned) {
            file.positioned = false;
            p = pos.record();
          } else {
            if (rt::Failure f = tryStepNext(pos, recordCount, &p)) return f;
          }
        }
      }
      rememberPositionEntry(file);
    }
    // Nothing more.
    if (p == 0 || p > recordCount) {
      file.sequencePointer = p0;
      file.endOfFile = true;
      return handBack(rt::kRecordNotAvailable, code);
    }
    file.sequencePointer = p;
    // A deleted slot is passed over.
    bool live = false;
    if (rt::Failure f = tryReadRecord(file, p, "ERROR IN NEXT", &live)) return f;
    if (!live) continue;
    break;
  }
  // The record is found.
  uint32_t last = kf != nullptr ? kf->header.lastRecord : file.header.lastRecord;
  if (file.sequencePointer == last) file.endOfFile = true;
  file.currentRecord = file.sequencePointer;
  // Its memo.
  if (rt::Failure f = tryReadMemoOf(file)) return f;
  file.currentRecordValid = true;
  return handBack(0, code);
}

rt::Failure tryGetByKey(FileDeclaration& decl, int key, int* code) {
  OpenFile* file = nullptr;
  if (rt::Failure f = fileToGetFrom(decl, &file)) return f;
  if (file == nullptr) return handBack(rt::kRecordNotFound, code);
  KeyFile* kf = nullptr;
  if (rt::Failure f = tryKeyFileOf(*file, key, "ERROR FROM GET", &kf)) return f;
  SearchResult r;
  if (rt::Failure f = tryLocateKey(*kf, currentKeyValue(*file, static_cast<size_t>(key)), &r))
    return f;
  if (r.code != kSearchFound) return handBack(rt::kRecordNotFound, code);
  return finishGet(*file, r.record, code);
}

rt::Failure tryGetByNumber(FileDeclaration& decl, int64_t recordNumber, int* code) {
  OpenFile* file = nullptr;
  if (rt::Failure f = fileToGetFrom(decl, &file)) return f;
  if (file == nullptr) return handBack(rt::kRecordNotFound, code);
  return finishGet(*file, recordNumber, code);
}

rt::Failure tryGetByPosition(FileDeclaration& decl, int key, int64_t n, int* code) {
  OpenFile* file = nullptr;
  if (rt::Failure f = fileToGetFrom(decl, &file)) return f;
  if (file == nullptr) return handBack(rt::kRecordNotFound, code);
  KeyFile* kf = nullptr;
  if (rt::Failure f = tryKeyFileOf(*file, key, "ERROR FROM GET", &kf)) return f;
  if (n <= 0 || n > kf->header.entryCount) return handBack(rt::kRecordNotFound, code);
  SearchResult r;
  if (rt::Failure f = tryLocateOrdinal(*kf, static_cast<uint32_t>(n), &r)) return f;
  if (r.code != kSearchFound) return handBack(rt::kRecordNotFound, code);
  return finishGet(*file, r.record, code);
}

namespace {

rt::Failure writeRecord(FileDeclaration& decl, bool maintainKeys, const char* context,
                        int* code) {
  if (rt::Failure f = requireRecordDeclaration(decl, context)) return f;
  if (rt::Failure f = tryEnsureOpen(decl)) return f;
  OpenFile& file = openFileOf(decl);
  if (decl.buffer.size() != decl.recordDataLength) decl.buffer.resize(decl.recordDataLength, 0);
  // No key without duplicates may get a second entry of a value.
  if (maintainKeys) {
    for (size_t i = 0; i < decl.keys.size(); ++i) {
      if (decl.keys[i].isIndex()) continue;
      KeyFile& kf = file.keys[i].file;
      if (!kf.open) {
        int rc = 0;
        if (rt::Failure f = tryOpenKeyFile(kf, keyFileContext(file), decl.keys[i],
                                           static_cast<unsigned>(i + 1), KeyStatement::kOther,
                                           &rc))
          return f;
        if (rc != 0 || !kf.open)
          return rt::failure(kf.path.empty() ? context : kf.path, rt::kFileNotOpen);
      }
      if ((decl.keys[i].flags & KEY_DUPLICATES) != 0) continue;
      bool duplicate = false;
      if (rt::Failure f = tryCheckDuplicate(kf, currentKeyValue(file, i), &duplicate)) return f;
      if (duplicate) return handBack(rt::kDuplicateKey, code);
    }
  }
  // The memo.
  uint32_t link = 0;
  if (decl.hasMemo()) {
    if (decl.memo.size() != decl.memoLength) decl.memo.resize(decl.memoLength, ' ');
    if (rt::Failure f = tryWriteMemo(file.memo, decl.memo, &link)) return f;
  }
  // The slot.
  uint32_t n = 0;
  if (rt::Failure f = tryWriteNewRecord(file, link, &n)) return f;
  file.currentRecord = n;
  // The header.
  if (rt::Failure f = tryWriteDataHeader(file, true)) return f;
  // The keys.
  if (maintainKeys) {
    for (size_t i = 0; i < decl.keys.size(); ++i) {
      if (decl.keys[i].isIndex()) continue;
      KeyFile& kf = file.keys[i].file;
      int added = 0;
      if (rt::Failure f = tryAddKey(kf, n, decl.buffer, &file.position, &added)) return f;
      file.keys[i].currentValueMade = false;
      if (file.mode == SequenceMode::kKeyed && file.sequenceKey == static_cast<int>(i))
        file.endOfFile = !file.restart && file.sequencePointer == kf.header.lastRecord;
    }
  }
  // The record is current; the file's gathered writes go out.
  file.currentRecordValid = true;
  flushDataFile(file);
  return handBack(0, code);
}

}  // namespace

rt::Failure tryAddRecord(FileDeclaration& decl, int* code) {
  return writeRecord(decl, true, "ERROR IN ADD", code);
}

rt::Failure tryAppendRecord(FileDeclaration& decl, int* code) {
  return writeRecord(decl, false, "ERROR IN APPEND", code);
}

rt::Failure tryEndOfFile(FileDeclaration& decl, bool* atEnd) {
  *atEnd = true;
  if (rt::Failure f = requireRecordDeclaration(decl, "ERROR IN EOF")) return f;
  OpenFile& file = openFileOf(decl);
  if (!file.isOpen()) return rt::noFailure();
  if (holdsNoRecord(file)) return rt::noFailure();
  *atEnd = file.endOfFile;
  return rt::noFailure();
}

rt::Failure tryLiveRecordCount(FileDeclaration& decl, uint32_t* count) {
  *count = 0;
  if (decl.recordDataLength == 0) return rt::noFailure();
  if (rt::Failure f = tryEnsureOpen(decl)) return f;
  OpenFile& file = openFileOf(decl);
  *count = holdsNoRecord(file) ? 0 : file.header.liveRecords();
  return rt::noFailure();
}

}  // namespace hv::datafile
