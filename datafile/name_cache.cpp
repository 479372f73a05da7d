#include "datafile/name_cache.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/env.h"
#include "platform/file_names.h"

namespace hv::datafile {
namespace {

// The key names are kept under: letters a to z as capitals, which is the
// letter case that name matching disregards.
std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// A directory's names, by their folded key; the names of one key in sorted
// order.  `watch` is the number of the directory's watch, -1 when it is
// not watched.
struct Listing {
  std::map<std::string, std::set<std::string>> names;
  int watch = -1;
};

struct Kept {
  bool on = false;
  // The Env the listings were read through, compared only: a view the
  // program set for a while (a check's) may be gone since.
  const platform::Env* env = nullptr;
  std::map<std::string, Listing> directories;
};

Kept& kept() {
  static Kept k;
  return k;
}

// The directory a path's name is in and the name, as the lookups split
// them ("." for a name without a directory).
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void forgetName(Listing& listing, const std::string& name) {
  auto names = listing.names.find(folded(name));
  if (names == listing.names.end()) return;
  names->second.erase(name);
  if (names->second.empty()) listing.names.erase(names);
}
void noteName(Listing& listing, const std::string& name) {
  if (!name.empty()) listing.names[folded(name)].insert(name);
}

// Only a directory read before is brought up to date: one never read is
// read in full when first asked about.
void forget(const std::string& path) {
  auto dir = kept().directories.find(directoryOf(path));
  if (dir != kept().directories.end()) forgetName(dir->second, nameOf(path));
}
void note(const std::string& path) {
  auto dir = kept().directories.find(directoryOf(path));
  if (dir != kept().directories.end()) noteName(dir->second, nameOf(path));
}

void nameChanged(const std::string& removed, const std::string& added) {
  if (!removed.empty()) forget(removed);
  if (!added.empty()) note(added);
}

// Drops every kept listing and ends the watches of the Env in use.
void dropAll() {
  platform::env().endWatches();
  kept().env = &platform::env();
  kept().directories.clear();
}

// Brings the kept listings up to date with the notices of their watches:
// each change in the order it was made, so that whatever the listing
// already held of it, a name ends as its last change left it.  A directory
// whose watch ended is read again when next asked about; lost notices drop
// every listing.
void takeNotices() {
  Kept& k = kept();
  // Listings read through another Env are not this one's to trust.
  if (k.env != &platform::env()) dropAll();
  std::vector<platform::NameNotice> notices;
  platform::env().takeNameNotices(&notices);
  for (const platform::NameNotice& n : notices) {
    if (n.kind == platform::NameNotice::Kind::kLost) {
      k.directories.clear();
      continue;
    }
    for (auto it = k.directories.begin(); it != k.directories.end();) {
      Listing& listing = it->second;
      if (listing.watch < 0 || listing.watch != n.watch) {
        ++it;
        continue;
      }
      if (n.kind == platform::NameNotice::Kind::kEnded) {
        it = k.directories.erase(it);
        continue;
      }
      if (n.kind == platform::NameNotice::Kind::kAdded)
        noteName(listing, n.name);
      else
        forgetName(listing, n.name);
      ++it;
    }
  }
}

// True when the watched listing of `dir` still answers for what the path
// names now: the watch of the directory there is the one the listing was
// read under (another directory may have been moved to the path).
bool stillTheDirectory(const std::string& dir, const Listing& listing) {
  int watch = -1;
  return listing.watch >= 0 && platform::env().watchDirectory(dir, &watch) == 0 &&
         watch == listing.watch;
}

}  // namespace

void keepDirectoryNames(bool on) {
  dropAll();
  kept().on = on;
  (void)platform::setNameChangeHook(on ? nameChanged : nullptr);
}

int namesLike(const std::string& dir, const std::string& name, Look look,
              std::vector<std::string>* found, bool* listed) {
  found->clear();
  *listed = false;
  Kept& k = kept();
  const std::string key = folded(name);
  if (k.on) takeNotices();
  auto d = k.on ? k.directories.find(dir) : k.directories.end();
  if (d != k.directories.end() && look != Look::kNew) {
    const Listing& listing = d->second;
    auto names = listing.names.find(key);
    const bool hit = names != listing.names.end();
    bool answers = false;
    if (hit && listing.watch >= 0)
      answers = true;  // the name is looked at on disk by the caller
    else if (hit && look == Look::kKept)
      answers = true;
    else if (listing.watch >= 0)
      answers = stillTheDirectory(dir, listing);
    if (answers) {
      if (hit) found->assign(names->second.begin(), names->second.end());
      return 0;
    }
  }
  *listed = true;
  // The watch comes before the listing: a change made while the directory
  // is read is in the listing, in the notices, or in both.
  int watch = -1;
  if (k.on && platform::env().watchDirectory(dir, &watch) != 0) watch = -1;
  std::vector<std::string> all;
  const int rc = platform::env().listDirectory(dir, &all);
  if (rc != 0) {
    if (k.on) k.directories.erase(dir);
    return rc;
  }
  if (k.on && (d == k.directories.end() || watch >= 0)) {
    // A directory read for the first time, or one that is watched, is kept
    // whole.
    Listing listing;
    listing.watch = watch;
    for (std::string& n : all) listing.names[folded(n)].insert(std::move(n));
    auto names = listing.names.find(key);
    if (names != listing.names.end()) found->assign(names->second.begin(), names->second.end());
    k.directories[dir] = std::move(listing);
    return 0;
  }
  // A directory that cannot be watched read again: only the name asked
  // about is looked at (and kept as it is now).
  for (std::string& n : all)
    if (platform::sameNameIgnoringCase(n, name)) found->push_back(std::move(n));
  std::sort(found->begin(), found->end());
  if (k.on) {
    if (found->empty())
      d->second.names.erase(key);
    else
      d->second.names[key] = std::set<std::string>(found->begin(), found->end());
  }
  return 0;
}

}  // namespace hv::datafile
