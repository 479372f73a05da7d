/*
 * Rebuilds the disk as a power failure would leave it, from two stores: the durable bytes of files
 * with unsynced writes, and the ordered list of unsynced directory changes. Commits empty the
 * first and directory syncs the second, so what remains at the cut is what gets lost. Both are
 * keyed by absolute path, so each path passes through absolute before it is stored or looked up.
 */
#include "tests/support/power_cut.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace hv::platform {
namespace {

constexpr size_t kSector = 512;

// Works on the text alone: links and ".." are not resolved, so a file must be spelled the same way
// in each call. A relative path follows the current directory at the time of the call.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string directoryOf(const std::string& path) {
  const std::string full = absolute(path);
  const size_t slash = full.find_last_of('/');
  return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// Must give the same spelling as directoryOf, or a sync would match no change: "/tmp/x/./" becomes
// "/tmp/x".
std::string normalDirectory(const std::string& dir) {
  std::string d = absolute(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.size() > 2 && d.compare(d.size() - 2, 2, "/.") == 0) d.resize(d.size() - 2);
  return d;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as empty.
std::vector<uint8_t> readAll(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  uint8_t buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  ::close(fd);
  return out;
}

// Truncating drops any tail longer than the bytes, and creating brings a removed file back.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

std::vector<uint8_t> PowerCutRecord::durableBytesOf(const std::string& path) const {
  auto it = durable_.find(path);
  // With no entry the file has no recorded unsynced writes, so what is on disk is durable.
  return it != durable_.end() ? it->second : readAll(path);
}

void PowerCutRecord::beforeWrite(const std::string& path) {
  const std::string p = absolute(path);
  // Only the first write since a commit saves the bytes; a later one would save unsynced data as
  // durable.
  if (durable_.count(p) == 0) durable_[p] = readAll(p);
}

void PowerCutRecord::committed(const std::string& path) { durable_.erase(absolute(path)); }

bool PowerCutRecord::beforeCreate(const std::string& path) {
  const std::string p = absolute(path);
  if (exists(p)) {
    beforeWrite(p);
    return false;
  }
  changes_.push_back({Change::kCreated, p, "", {}, {directoryOf(p)}});
  // Nothing is committed yet, so even if the directory is synced, a plain cut leaves this file
  // empty.
  durable_[p] = {};
  return true;
}

bool PowerCutRecord::beforeRemove(const std::string& path) {
  const std::string p = absolute(path);
  if (!exists(p)) return false;
  changes_.push_back({Change::kRemoved, p, "", durableBytesOf(p), {directoryOf(p)}});
  return true;
}

void PowerCutRecord::removed(const std::string& path) { durable_.erase(absolute(path)); }

void PowerCutRecord::renamed(const std::string& from, const std::string& to) {
  const std::string f = absolute(from), t = absolute(to);
  std::vector<std::string> dirs{directoryOf(f)};
  // A move from /a to /b stays undoable until both directories are synced.
  if (directoryOf(t) != dirs[0]) dirs.push_back(directoryOf(t));
  changes_.push_back({Change::kRenamed, f, t, {}, dirs});
  auto it = durable_.find(f);
  if (it != durable_.end()) {
    // The durable bytes follow the file, as later writes and commits come under its new name.
    durable_[t] = std::move(it->second);
    durable_.erase(f);
  }
}

void PowerCutRecord::directorySynced(const std::string& dir) {
  const std::string d = normalDirectory(dir);
  for (Change& c : changes_)
    c.dirs.erase(std::remove(c.dirs.begin(), c.dirs.end(), d), c.dirs.end());
  // The remaining changes keep their order, which cut relies on.
  changes_.erase(std::remove_if(changes_.begin(), changes_.end(),
                                [](const Change& c) { return c.dirs.empty(); }),
                 changes_.end());
}

void PowerCutRecord::cut(uint64_t tornSeed) {
  std::mt19937_64 random(tornSeed);
  // File bytes come before directory changes because the entries use the current names; after
  // undoing a rename, the file would no longer be found here.
  for (const auto& [path, durable] : durable_) {
    if (!exists(path)) continue;
    std::vector<uint8_t> bytes = durable;
    if (tornSeed != 0) {
      const std::vector<uint8_t> now = readAll(path);
      for (size_t at = 0; at < now.size(); at += kSector) {
        if (random() % 2 == 0) continue;
        const size_t end = std::min(now.size(), at + kSector);
        // Lost sectors before a kept one become zeros. With 100 durable bytes, 1300 now and only
        // the last sector kept, bytes 100 to 1023 are zero and 1024 to 1299 are new.
        if (bytes.size() < end) bytes.resize(end, 0);
        std::copy(now.begin() + static_cast<std::ptrdiff_t>(at),
                  now.begin() + static_cast<std::ptrdiff_t>(end),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    writeAll(path, bytes);
  }
  // A torn cut also keeps the oldest of the unsynced directory changes, as
  // a file system that writes its metadata in order had written some of
  // them; the others are undone.
  const size_t kept = tornSeed != 0 ? static_cast<size_t>(random() % (changes_.size() + 1)) : 0;
  // Newest first, since a file created as a and renamed to b must be a again before it can be
  // unlinked. With 5 changes and 2 kept, the fifth, fourth and third are undone.
  for (auto c = changes_.rbegin(); c != changes_.rend() - static_cast<std::ptrdiff_t>(kept); ++c) {
    switch (c->kind) {
      case Change::kCreated: ::unlink(c->path.c_str()); break;
      case Change::kRenamed: ::rename(c->to.c_str(), c->path.c_str()); break;
      case Change::kRemoved: writeAll(c->path, c->bytes); break;
    }
  }
  durable_.clear();
  changes_.clear();
}

}  // namespace hv::platform
