/*
 * Finds the options file, checks its header and lays its contents over the national block. The
 * current directory is searched before the PATH entries, and the first match wins. The letter and
 * collating tables keep their own copies, so they are refreshed from the block after a successful
 * read.
 */
#include "runtime/national/options_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/env.h"
#include "platform/file_names.h"
#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "runtime/national/national_tables.h"
#include "util/coding.h"

namespace hv::runtime {
namespace {

constexpr uint16_t kMagic = 0xA786;

// The file in one directory ("" is the current one), or empty.
std::string findIn(const std::string& dir) {
  platform::Env& e = platform::env();
  const std::string prefix = dir.empty() ? std::string() : dir + "/";
  const std::string exact = prefix + kOptionsFileName;
  // The exact spelling is tried first, which avoids listing the directory; otherwise the first
  // listed name that matches in any case is taken.
  if (e.exists(exact) && !e.isDirectory(exact)) return exact;
  std::vector<std::string> names;
  if (e.listDirectory(dir.empty() ? "." : dir, &names) != 0) return {};
  for (const std::string& name : names) {
    if (!platform::sameNameIgnoringCase(name, kOptionsFileName)) continue;
    const std::string path = prefix + name;
    if (!e.isDirectory(path)) return path;
  }
  return {};
}

}  // namespace

std::string findOptionsFile() {
  std::string found = findIn("");
  if (!found.empty()) return found;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string list = path;
  size_t start = 0;
  // The <= lets a trailing empty entry count: "/bin:" yields "/bin" and then "", which searches
  // the current directory again.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    found = findIn(list.substr(start, end - start));
    if (!found.empty()) return found;
    start = end + 1;
  }
  return {};
}

void applyNationalTables(bool collation) {
  const NationalTables& t = nationalTables();
  letters().set(t.lowerLetters(), t.upperLetters());
  if (collation) collatingTable().load(t.collatingWeights());
}

OptionsFileResult loadOptionsFile(const std::string& path) {
  OptionsFileResult result;
  result.path = path;
  platform::Env& e = platform::env();
  platform::FileHandle h;
  // On a failed open the result carries only the path.
  if (e.open(path, platform::Access::ReadOnly, platform::Sharing::Shared, &h) != 0) return result;
  uint8_t header[4];
  size_t got = 0;
  // Both 16-bit header words must match, and a file shorter than four bytes is rejected by the
  // length test.
  if (e.read(h, 0, header, sizeof header, &got) == 0 && got == sizeof header &&
      decodeU16(header) == kMagic && decodeU16(header + 2) == 0) {
    result.headerValid = true;
    // Read into a copy first: a failed read leaves the tables alone, a short
    // one replaces only the beginning of the block.
    uint8_t block[NationalTables::kSize];
    if (e.read(h, sizeof header, block, sizeof block, &got) == 0) {
      std::copy(block, block + got, nationalTables().data());
      result.bytesRead = got;
      // Weights take effect only with a complete block: a file with 256 bytes after its header
      // changes the block's weights but not the collating table in force. Bytes beyond the block
      // size are not read.
      result.collation = got == NationalTables::kSize;
      applyNationalTables(result.collation);
    }
  }
  (void)e.close(h);
  return result;
}

OptionsFileResult loadOptionsFile() {
  std::string path = findOptionsFile();
  if (path.empty()) return {};
  return loadOptionsFile(path);
}

}  // namespace hv::runtime
