// The state of one declared data file while it is open, and the operations
// that open, create, close, erase and rename a data file with its companion
// key files and memo file.
//
// Every FileDeclaration has one OpenFile (openFileOf), created closed and
// reused for every opening; it owns the data file's handle, the header
// fields as read at OPEN and kept current by ADD and APPEND, the sequence
// state of SET and NEXT, the key files' state and the working buffers.
// Every disk file the engine opens is entered in the OpenFileTable.
//
// Opening is exclusive: the platform takes an advisory write lock on the
// data, key and memo files, so a file that another program holds is refused
// with system error 5 and the extended error 32 (a sharing conflict).  When
// the data file cannot be opened for writing, it is opened read-only and its
// key and memo files likewise; OPEN then answers 67 with the file open.
//
// Commit points (when written data is forced to disk with a durability
// barrier):
//   - CLOSE commits the data file, its memo file and its key files when
//     anything was written to them since they were opened;
//   - erase first commits every open file that has unsaved writes, so that
//     new data is on disk before old data is deleted;
//   - Flush (after every ADD and APPEND, the OPEN correction of the create
//     bit, and every memo write) does not force a barrier: the header that
//     ADD and APPEND rewrite is gathered with the slots in the file's buffer
//     (file_buffer.h), which hands both to the system before every commit,
//     and the conversion keeps its old data until the new data has been
//     committed by CLOSE.  The OPEN correction goes to the system at once.
//   - CREATE commits the new file's header and descriptors before it opens it.
// Directory syncs (the durability of creates, renames and removes): the
// engine makes none of its own.  The conversion's journal syncs the run's
// directory before each entry (app/journal.h), so a create, rename or
// remove of one step is on disk before a later step relies on it; a
// power cut between two entries loses both steps' directory changes or
// neither.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/file_buffer.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/key_tree.h"
#include "datafile/memo_file.h"
#include "platform/env.h"

namespace hv::datafile {

enum class OpenState : uint8_t { kClosed, kExclusive, kShared };
enum class SequenceMode : uint8_t { kNone, kPhysical, kKeyed };

// Who opens a file decides which failures are the statement's code and
// which are failures: the OPEN statement gets most as its code (CREATE ends
// with such an OPEN); for a record operation opening a closed file
// (implicit opening) and for key building every one is a failure.  Key
// building also opens no key files.
enum class OpenPurpose : uint8_t { kOpenStatement, kImplicit, kBuild };

// How OPEN asks for the file: exclusively for reading and writing, falling
// back to read-only access when that is refused (as the program's OPEN
// does), or read-only from the start (the checks before a conversion, which
// read what the conversion will read and must change nothing).  Either way
// a file opened read-only gives 67 and is never written.
enum class OpenAccess : uint8_t { kReadWriteElseReadOnly, kReadOnly };

// The per-key state of an open data file.  The keys are sized at OPEN and
// not resized until CLOSE, so a KeyFile keeps its address while open.
struct OpenKey {
  KeyFile file;               // the key (or index) file's state
  KeyLayout layout;           // where the key's components lie, made at OPEN
  std::vector<uint8_t> page;  // 512-byte page buffer
  // The key value of the current record, made from the record buffer when
  // it is asked for (keyCurrentValue, records.h).
  std::vector<uint8_t> currentValue;
  bool currentValueMade = false;
  std::vector<uint8_t> entry;  // key length + 4 bytes
};

struct OpenFile {
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool isOpen() const { return state != OpenState::kClosed; }

  FileDeclaration* declaration = nullptr;
  OpenState state = OpenState::kClosed;
  bool readOnly = false;
  platform::FileHandle handle = platform::kNoHandle;
  FileBuffer io;  // every read and write of the data file goes through it
  // The data file's full path as resolved on disk (the name a file found in
  // any letter case has there; the upper-case formed name for a new file).
  // Key and memo file names are formed from it.
  std::string path;

  // The attributes every header write stores: the declaration's.
  uint16_t attributes = 0;
  // The other header fields as read at OPEN, kept current by ADD and APPEND
  // (header.attributes holds what the file's header says).
  FileHeader header;

  RecordPrefix prefix;         // of the record last read or written
  uint32_t currentRecord = 0;  // last read by NEXT or GET, written by ADD/APPEND

  // The sequence.  Mode and key survive CLOSE and OPEN; the rest is cleared
  // by OPEN.
  SequenceMode mode = SequenceMode::kNone;
  int sequenceKey = -1;  // index into declaration->keys, -1 for none
  uint32_t sequencePointer = 0;
  bool endOfFile = true;
  bool restart = false;
  bool positioned = false;
  KeyPosition position;  // keyed order; holds its stale mark

  bool currentRecordValid = false;
  bool flushAfterWrite = false;  // set by every OPEN
  bool written = false;          // data or memo written since the last commit
  bool locked = false;           // file lock of the multi-user statements
  bool held = false;             // record hold; never set by this program

  std::vector<uint8_t> page;      // the file's 512-byte page buffer
  std::vector<uint8_t> slot;      // a record slot written, or its data read (record length bytes)
  std::vector<uint8_t> slotRead;  // a record slot as read
  std::vector<OpenKey> keys;      // one per key or index, in declaration order
  MemoFile memo;
};

// The OpenFile of a declaration (created closed on first use).
OpenFile& openFileOf(FileDeclaration& decl);

// Every operation here that can fail returns its failure (runtime/base/
// failure.h: what the fatal report would show), and the code a statement
// gets through `returned`; the program decides what a failure ends.

// OPEN: 0 or the error code in `returned` (also set as the current error
// code); with kImplicit and kBuild every failure is a failure.  67 leaves
// the file open read-only.  A failure leaves whatever the opening had
// opened so far open, as the fatal report finds it (closing the
// declaration's files, or all open files, puts it away).
runtime::Failure tryOpenDataFile(FileDeclaration& decl, OpenPurpose purpose, int* returned,
                                 OpenAccess access = OpenAccess::kReadWriteElseReadOnly);
// Implicit opening by a record operation: opens a closed file, every
// refusal a failure.  A file CREATE could not make for want of space names
// it as the failure's diskFullFile.
runtime::Failure tryEnsureOpen(FileDeclaration& decl);
// CREATE: creates the data file, its key files and memo file, then OPENs it;
// `returned` is CREATE's code or OPEN's.
runtime::Failure tryCreateDataFile(FileDeclaration& decl, int* returned);
// CLOSE: 37 in `returned` when not open.
runtime::Failure tryCloseDataFile(FileDeclaration& decl, int* returned);
// Erase: deletes the data file, its key and index files and its memo file.
runtime::Failure tryEraseDataFile(FileDeclaration& decl, int* returned);
// Rename: gives the data file and its companions a new base name.
runtime::Failure tryRenameDataFile(FileDeclaration& decl, const std::string& newName,
                                   int* returned);

// Reads the 85-byte header at offset 0 and checks it (36 short or wrong
// signature, 47 protected-header or enciphered-records bit differing from
// the declaration: both failures, context the data file's path), waiting
// while the file is locked by another or busy.  The wait reads the header
// again every round (kBusyWaitRoundMillis of sleepMillis, then the break
// hook) and tells the busy-wait hook; the marks stay in the file as they are.
runtime::Failure tryReadDataHeader(OpenFile& file, FileHeader* header);
// Writes the 85-byte header from the open file's state; renews the change
// stamp first when asked (ADD, APPEND, CREATE).
runtime::Failure tryWriteDataHeader(OpenFile& file, bool renewStamp);
// Flush after a write when the flush-after-every-write mark is set: marks
// the file written (its writes go out at the next commit point), which
// cannot fail.
void flushDataFile(OpenFile& file);
// Hands every write still in the buffers of an open data file, its memo
// file and its key files to the system (no durability barrier).
runtime::Failure tryPushWrites(OpenFile& file);
// Commits every file of an open data file that has unsaved writes: the
// buffered writes first, then the barrier.
runtime::Failure tryCommitDataFile(OpenFile& file);
// Commits every open data file that has unsaved writes.
runtime::Failure tryCommitAllOpenFiles();

// What opening a key file needs to know of its open data file.
KeyFileContext keyFileContext(const OpenFile& file);

// Closes every data file still open (by CLOSE), gives up one whose opening
// failed half-way with its buffer, and closes every other file the engine
// has open (directly): the exit routine, and --check between databases.
// The first failure of a CLOSE ends it there.
runtime::Failure tryCloseAllOpenFiles();

// What the program does with a failure of a close the engine makes on its
// own: every file closed at the program's end (closeAllOpenFilesAtEnd, the
// exit routine's step), and a declaration that goes away while its file is
// open.  The program's handler makes its report; without one the failure
// goes unheard (tests that close what they opened).
using CloseFailureHook = std::function<void(const runtime::Failure& failure)>;
void setCloseFailureHook(CloseFailureHook hook);
// tryCloseAllOpenFiles, its failure handed to that hook.
void closeAllOpenFilesAtEnd();

// The hook the header wait calls every round, so that a pending Ctrl-Break
// is acted on while the program waits (start-up installs it; none before).
void setBreakCheck(std::function<void()> check);
// Calls that hook, when there is one (the record reading operations too).
void pollBreak();

// The wait for a data file whose header says that another program holds
// its file lock (the locked attribute) or is writing it (the busy word).
// Such a mark is mostly left by a program that ended half-way, so the
// program that waits must tell its operator and may give up: the hook is
// told when the wait begins (waited 0), after every round (the milliseconds
// of sleep so far) and when it ends because the file is free, each time
// with the data file's path.  It may stop the program at any of these
// calls; when it returns the wait goes on.  Start-up installs it; without
// one the engine waits silently.
enum class BusyWaitStage : uint8_t { kBegins, kRound, kEnds };
inline constexpr int kBusyWaitRoundMillis = 100;
using BusyWaitHook =
    std::function<void(BusyWaitStage stage, const std::string& path, int waitedMillis)>;
void setBusyWaitHook(BusyWaitHook hook);

}  // namespace hv::datafile
