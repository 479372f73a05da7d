// The one interface through which the program reaches the operating system's
// files, clock and pauses.
//
// Every call that returns a number returns the system error number of the
// older system's numbering (0 on success; see system_error.h) and records it
// as the last system error, which the fatal error report shows.  The
// questions exists, probe, isDirectory, currentDirectory and localTime, and
// sleepMillis and the directory watches, leave the last system error as it
// was.  Tests replace the Env
// with one that fails or stops at a chosen call (tests/support/fault_env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace hv::platform {

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// How a file is opened.  Exclusive: this program reads and writes, other
// programs may read but not write (advisory write locks of both kinds, fcntl
// and flock, are taken, so a second writer is refused with a sharing
// conflict).  Shared: others may do anything.  ReadOnly is the reduced form
// that OPEN falls back to; it is also the only way a symbolic link is
// opened: ReadWrite refuses one with 5, as it refuses a read-only file.
enum class Access : uint8_t { ReadWrite, ReadOnly };
enum class Sharing : uint8_t { Exclusive, Shared };

struct LocalTime {
  int year = 1980;  // full year, e.g. 2026
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int hundredth = 0;  // 0..99
};

// What a look at a name finds (Env::probe): a question that neither waits
// nor changes anything.
struct Probe {
  bool present = false;  // something answers to the name
  bool regular = false;  // a regular file (through a link, its target)
  // Another program holds a lock of either kind on the file (an fcntl or
  // flock lock, for reading or for writing); this program's own locks do
  // not count.
  bool inUse = false;
  bool readOnly = false;  // the read-only attribute of a regular file
  // Names may be made, renamed and removed in the directory the name is in.
  bool directoryWritable = true;
};

// What the watch of a directory tells (Env::watchDirectory): a name made or
// renamed into it (kAdded), one removed or renamed out of it (kRemoved), by
// this program or any other on this machine; the watch ended (the directory
// is gone or was moved: kEnded); notices lost because too many came at once
// (kLost, for every watch).
struct NameNotice {
  enum class Kind : uint8_t { kAdded, kRemoved, kEnded, kLost };
  Kind kind = Kind::kAdded;
  int watch = -1;
  std::string name;
};

// The kinds of call, for counting and fault injection.
enum class CallKind : uint8_t {
  Open,
  Create,
  Read,
  Write,
  Size,
  Commit,
  Close,
  Remove,
  Rename,
  GetReadOnly,
  SetReadOnly,
  ListDirectory,
  Truncate,
  SyncDirectory,
  kCount
};
const char* callKindName(CallKind kind);

// Every call that can fail returns its code, which the caller must use: a
// code dropped by mistake is a failure reported as success.  Where the
// program's rules ignore one (closing a handle whose writes were committed
// before, removing a scratch file on the way out after another failure),
// the caller says so with (void).
class Env {
 public:
  virtual ~Env() = default;

  [[nodiscard]] virtual int open(const std::string& path, Access access, Sharing sharing,
                                 FileHandle* out) = 0;
  // Creates the file or truncates an existing one; opened read-write,
  // exclusively.  A file with the read-only attribute is not truncated: 5;
  // nor is one that another opener holds locked: 5 with the extended error
  // 32.  A symbolic link at the path is replaced by a new regular file; the
  // link's target is left as it was.
  [[nodiscard]] virtual int create(const std::string& path, FileHandle* out) = 0;
  // Reads up to n bytes at offset; *got is the count actually read (short
  // at the end of the file, which is not an error).
  [[nodiscard]] virtual int read(FileHandle h, uint64_t offset, void* buf, size_t n,
                                 size_t* got) = 0;
  // Writes n bytes at offset; *written below n is a short write (a full
  // disk, or a file at the process's size limit), recorded as 39.
  [[nodiscard]] virtual int write(FileHandle h, uint64_t offset, const void* buf, size_t n,
                                  size_t* written) = 0;
  [[nodiscard]] virtual int size(FileHandle h, uint64_t* out) = 0;
  [[nodiscard]] virtual int truncate(FileHandle h, uint64_t length) = 0;
  // A durability barrier: the file's data is on disk when it returns.
  [[nodiscard]] virtual int commit(FileHandle h) = 0;
  [[nodiscard]] virtual int close(FileHandle h) = 0;
  // The file open as h is scratch: it will be removed without ever being
  // committed, so its writes need not reach the disk early.  A hint only,
  // neither counted nor failing.
  virtual void markScratch(FileHandle /*h*/) {}
  // Deletes a file; a directory or a file with the read-only attribute is
  // refused with 5 (access denied), a file that another opener holds locked
  // with 5 and the extended error 32.  A symbolic link is deleted itself,
  // never its target.
  [[nodiscard]] virtual int remove(const std::string& path) = 0;
  // Renames a file; an existing file at the new name is refused with 5.
  // The test for the new name and the rename are one step: no file that
  // appears at the new name meanwhile is replaced.  A file system that can
  // do neither that rename nor a hard link (FUSE mounts, some network
  // shares) gets a plain rename once the new name is found free: the two
  // are then two steps, which is safe where nothing else makes names
  // meanwhile (hvconv holds the run lock of its installation).
  [[nodiscard]] virtual int rename(const std::string& from, const std::string& to) = 0;
  // A durability barrier for a directory: the creates, renames and removes
  // made in it are on disk when it returns.
  [[nodiscard]] virtual int syncDirectory(const std::string& dir) = 0;
  [[nodiscard]] virtual int getReadOnly(const std::string& path, bool* readOnly) = 0;
  // Refused with 5 for a symbolic link: its target's attribute is not
  // changed through it.  A file system that keeps no attribute (chmod
  // refused: 1 for ENOSYS or EOPNOTSUPP, 5 for EPERM) fails it too.
  [[nodiscard]] virtual int setReadOnly(const std::string& path, bool readOnly) = 0;
  // Names of the entries of a directory (without "." and "..").
  [[nodiscard]] virtual int listDirectory(const std::string& dir,
                                          std::vector<std::string>* names) = 0;
  // Watches the directory `dir` for the names made, renamed and removed in
  // it: 0 and the watch's number, the same number for as long as the path
  // names the same directory.  Refused (1) where changes could come unseen:
  // a file system shared over a network or served by a program of its own,
  // a system without watches, no room for another.  The notices are taken
  // with takeNameNotices.
  [[nodiscard]] virtual int watchDirectory(const std::string& /*dir*/, int* watch) {
    *watch = -1;
    return kInvalidFunction;
  }
  // The notices of every watch that came since the last call, in the order
  // the changes were made; nothing is waited for.
  virtual void takeNameNotices(std::vector<NameNotice>* notices) { notices->clear(); }
  // Ends every watch; their notices not yet taken are dropped.
  virtual void endWatches() {}
  virtual bool exists(const std::string& path) = 0;
  // Looks at what answers to the name before anything is moved: whether
  // another program holds the file locked, and whether this program may
  // rename, remove or replace it.  A question like exists: nothing is
  // waited for or changed, and the last system error is left as it was.
  virtual Probe probe(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  virtual std::string currentDirectory() = 0;
  virtual LocalTime localTime() = 0;
  virtual void sleepMillis(int ms) = 0;
};

// A disk or device error on a read or write: an input/output error
// (system error 31, "General failure") or a write to a read-only file system
// (19, "Write to write protected disk").  The older system stopped inside the
// failing call and asked the operator whether to retry; the runtime registers
// that prompt here.  Without a handler, or when it answers kFail, the call
// fails with the error.  A handler that ends the program (Abort) simply does
// not return.
struct DeviceError {
  bool write = false;
  int systemError = 0;
  FileHandle handle = kNoHandle;
};
enum class DeviceErrorAnswer : uint8_t { kRetry, kFail };
using DeviceErrorHandler = std::function<DeviceErrorAnswer(const DeviceError&)>;
// Installs the handler (an empty one removes it); returns the previous one.
DeviceErrorHandler setDeviceErrorHandler(DeviceErrorHandler handler);
// Asks the handler about a failed read or write; kFail when there is none.
DeviceErrorAnswer askDeviceError(const DeviceError& error);
bool isDeviceError(int systemError);

// Told of every name the real Env has made, renamed or removed: `removed`
// is the name that went ("" for a create), `added` the one that came ("" for
// a remove), each as the call was given it.  A call that fails tells
// nothing.  The engine's kept directory listings follow the program's own
// changes by it (datafile/name_cache.h).  Returns the previous hook.
using NameChangeHook = void (*)(const std::string& removed, const std::string& added);
NameChangeHook setNameChangeHook(NameChangeHook hook);
// Tells the hook of a name made, renamed or removed by a call outside the
// Env (a folder made, platform/file_copy.h).
void tellNameChange(const std::string& removed, const std::string& added);

// Makes room for `count` open files at once, raising the process's limit
// when it is lower and may be raised.  0, or 4 (too many open files) when
// the system refuses.
int reserveFileHandles(int count);

// The Env every part of the program uses.  Starts as the real one.
Env& env();
// Replaces the Env (tests); nullptr restores the real one.  Returns the
// previous Env.
Env* setEnv(Env* replacement);
// The real Env over Linux.
Env& posixEnv();

// The system calls beneath the real Env's rename and read-only attribute,
// each answering as the system call does (0, or -1 with errno set).  Tests
// give them refusals some file systems make (no rename that refuses to
// replace, no hard links, no chmod); an empty one is the system's own.
struct FileSystemCalls {
  std::function<int(const char* from, const char* to)> renameNoReplace;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* path, unsigned mode)> chmod;
};
// A real Env whose rename and read-only attribute go through `calls`.
std::unique_ptr<Env> posixEnvWith(FileSystemCalls calls);

// Installs an Env for the lifetime of the object.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& e) : previous_(setEnv(&e)) {}
  ~ScopedEnv() { setEnv(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace hv::platform
