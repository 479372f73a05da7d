// The table of every disk file the engine has open: data files, key files,
// memo files.  A path can be in the table once only; the table gives the
// context path of fatal reports, lets erase and rename refuse open files, and
// lets the exit routine close whatever is still open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace hv::datafile {

struct FileDeclaration;

enum class OpenFileKind : uint8_t { kData, kKey, kIndex, kMemo, kOther };

struct OpenFileEntry {
  std::string path;  // resolved full path
  FileDeclaration* declaration = nullptr;
  platform::FileHandle handle = platform::kNoHandle;
  OpenFileKind kind = OpenFileKind::kData;
};

class OpenFileTable {
 public:
  // Enters a file; false when the path is already in the table.  Paths are
  // compared as resolved on disk, letter case ignored (names on disk answer
  // to any letter case).
  bool add(const OpenFileEntry& entry);
  void remove(platform::FileHandle handle);
  bool contains(const std::string& path) const;
  const OpenFileEntry* find(platform::FileHandle handle) const;
  const std::vector<OpenFileEntry>& entries() const { return entries_; }

 private:
  std::vector<OpenFileEntry> entries_;
};

OpenFileTable& openFileTable();

// A file CREATE has made and is writing before it is opened (the data
// file's header and descriptors, an empty key file, an empty memo file).
// It is in no table, but should the program stop meanwhile (a disk or
// device error whose report ends the program inside the write), the exit
// routine closes it: the guard keeps its handle listed from the create to
// the close.
class CreatedFileGuard {
 public:
  explicit CreatedFileGuard(platform::FileHandle handle);
  ~CreatedFileGuard();
  CreatedFileGuard(const CreatedFileGuard&) = delete;
  CreatedFileGuard& operator=(const CreatedFileGuard&) = delete;

 private:
  platform::FileHandle handle_;
};
// Takes the handles of files still being created, for the exit routine.
std::vector<platform::FileHandle> takeCreatedHandles();

// True when two resolved paths name the same file for the table.
bool samePath(const std::string& a, const std::string& b);

}  // namespace hv::datafile
