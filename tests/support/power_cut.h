// What a power failure takes away, for the fault-injecting Env of the
// tests: the disk as it would be when the power comes back.
//
// A write is in the system's hands until its file is committed; a create,
// rename or remove is in the system's hands until its directory is synced.
// The record keeps, for every file written since its last commit, what the
// file held at that commit (its durable bytes, read before the first write
// after it), and for every directory the creates, renames and removes since
// its last sync, in order, with the durable bytes of every file removed.
// At the cut, every file with unsynced writes gets its durable bytes back,
// then the unsynced directory changes are undone, the newest first: a file
// created is gone again, a file renamed is back under its old name, a file
// removed is back with its durable bytes.  A torn cut keeps a random part of
// the unsynced writes, in whole 512-byte sectors, as a disk that wrote some
// of its queued sectors before the power went, and the oldest few of the
// unsynced directory changes, as a file system that writes its metadata in
// order had written them.
//
// The record works on paths; the Env reports every call that changes the
// disk, with the path of the handle for writes and commits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hv::platform {

class PowerCutRecord {
 public:
  // Before a write or truncate of the file at `path`.
  void beforeWrite(const std::string& path);
  // After a commit of the file at `path`: its bytes are durable.
  void committed(const std::string& path);
  // Before a create of `path` (which truncates a file that exists), and
  // before a remove: true when a directory change was recorded, which
  // forgetLast takes back when the call then fails.
  bool beforeCreate(const std::string& path);
  bool beforeRemove(const std::string& path);
  void forgetLast() { changes_.pop_back(); }
  // After a successful remove.
  void removed(const std::string& path);
  // After a successful rename.
  void renamed(const std::string& from, const std::string& to);
  // After a sync of directory `dir`: its changes are durable.
  void directorySynced(const std::string& dir);

  // Puts the disk back as the power failure leaves it.  With a seed other
  // than 0, a random part of the unsynced writes (whole sectors) is kept.
  void cut(uint64_t tornSeed);

 private:
  struct Change {
    enum Kind : uint8_t { kCreated, kRenamed, kRemoved } kind;
    std::string path;               // created, removed, or renamed from
    std::string to;                 // renamed to
    std::vector<uint8_t> bytes;     // removed: its durable bytes
    std::vector<std::string> dirs;  // directories still to sync for it
  };

  std::vector<uint8_t> durableBytesOf(const std::string& path) const;

  std::map<std::string, std::vector<uint8_t>> durable_;
  std::vector<Change> changes_;
};

}  // namespace hv::platform
