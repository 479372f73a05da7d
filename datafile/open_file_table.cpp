/*
 * Keeps two separate process-wide lists: the open-file table, searched by path on add and by
 * handle on find and remove, and the bare handles held by CreatedFileGuard objects. Each list is a
 * function-local static, built on first use. Nothing here opens or closes a file.
 */
#include "datafile/open_file_table.h"

#include <algorithm>

#include "platform/file_names.h"
#include "runtime/base/error.h"
#include "runtime/base/memory_failure.h"

namespace hv::datafile {

bool samePath(const std::string& a, const std::string& b) {
  return platform::sameNameIgnoringCase(a, b);
}

bool OpenFileTable::add(const OpenFileEntry& entry) {
  if (contains(entry.path)) return false;
  // No memory for the entry is error 8, not the runtime's 68.
  const runtime::AllocationReport report("OPEN FILE TABLE", runtime::kInsufficientMemory);
  entries_.push_back(entry);
  return true;
}

void OpenFileTable::remove(platform::FileHandle handle) {
  // A handle that is not in the table leaves it unchanged.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const OpenFileEntry& e) { return e.handle == handle; }),
                 entries_.end());
}

bool OpenFileTable::contains(const std::string& path) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const OpenFileEntry& e) { return samePath(e.path, path); });
}

// The result points into the vector, so a later add or remove can leave it dangling.
const OpenFileEntry* OpenFileTable::find(platform::FileHandle handle) const {
  for (const auto& e : entries_)
    if (e.handle == handle) return &e;
  return nullptr;
}

OpenFileTable& openFileTable() {
  static OpenFileTable table;
  return table;
}

namespace {
std::vector<platform::FileHandle>& createdHandles() {
  static std::vector<platform::FileHandle> handles;
  return handles;
}
}  // namespace

CreatedFileGuard::CreatedFileGuard(platform::FileHandle handle) : handle_(handle) {
  createdHandles().push_back(handle);
}

CreatedFileGuard::~CreatedFileGuard() {
  auto& handles = createdHandles();
  handles.erase(std::remove(handles.begin(), handles.end(), handle_), handles.end());
}

std::vector<platform::FileHandle> takeCreatedHandles() {
  std::vector<platform::FileHandle> handles;
  // The swap empties the shared list, so a second call returns nothing, and a guard destroyed
  // afterwards finds no handle to erase.
  handles.swap(createdHandles());
  return handles;
}

}  // namespace hv::datafile
