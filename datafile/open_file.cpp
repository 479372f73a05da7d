#include "datafile/open_file.h"

#include <cstring>
#include <limits>

#include "datafile/disk_names.h"
#include "datafile/io_failure.h"
#include "datafile/open_file_table.h"
#include "platform/background_close.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::datafile {
namespace {

using platform::env;
namespace rt = runtime;

std::function<void()>& breakCheck() {
  static std::function<void()> check;
  return check;
}

BusyWaitHook& busyWaitHook() {
  static BusyWaitHook hook;
  return hook;
}

void tellBusyWait(BusyWaitStage stage, const std::string& path, int waitedMillis) {
  if (busyWaitHook()) busyWaitHook()(stage, path, waitedMillis);
}

// Sets the current error code and hands the code back (the OPEN statement)
// or fails (every other opener).
rt::Failure openFailure(OpenPurpose purpose, const std::string& context, int code, int* returned) {
  rt::setCurrentError(code);
  *returned = code;
  if (purpose != OpenPurpose::kOpenStatement) return rt::failure(context, code);
  return rt::noFailure();
}

CloseFailureHook& closeFailureHook() {
  static CloseFailureHook hook;
  return hook;
}

// Closes a handle of the engine's; its buffer forgets the file (pending
// writes were flushed by the commit before, or are given up with a failed
// opening).
void closeHandle(platform::FileHandle& handle, FileBuffer& io) {
  io.reset();
  if (handle == platform::kNoHandle) return;
  openFileTable().remove(handle);
  (void)env().close(handle);
  handle = platform::kNoHandle;
}

// Attribute bits OPEN compares between the declaration and the header.
constexpr uint16_t kComparedAttributes =
    kAttrMemo | kAttrProtectedHeader | kAttrEncipheredRecords | kAttrReclaim;
constexpr uint16_t kCipherAttributes = kAttrProtectedHeader | kAttrEncipheredRecords;
constexpr uint8_t kComparedKeyFlags = KEY_DUPLICATES | KEY_UPPERCASE | KEY_BLANKS;

// Writes the header; with `through` at once, else gathered with the slots.
rt::Failure writeHeaderWith(OpenFile& file, uint16_t attributes, bool renewStamp,
                            bool through = false) {
  if (renewStamp)
    renewChangeStamp(env().localTime(), &file.header.changeTime, &file.header.changeDate);
  // The header as it is written: signed, the attributes given, no busy
  // word and no checksum.  The fields are changed in place for the encoding
  // (a copy would copy the header's texts with every record written).
  FileHeader& h = file.header;
  const uint16_t signature = h.signature;
  const uint32_t busyWord = h.busyWord;
  const uint16_t checksum = h.checksum;
  h.signature = kFileSignature;
  h.attributes = attributes;
  h.busyWord = 0;
  h.checksum = 0;
  uint8_t bytes[kFileHeaderSize];
  encodeFileHeader(h, bytes);
  h.signature = signature;
  h.busyWord = busyWord;
  h.checksum = checksum;
  const int rc = through ? file.io.writeThrough(file.handle, 0, bytes, sizeof bytes)
                         : file.io.write(file.handle, 0, bytes, sizeof bytes);
  if (rc != 0) return ioFailureOf(file.path);
  file.header.attributes = attributes;
  file.written = true;
  return rt::noFailure();
}

// Closes the data and memo files of a failed opening.
void abandonOpen(OpenFile& file) {
  closeHandle(file.memo.handle, file.memo.io);
  closeHandle(file.handle, file.io);
  file.keys.clear();
  file.page.clear();
  file.state = OpenState::kClosed;
}

// Reads n bytes at offset; `whole` tells whether all of them were there.
rt::Failure readExactly(OpenFile& file, uint64_t offset, uint8_t* buf, size_t n, bool* whole) {
  size_t got = 0;
  if (file.io.read(file.handle, offset, buf, n, &got) != 0) return ioFailureOf(file.path);
  *whole = got == n;
  return rt::noFailure();
}

// The buffered writes of a file go out, then the durability barrier.
rt::Failure commitHandle(platform::FileHandle h, FileBuffer& io, const std::string& path) {
  if (h == platform::kNoHandle) return rt::noFailure();
  if (io.flush(h) != 0) return ioFailureOf(path);
  if (env().commit(h) != 0) return ioFailureOf(path);
  return rt::noFailure();
}

bool sameDrive(const std::string& a, const std::string& b) {
  return driveLetter(a) == driveLetter(b);
}

// The last CREATE whose data file the system refused for want of space:
// the declaration, the file and the error of the create.
struct RefusedCreate {
  const FileDeclaration* declaration = nullptr;
  std::string path;
  platform::SystemErrorRecord cause;
};
RefusedCreate& refusedCreate() {
  static RefusedCreate refused;
  return refused;
}

// The name createKeyFile gives the key file of key `number` of the data
// file `created`: its last component in upper case.
std::string createdKeyName(const std::string& created, unsigned number) {
  std::string path = keyFilePath(created, number, false);
  for (size_t i = path.rfind('/') + 1; i < path.size(); ++i)
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 32);
  return path;
}

}  // namespace

OpenFileHolder::OpenFileHolder() = default;

OpenFileHolder::~OpenFileHolder() {
  if (file_ && file_->isOpen() && file_->declaration != nullptr) {
    // A declaration that goes away open is closed; the program hears of a
    // failure of that close as it hears of one at its end.
    int returned = 0;
    rt::Failure f = tryCloseDataFile(*file_->declaration, &returned);
    if (f && closeFailureHook()) closeFailureHook()(f);
  }
}

OpenFile& openFileOf(FileDeclaration& decl) {
  auto& slot = decl.openFile.file_;
  if (!slot) {
    slot = std::make_unique<OpenFile>();
    slot->declaration = &decl;
  }
  return *slot;
}

void setBreakCheck(std::function<void()> check) { breakCheck() = std::move(check); }

void pollBreak() {
  if (breakCheck()) breakCheck()();
}

void setBusyWaitHook(BusyWaitHook hook) { busyWaitHook() = std::move(hook); }

rt::Failure tryReadDataHeader(OpenFile& file, FileHeader* header) {
  const FileDeclaration& decl = *file.declaration;
  int waited = -1;  // milliseconds of the wait so far; -1 before it begins
  while (true) {
    uint8_t bytes[kFileHeaderSize];
    size_t got = 0;
    // Each round of a wait reads what the other program has left there
    // since, not the block read before.
    if (waited >= 0) file.io.forgetReads();
    if (file.io.read(file.handle, 0, bytes, sizeof bytes, &got) != 0) return ioFailureOf(file.path);
    FileHeader& h = *header;
    if (!decodeFileHeader(bytes, got, &h)) return rt::failure(file.path, rt::kInvalidDataFile);
    if ((h.attributes & kCipherAttributes) != (decl.attributes & kCipherAttributes))
      return rt::failure(file.path, rt::kInvalidRecordDeclaration);
    bool lockedElsewhere = (h.attributes & kAttrLocked) != 0 && !file.locked;
    if (!lockedElsewhere && h.busyWord == 0) {
      if (waited >= 0) tellBusyWait(BusyWaitStage::kEnds, file.path, waited);
      return rt::noFailure();
    }
    if (waited < 0) {
      waited = 0;
      tellBusyWait(BusyWaitStage::kBegins, file.path, waited);
    }
    env().sleepMillis(kBusyWaitRoundMillis);
    // Held at its largest after some 24 days of waiting on a terminal.
    if (waited <= std::numeric_limits<int>::max() - kBusyWaitRoundMillis)
      waited += kBusyWaitRoundMillis;
    pollBreak();
    tellBusyWait(BusyWaitStage::kRound, file.path, waited);
  }
}

rt::Failure tryWriteDataHeader(OpenFile& file, bool renewStamp) {
  uint16_t attributes = file.attributes;
  if (file.locked) attributes |= kAttrLocked;
  return writeHeaderWith(file, attributes, renewStamp);
}

void flushDataFile(OpenFile& file) {
  // The writes are gathered in the file's buffer; they reach the system at
  // the next commit point, and the durability barrier comes at CLOSE (or
  // before an erase).
  file.written = true;
}

rt::Failure tryPushWrites(OpenFile& file) {
  if (!file.isOpen()) return rt::noFailure();
  if (file.io.flush(file.handle) != 0) return ioFailureOf(file.path);
  if (file.memo.open() && file.memo.io.flush(file.memo.handle) != 0)
    return ioFailureOf(file.memo.path);
  for (OpenKey& k : file.keys)
    if (k.file.open && k.file.io.flush(k.file.handle) != 0) return ioFailureOf(k.file.path);
  return rt::noFailure();
}

rt::Failure tryCommitDataFile(OpenFile& file) {
  if (!file.isOpen() || file.readOnly) return rt::noFailure();
  if (file.written) {
    if (rt::Failure f = commitHandle(file.handle, file.io, file.path)) return f;
    file.written = false;
  }
  if (file.memo.written) {
    if (rt::Failure f = commitHandle(file.memo.handle, file.memo.io, file.memo.path)) return f;
    file.memo.written = false;
  }
  for (OpenKey& k : file.keys) {
    if (k.file.open && k.file.written) {
      if (rt::Failure f = commitHandle(k.file.handle, k.file.io, k.file.path)) return f;
      k.file.written = false;
    }
  }
  return rt::noFailure();
}

rt::Failure tryCommitAllOpenFiles() {
  std::vector<FileDeclaration*> data;
  for (const OpenFileEntry& e : openFileTable().entries())
    if (e.kind == OpenFileKind::kData && e.declaration != nullptr) data.push_back(e.declaration);
  for (FileDeclaration* d : data)
    if (rt::Failure f = tryCommitDataFile(openFileOf(*d))) return f;
  return rt::noFailure();
}

namespace {

// The steps of an opening.  Each hands back a failure (what the fatal
// report would show), or leaves in `returned` the code the OPEN statement
// gets when the opening ends there without one; 0 goes on.

// The data file itself: its disk name, opened exclusively (else read-only,
// or read-only at once when so asked) and entered in the open-file table.
rt::Failure openDataHandle(FileDeclaration& decl, OpenFile& file, OpenPurpose purpose,
                           OpenAccess access, int* returned) {
  // Already open.
  if (file.isOpen()) return openFailure(purpose, "ERROR IN OPEN", rt::kFileAlreadyOpen, returned);

  // The disk name.
  std::string formed;
  int rc = formDiskName(decl.diskName(), &formed);
  if (rc == rt::kInvalidFileExtension) return rt::failure("ERROR IN OPEN", rc);
  if (rc != 0) return openFailure(purpose, "ERROR IN OPEN", rc, returned);
  std::string path = resolveOnDisk(formed);

  // A path another declaration has open is refused before the system is
  // asked (its lock would refuse it as a sharing conflict).
  if (openFileTable().contains(path))
    return openFailure(purpose, path, rt::kFileAlreadyOpen, returned);

  platform::FileHandle handle = platform::kNoHandle;
  bool readOnly = access == OpenAccess::kReadOnly;
  if (!readOnly)
    rc = env().open(path, platform::Access::ReadWrite, platform::Sharing::Exclusive, &handle);
  if (readOnly || rc != 0) {
    rc = env().open(path, platform::Access::ReadOnly, platform::Sharing::Exclusive, &handle);
    if (rc != 0) return openFailure(purpose, path, rc, returned);
    readOnly = true;
  }

  // The open-file table.
  if (!openFileTable().add({path, &decl, handle, OpenFileKind::kData})) {
    (void)env().close(handle);
    return openFailure(purpose, path, rt::kFileAlreadyOpen, returned);
  }
  file.handle = handle;
  file.path = path;
  file.readOnly = readOnly;
  file.memo = MemoFile{};
  return rt::noFailure();
}

// The header, checked against the declaration and taken over, and the
// field descriptors behind it.
rt::Failure takeHeader(FileDeclaration& decl, OpenFile& file, OpenPurpose purpose, int* returned) {
  const std::string& path = file.path;
  FileHeader h;
  if (rt::Failure f = tryReadDataHeader(file, &h)) return f;

  // Refused by its header.
  if (h.attributes & kAttrRefused) {
    abandonOpen(file);
    return openFailure(purpose, path, rt::kFileMismatch, returned);
  }

  // The declaration must match the file.
  if (h.recordLength != decl.recordLength() || h.keyCount != decl.keys.size() ||
      (h.attributes & kComparedAttributes) != (decl.attributes & kComparedAttributes))
    return rt::failure(path, rt::kInvalidRecordDeclaration);

  // Take over the header.
  file.header = h;
  file.attributes = decl.attributes;
  file.currentRecord = 0;
  file.sequencePointer = 0;
  file.prefix = RecordPrefix{};
  file.restart = false;
  file.positioned = false;
  file.currentRecordValid = false;
  file.locked = false;
  file.held = false;
  file.written = false;
  file.endOfFile = true;

  // The record length.
  if (h.recordLength != decl.recordDataLength + kRecordPrefixSize)
    return rt::failure(path, rt::kInvalidRecordDeclaration);

  // Past the field descriptors.
  std::vector<uint8_t> fields(uint64_t{h.fieldCount} * kFieldDescriptorSize);
  bool whole = false;
  if (rt::Failure f = readExactly(file, kFileHeaderSize, fields.data(), fields.size(), &whole))
    return f;
  if (!whole) return rt::failure(path, rt::kInvalidRecordDeclaration);
  return rt::noFailure();
}

// The memo file, with the data file's access, and its header.
rt::Failure openMemo(FileDeclaration& decl, OpenFile& file, OpenPurpose purpose, int* returned) {
  std::string memoPath = resolveOnDisk(replaceExtension(file.path, ".MEM"));
  if (file.header.memoLength != decl.memoLength)
    return rt::failure(memoPath, rt::kInvalidRecordDeclaration);
  platform::FileHandle mh = platform::kNoHandle;
  int rc =
      env().open(memoPath, file.readOnly ? platform::Access::ReadOnly : platform::Access::ReadWrite,
                 platform::Sharing::Exclusive, &mh);
  if (rc != 0) {
    abandonOpen(file);
    return openFailure(purpose, memoPath, rc, returned);
  }
  if (!openFileTable().add({memoPath, &decl, mh, OpenFileKind::kMemo})) {
    (void)env().close(mh);
    abandonOpen(file);
    return openFailure(purpose, memoPath, rt::kFileAlreadyOpen, returned);
  }
  file.memo.handle = mh;
  file.memo.path = memoPath;
  file.memo.readOnly = file.readOnly;
  bool sound = false;
  if (rt::Failure f = tryReadMemoHeader(file.memo, &sound)) return f;
  if (!sound) {
    abandonOpen(file);
    return openFailure(purpose, memoPath, rt::kInvalidMemoFile, returned);
  }
  return rt::noFailure();
}

// The key descriptors behind the field descriptors, checked against the
// declaration; each key's layout and buffers are made from them.
rt::Failure takeKeyDescriptors(FileDeclaration& decl, OpenFile& file) {
  const FileHeader& h = file.header;
  file.keys.clear();
  file.keys.resize(decl.keys.size());
  uint64_t offset = kFileHeaderSize + uint64_t{h.fieldCount} * kFieldDescriptorSize;
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    const KeyDeclaration& k = decl.keys[i];
    std::string keyPath = keyFilePath(file.path, static_cast<unsigned>(i + 1), k.isIndex());
    uint8_t head[kKeyDescriptorSize];
    bool whole = false;
    if (rt::Failure f = readExactly(file, offset, head, sizeof head, &whole)) return f;
    if (!whole) return rt::failure(keyPath, rt::kInvalidKeyFile);
    KeyDescriptor d = decodeKeyDescriptorHead(head);
    offset += kKeyDescriptorSize;
    std::vector<uint8_t> comps(d.components.size() * kKeyComponentSize);
    if (!comps.empty()) {
      if (rt::Failure f = readExactly(file, offset, comps.data(), comps.size(), &whole)) return f;
      if (!whole) return rt::failure(keyPath, rt::kInvalidKeyFile);
    }
    offset += comps.size();
    if (!k.isIndex() &&
        (d.length != k.length || (d.flags & kComparedKeyFlags) != (k.flags & kComparedKeyFlags)))
      return rt::failure(keyPath, rt::kInvalidKeyDeclaration);
    file.keys[i].layout = keyLayout(k, decl.fields);
    file.keys[i].page.assign(512, 0);
    file.keys[i].currentValue.assign(k.length, 0);
    file.keys[i].entry.assign(size_t{k.length} + 4, 0);
  }

  // Slots that would start inside the descriptors would be written over
  // them: such a header is not a sound data file.
  if (h.dataOffset < offset) return rt::failure(file.path, rt::kInvalidDataFile);
  return rt::noFailure();
}

// The key files (none for key building).  A key file whose failure is
// handed to the statement closes the file again as CLOSE does.
rt::Failure openKeys(FileDeclaration& decl, OpenFile& file, OpenPurpose purpose, int* returned) {
  if (purpose == OpenPurpose::kBuild) return rt::noFailure();
  KeyFileContext ctx = keyFileContext(file);
  KeyStatement statement =
      purpose == OpenPurpose::kOpenStatement ? KeyStatement::kOpen : KeyStatement::kOther;
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    if (decl.keys[i].isIndex()) continue;
    int keyError = 0;
    if (rt::Failure f = tryOpenKeyFile(file.keys[i].file, ctx, decl.keys[i],
                                       static_cast<unsigned>(i + 1), statement, &keyError))
      return f;
    if (keyError != 0) {
      std::string keyPath = file.keys[i].file.path;
      for (size_t j = 0; j < i; ++j)
        if (rt::Failure f = tryDropKeyFile(file.keys[j].file)) return f;
      int closed = 0;
      if (rt::Failure f = tryCloseDataFile(decl, &closed)) return f;
      return openFailure(purpose, keyPath, keyError, returned);
    }
  }
  return rt::noFailure();
}

}  // namespace

rt::Failure tryOpenDataFile(FileDeclaration& decl, OpenPurpose purpose, int* returned,
                            OpenAccess access) {
  *returned = 0;
  OpenFile& file = openFileOf(decl);
  // A data file with a record declaration.
  if (decl.recordDataLength == 0)
    return rt::failure("ERROR IN OPEN", rt::kInvalidRecordDeclaration);
  if (decl.buffer.size() != decl.recordDataLength) decl.buffer.resize(decl.recordDataLength, 0);
  if (decl.hasMemo() && decl.memo.size() != decl.memoLength) decl.memo.resize(decl.memoLength, ' ');

  if (rt::Failure f = openDataHandle(decl, file, purpose, access, returned)) return f;
  if (*returned != 0) return rt::noFailure();
  if (rt::Failure f = takeHeader(decl, file, purpose, returned)) return f;
  if (*returned != 0) return rt::noFailure();
  if (decl.hasMemo()) {
    if (rt::Failure f = openMemo(decl, file, purpose, returned)) return f;
    if (*returned != 0) return rt::noFailure();
  }
  // The page buffer, and the slot buffer of the reads and writes.
  file.page.assign(512, 0);
  file.slot.assign(file.header.recordLength, 0);
  file.slotRead.assign(file.header.recordLength, 0);
  if (rt::Failure f = takeKeyDescriptors(decl, file)) return f;
  file.state = OpenState::kExclusive;
  file.flushAfterWrite = true;
  if (rt::Failure f = openKeys(decl, file, purpose, returned)) return f;
  if (*returned != 0) return rt::noFailure();

  // Open; a read-only opening is reported with the file open.
  if (file.readOnly) {
    rt::setCurrentError(rt::kFileOpenedReadOnly);
    *returned = rt::kFileOpenedReadOnly;
    return rt::noFailure();
  }

  // The create bit is the program's.
  const uint16_t attributes = file.header.attributes;
  if ((attributes & kAttrCreate) != (decl.attributes & kAttrCreate)) {
    uint16_t corrected =
        static_cast<uint16_t>((attributes & ~kAttrCreate) | (decl.attributes & kAttrCreate));
    // Once per opening: it goes to the system at once, so that a reader
    // of the file through its own handle sees it.
    if (rt::Failure f = writeHeaderWith(file, corrected, false, true)) return f;
    flushDataFile(file);
  }
  rt::setCurrentError(0);
  return rt::noFailure();
}

rt::Failure tryEnsureOpen(FileDeclaration& decl) {
  if (openFileOf(decl).isOpen()) return rt::noFailure();
  int returned = 0;
  rt::Failure failed = tryOpenDataFile(decl, OpenPurpose::kImplicit, &returned);
  // A file that CREATE could not make for want of space is not there: the
  // failure names the file the full disk kept from being made.
  const RefusedCreate& refused = refusedCreate();
  if (failed.code == rt::kFileNotFound && refused.declaration == &decl)
    failed.diskFullFile = refused.path;
  return failed;
}

rt::Failure tryCloseDataFile(FileDeclaration& decl, int* returned) {
  *returned = 0;
  OpenFile& file = openFileOf(decl);
  // Not open.
  if (!file.isOpen()) {
    rt::setCurrentError(rt::kFileNotOpen);
    *returned = rt::kFileNotOpen;
    return rt::noFailure();
  }
  // A file lock of this program is released in the header.
  if (file.locked) {
    file.locked = false;
    if (rt::Failure f = tryWriteDataHeader(file, false)) return f;
  }
  file.held = false;
  // Closed: what was written is committed first.
  if (rt::Failure f = tryCommitDataFile(file)) return f;
  // A read-only file is never committed; a file written and committed has
  // nothing pending.
  if (rt::Failure f = tryPushWrites(file)) return f;
  file.state = OpenState::kClosed;
  closeHandle(file.handle, file.io);
  closeHandle(file.memo.handle, file.memo.io);
  file.memo = MemoFile{};
  // The buffers and the key files.
  file.page.clear();
  file.slot.clear();
  file.slotRead.clear();
  file.position = KeyPosition{};
  for (OpenKey& k : file.keys) {
    if (rt::Failure f = tryCloseKeyFile(k.file)) return f;
  }
  file.keys.clear();
  file.written = false;
  return rt::noFailure();
}

namespace {

// The code a statement hands back, set as the current error code.
rt::Failure handBack(int code, int* returned) {
  rt::setCurrentError(code);
  *returned = code;
  return rt::noFailure();
}

}  // namespace

rt::Failure tryCreateDataFile(FileDeclaration& decl, int* returned) {
  *returned = 0;
  if (refusedCreate().declaration == &decl) refusedCreate() = {};
  // A data file; its disk name.
  if (decl.recordDataLength == 0)
    return rt::failure("ERROR IN CREATE", rt::kInvalidRecordDeclaration);
  std::string path;
  int rc = formDiskName(decl.diskName(), &path);
  if (rc != 0) return handBack(rc, returned);
  // The create attribute.
  if ((decl.attributes & kAttrCreate) == 0) return handBack(rt::kNoCreateAttribute, returned);
  // No transaction log.
  if (rt::Failure f = tryCheckTransactionLog(path)) return f;
  // Closed first.
  OpenFile& file = openFileOf(decl);
  if (file.isOpen()) {
    int closed = 0;
    if (rt::Failure f = tryCloseDataFile(decl, &closed)) return f;
  }
  // Another declaration's open file is never replaced underneath it.
  if (openFileTable().contains(path)) return handBack(rt::kFileAlreadyOpen, returned);

  // The data file, replacing any file answering to its name.
  for (const std::string& variant : caseVariants(path))
    if (variant != path) {
      rc = env().remove(variant);
      if (rc != 0) return handBack(rc, returned);
    }
  // The directory part as it exists on disk, the name as formed.
  std::string dir = path.substr(0, path.find_last_of('/'));
  std::string created = resolveOnDisk(dir.empty() ? "/" : dir);
  created = (created == "/" ? "" : created) + "/" + lastComponent(path);
  platform::FileHandle handle = platform::kNoHandle;
  rc = env().create(created, &handle);
  if (rc != 0) {
    // Handed back, as CREATE's rule says; the next operation on the file
    // fails, naming the file the full disk kept from being made.
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    if (cause.diskFull()) refusedCreate() = {&decl, created, cause};
    return handBack(rc, returned);
  }
  CreatedFileGuard guard(handle);

  // The header.
  FileHeader h = headerForDeclaration(decl);
  renewChangeStamp(env().localTime(), &h.changeTime, &h.changeDate);
  std::vector<uint8_t> bytes(kFileHeaderSize);
  encodeFileHeader(h, bytes.data());
  // The descriptors.
  std::vector<uint8_t> descriptors = encodeDescriptors(decl);
  bytes.insert(bytes.end(), descriptors.begin(), descriptors.end());
  // Each failure takes the system error of its call before the file is
  // closed, which records one of its own.
  size_t written = 0;
  if (env().write(handle, 0, bytes.data(), bytes.size(), &written) != 0 ||
      written != bytes.size()) {
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)env().close(handle);
    return ioFailureOf(created, cause);
  }
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    if (decl.keys[i].isIndex()) continue;
    const unsigned number = static_cast<unsigned>(i + 1);
    if (createKeyFile(created, number, decl.keys[i], decl.fields) != 0) {
      // Still 45 INVALID FILENAME, whatever kept the key file from being
      // made; a full disk names the key file.
      const platform::SystemErrorRecord cause = platform::takeSystemError();
      (void)env().close(handle);
      rt::Failure f = rt::failure("ERROR IN CREATE", rt::kInvalidFilename, cause);
      if (f.systemError == platform::kDiskFull) f.diskFullFile = createdKeyName(created, number);
      return f;
    }
  }
  // Committed and closed.
  if (env().commit(handle) != 0) {
    const platform::SystemErrorRecord cause = platform::takeSystemError();
    (void)env().close(handle);
    return ioFailureOf(created, cause);
  }
  (void)env().close(handle);

  // The memo file.
  if (decl.hasMemo()) {
    std::string memoPath = replaceExtension(created, ".MEM");
    for (const std::string& variant : caseVariants(memoPath))
      if (variant != memoPath && env().remove(variant) != 0) {
        rt::Failure f = rt::failure(memoPath, rt::kInvalidFilename, platform::takeSystemError());
        if (f.systemError == platform::kDiskFull) f.diskFullFile = memoPath;
        return f;
      }
    if (rt::Failure f = tryCreateMemoFile(memoPath)) return f;
  }

  // Opened.
  return tryOpenDataFile(decl, OpenPurpose::kOpenStatement, returned);
}

rt::Failure tryEraseDataFile(FileDeclaration& decl, int* returned) {
  *returned = 0;
  OpenFile& file = openFileOf(decl);
  // Only a closed file.
  if (file.isOpen()) return handBack(rt::kFileAlreadyOpen, returned);
  // The disk name; no transaction log.
  std::string text = trimmedName(decl.diskName());
  std::string dataPath = absoluteName(text, true);
  if (rt::Failure f = tryCheckTransactionLog(dataPath)) return f;
  // New data that is still only in the system's hands goes to disk before
  // old data is deleted.
  if (rt::Failure f = tryCommitAllOpenFiles()) return f;

  // The data file, its key and index files, its memo file.
  struct Target {
    std::string path;
    bool index;
  };
  std::vector<Target> targets{{dataPath, false}};
  for (size_t i = 0; i < decl.keys.size(); ++i)
    targets.push_back({keyFilePath(dataPath, static_cast<unsigned>(i + 1), decl.keys[i].isIndex()),
                       decl.keys[i].isIndex()});
  if (decl.hasMemo()) targets.push_back({replaceExtension(dataPath, ".MEM"), false});
  for (const Target& t : targets) {
    if (openFileTable().contains(t.path)) return handBack(rt::kFileAlreadyOpen, returned);
    std::vector<std::string> found = caseVariants(t.path);
    int rc = 0;
    if (found.empty()) {
      rc = env().remove(resolveOnDisk(t.path));
    } else {
      for (const std::string& p : found)
        if (rc == 0) rc = env().remove(p);
    }
    if (rc != 0 && !t.index) return handBack(rc, returned);
  }
  return handBack(0, returned);
}

rt::Failure tryRenameDataFile(FileDeclaration& decl, const std::string& newName, int* returned) {
  *returned = 0;
  // The new name; no transaction log; only a closed file.
  std::string text = trimmedName(newName);
  std::string target = absoluteName(text, false);
  if (rt::Failure f = tryCheckTransactionLog(hasExtension(target) ? target : target + ".DAT"))
    return f;
  OpenFile& file = openFileOf(decl);
  if (file.isOpen()) return handBack(rt::kFileAlreadyOpen, returned);
  // The pairs of old and new paths.  Names on different drives: nothing.
  std::string oldText = trimmedName(decl.diskName());
  if (!sameDrive(oldText, text)) return rt::noFailure();
  std::string oldData = absoluteName(oldText, true);
  std::string newData;
  std::string resolvedTarget = resolveOnDisk(target);
  if (!text.empty() && env().isDirectory(resolvedTarget))
    newData = (resolvedTarget == "/" ? "" : resolvedTarget) + "/" + lastComponent(oldData);
  else if (!hasExtension(target))
    newData = target + "." + extensionOf(oldData);
  else
    newData = target;

  struct Pair {
    std::string from, to;
    bool index;
  };
  std::vector<Pair> pairs{{oldData, newData, false}};
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    bool index = decl.keys[i].isIndex();
    unsigned n = static_cast<unsigned>(i + 1);
    pairs.push_back({keyFilePath(oldData, n, index), keyFilePath(newData, n, index), index});
  }
  if (decl.hasMemo())
    pairs.push_back({replaceExtension(oldData, ".MEM"), replaceExtension(newData, ".MEM"), false});

  // Each pair.
  for (const Pair& p : pairs) {
    if (rt::Failure f = tryCheckTransactionLog(p.from)) return f;
    int rc = 0;
    std::string from = resolveOnDisk(p.from);
    std::string to = p.to;
    {
      std::string dir = to.substr(0, to.find_last_of('/'));
      std::string resolvedDir = resolveOnDisk(dir.empty() ? "/" : dir);
      to = (resolvedDir == "/" ? "" : resolvedDir) + "/" + lastComponent(to);
    }
    if (openFileTable().contains(from) || openFileTable().contains(to)) {
      rc = rt::kFileAlreadyOpen;
    } else if (samePath(from, to) || samePath(from, resolveOnDisk(to))) {
      rc = rt::kInvalidData;
    } else {
      bool wasReadOnly = false;
      rc = env().getReadOnly(from, &wasReadOnly);
      if (rc == 0) {
        // The old file exists: whatever answers to the new name goes first.
        // The read-only mark keeps the old file from being deleted under
        // another name that reaches it.  Where chmod is refused (a file
        // system that keeps no attribute, a file of another owner) the
        // rename goes on without the mark: no name removed here is the old
        // file's own, and removing another link to it leaves the old file
        // under its name.
        (void)env().setReadOnly(from, true);
        for (const std::string& v : caseVariants(to))
          if (rc == 0 && !samePath(v, from)) rc = env().remove(v);
        (void)env().setReadOnly(from, wasReadOnly);
        if (rc == 0) rc = env().rename(from, to);
      }
    }
    if (rc != 0 && !p.index) return handBack(rc, returned);
  }
  return handBack(0, returned);
}

KeyFileContext keyFileContext(const OpenFile& file) {
  KeyFileContext ctx;
  ctx.dataPath = file.path;
  ctx.declaration = file.declaration;
  ctx.readOnly = file.readOnly;
  ctx.shared = file.state == OpenState::kShared;
  ctx.flushEveryWrite = file.flushAfterWrite;
  return ctx;
}

rt::Failure tryCloseAllOpenFiles() {
  while (true) {
    const OpenFileEntry* data = nullptr;
    for (const OpenFileEntry& e : openFileTable().entries())
      if (e.kind == OpenFileKind::kData && e.declaration != nullptr) {
        data = &e;
        break;
      }
    if (data == nullptr) break;
    OpenFile& f = openFileOf(*data->declaration);
    if (f.isOpen() && f.handle == data->handle) {
      int returned = 0;
      if (rt::Failure failed = tryCloseDataFile(*data->declaration, &returned)) return failed;
    } else if (f.handle == data->handle) {
      // An opening that failed half-way (the header or the descriptors
      // refused it): given up as a refused opening is, through the file's
      // own buffer, so that its blocks are not served to the next file of
      // the declaration should the system give that one the same handle.
      abandonOpen(f);
    } else {
      platform::FileHandle h = data->handle;
      FileBuffer unused;
      closeHandle(h, unused);
    }
  }
  while (!openFileTable().entries().empty()) {
    platform::FileHandle h = openFileTable().entries().front().handle;
    openFileTable().remove(h);
    (void)env().close(h);
  }
  for (platform::FileHandle h : takeCreatedHandles()) (void)env().close(h);
  // The files removed are let go of as well before the program ends.
  platform::waitForHandlesClosingBehind();
  return rt::noFailure();
}

void setCloseFailureHook(CloseFailureHook hook) { closeFailureHook() = std::move(hook); }

void closeAllOpenFilesAtEnd() {
  rt::Failure f = tryCloseAllOpenFiles();
  if (f && closeFailureHook()) closeFailureHook()(f);
}

}  // namespace hv::datafile
