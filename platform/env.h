// The one interface through which the program reaches the operating system's
// files, clock and pauses.
//
// Every call returns the system error number of the older system's numbering
// (0 on success; see system_error.h) and records it as the last system error,
// which the fatal error report shows.  Tests replace the Env with one that
// fails or stops at a chosen call (fault_env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hv::platform {

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// How a file is opened.  Exclusive: this program reads and writes, other
// programs may read but not write (an advisory write lock is taken, so a
// second writer is refused with a sharing conflict).  Shared: others may do
// anything.  ReadOnly is the reduced form that OPEN falls back to.
enum class Access : uint8_t { ReadWrite, ReadOnly };
enum class Sharing : uint8_t { Exclusive, Shared };

struct LocalTime {
  int year = 1980;   // full year, e.g. 2026
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;
  int second = 0;
  int hundredth = 0; // 0..99
};

// The kinds of call, for counting and fault injection.
enum class CallKind : uint8_t {
  Open, Create, Read, Write, Size, Commit, Close, Remove, Rename,
  GetReadOnly, SetReadOnly, ListDirectory, Truncate, kCount
};
const char* callKindName(CallKind kind);

class Env {
 public:
  virtual ~Env() = default;

  virtual int open(const std::string& path, Access access, Sharing sharing,
                   FileHandle* out) = 0;
  // Creates the file or truncates an existing one; opened read-write,
  // exclusively.
  virtual int create(const std::string& path, FileHandle* out) = 0;
  // Reads up to n bytes at offset; *got is the count actually read (short
  // at the end of the file, which is not an error).
  virtual int read(FileHandle h, uint64_t offset, void* buf, size_t n,
                   size_t* got) = 0;
  // Writes n bytes at offset; *written below n is a short write (disk full).
  virtual int write(FileHandle h, uint64_t offset, const void* buf, size_t n,
                    size_t* written) = 0;
  virtual int size(FileHandle h, uint64_t* out) = 0;
  virtual int truncate(FileHandle h, uint64_t length) = 0;
  // A durability barrier: the file's data is on disk when it returns.
  virtual int commit(FileHandle h) = 0;
  virtual int close(FileHandle h) = 0;
  virtual int remove(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int getReadOnly(const std::string& path, bool* readOnly) = 0;
  virtual int setReadOnly(const std::string& path, bool readOnly) = 0;
  // Names of the entries of a directory (without "." and "..").
  virtual int listDirectory(const std::string& dir,
                            std::vector<std::string>* names) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  virtual std::string currentDirectory() = 0;
  virtual LocalTime localTime() = 0;
  virtual void sleepMillis(int ms) = 0;
};

// The Env every part of the program uses.  Starts as the real one.
Env& env();
// Replaces the Env (tests); nullptr restores the real one.  Returns the
// previous Env.
Env* setEnv(Env* replacement);
// The real Env over Linux.
Env& posixEnv();

}  // namespace hv::platform
