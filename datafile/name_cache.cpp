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
// order.
using Listing = std::map<std::string, std::set<std::string>>;

struct Kept {
  bool on = false;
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

// Only a directory read before is brought up to date: one never read is
// read in full when first asked about.
void forget(const std::string& path) {
  auto dir = kept().directories.find(directoryOf(path));
  if (dir == kept().directories.end()) return;
  auto names = dir->second.find(folded(nameOf(path)));
  if (names == dir->second.end()) return;
  names->second.erase(nameOf(path));
  if (names->second.empty()) dir->second.erase(names);
}
void note(const std::string& path) {
  auto dir = kept().directories.find(directoryOf(path));
  if (dir == kept().directories.end()) return;
  const std::string name = nameOf(path);
  if (!name.empty()) dir->second[folded(name)].insert(name);
}

void nameChanged(const std::string& removed, const std::string& added) {
  if (!removed.empty()) forget(removed);
  if (!added.empty()) note(added);
}

}  // namespace

void keepDirectoryNames(bool on) {
  kept().on = on;
  kept().directories.clear();
  (void)platform::setNameChangeHook(on ? nameChanged : nullptr);
}

int namesLike(const std::string& dir, const std::string& name, bool fresh,
              std::vector<std::string>* found, bool* listed) {
  found->clear();
  *listed = false;
  const std::string key = folded(name);
  if (kept().on && !fresh) {
    auto d = kept().directories.find(dir);
    if (d != kept().directories.end()) {
      auto names = d->second.find(key);
      if (names != d->second.end()) found->assign(names->second.begin(), names->second.end());
      return 0;
    }
  }
  *listed = true;
  std::vector<std::string> all;
  const int rc = platform::env().listDirectory(dir, &all);
  if (rc != 0) {
    if (kept().on) kept().directories.erase(dir);
    return rc;
  }
  auto d = kept().on ? kept().directories.find(dir) : kept().directories.end();
  if (kept().on && d == kept().directories.end()) {
    // A directory read for the first time is kept whole.
    Listing listing;
    for (std::string& n : all) listing[folded(n)].insert(std::move(n));
    auto names = listing.find(key);
    if (names != listing.end()) found->assign(names->second.begin(), names->second.end());
    kept().directories[dir] = std::move(listing);
    return 0;
  }
  // A directory read again: only the name asked about is looked at (and
  // kept as it is now).
  for (std::string& n : all)
    if (platform::sameNameIgnoringCase(n, name)) found->push_back(std::move(n));
  std::sort(found->begin(), found->end());
  if (kept().on) {
    if (found->empty())
      d->second.erase(key);
    else
      d->second[key] = std::set<std::string>(found->begin(), found->end());
  }
  return 0;
}

}  // namespace hv::datafile
