#include "datafile/open_file_table.h"

#include <algorithm>


namespace hv::datafile {

bool samePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool OpenFileTable::add(const OpenFileEntry& entry) {
  if (contains(entry.path)) return false;
  entries_.push_back(entry);
  return true;
}

void OpenFileTable::remove(platform::FileHandle handle) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const OpenFileEntry& e) {
                                  return e.handle == handle;
                                }),
                 entries_.end());
}

bool OpenFileTable::contains(const std::string& path) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const OpenFileEntry& e) { return samePath(e.path, path); });
}

const OpenFileEntry* OpenFileTable::find(platform::FileHandle handle) const {
  for (const auto& e : entries_)
    if (e.handle == handle) return &e;
  return nullptr;
}

OpenFileTable& openFileTable() {
  static OpenFileTable table;
  return table;
}

}  // namespace hv::datafile
