// Key building versus insertion: builds the keys of a data file with BUILD,
// then inserts the same entries one by one with ADDKEY into fresh key files
// of the same declarations, and prints both times and their ratio.
//
//   key_build_bench [records]     (default 100000)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/key_build.h"
#include "datafile/key_file.h"
#include "datafile/key_tree.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "util/coding.h"

using namespace hv;
using namespace hv::datafile;

namespace {


double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

FileDeclaration benchDeclaration() {
  FileDeclaration d;
  d.diskNameConstant = "BENCH";
  d.attributes = 0x00A0;
  d.recordName = "RECORD";
  d.prefix = "BEN";
  d.recordDataLength = 34;
  FieldDeclaration num;
  num.name = "NUM";
  num.type = FieldType::kLong;
  num.offset = 0;
  num.length = 4;
  FieldDeclaration name;
  name.name = "NAME";
  name.type = FieldType::kString;
  name.offset = 4;
  name.length = 30;
  d.fields = {num, name};
  KeyDeclaration numKey;
  numKey.name = "NUM_KEY";
  numKey.flags = 0x50;
  numKey.length = 4;
  numKey.components = {{FieldType::kLong, 1, 0, 4}};
  KeyDeclaration nameKey;
  nameKey.name = "NAME_KEY";
  nameKey.flags = 0x70;
  nameKey.length = 34;
  nameKey.components = {{FieldType::kString, 2, 4, 30}, {FieldType::kLong, 1, 0, 4}};
  d.keys = {numKey, nameKey};
  d.buffer.assign(d.recordDataLength, ' ');
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 100000;
  char tmpl[] = "/tmp/HVBENCHXXXXXX";
  std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return 1;

  // The data file, filled with APPEND (no key maintenance).
  FileDeclaration d = benchDeclaration();
  int returned = 0;
  if (tryCreateDataFile(d, &returned) || returned != 0) return 1;
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> buffers;
  for (uint32_t r = 0; r < records; ++r) {
    uint32_t num = rng() % 1000000;
    encodeU32(d.buffer.data(), num);
    char name[31];
    std::snprintf(name, sizeof name, "NAME%08u%-18s", static_cast<unsigned>(rng() % 100000000), "");
    std::memcpy(d.buffer.data() + 4, name, 30);
    if (tryAppendRecord(d, &returned)) return 1;
    buffers.push_back(d.buffer);
  }
  if (tryCloseDataFile(d, &returned)) return 1;

  auto start = std::chrono::steady_clock::now();
  int rc = 0;
  if (tryBuildKeys(d, &rc)) return 1;
  double build = seconds(start);
  if (tryCloseDataFile(d, &returned)) return 1;

  // The same entries inserted one at a time, in record order, into key files
  // of the same declarations, as ADD would insert them.
  KeyFileContext ctx;
  ctx.dataPath = dir + "/INSERT.DAT";
  ctx.declaration = &d;
  ctx.flushEveryWrite = true;
  std::vector<KeyFile> keys(d.keys.size());
  for (size_t k = 0; k < d.keys.size(); ++k) {
    createKeyFile(ctx.dataPath, static_cast<unsigned>(k + 1), d.keys[k], d.fields);
    int opened = 0;
    if (tryOpenKeyFile(keys[k], ctx, d.keys[k], static_cast<unsigned>(k + 1), KeyStatement::kOpen,
                       &opened))
      return 1;
  }
  start = std::chrono::steady_clock::now();
  for (uint32_t r = 0; r < records; ++r)
    for (KeyFile& key : keys) {
      bool duplicate = false;
      if ((key.declaredFlags & KEY_DUPLICATES) == 0 &&
          tryCheckDuplicate(key, makeKeyValue(key.layout, key.declaredFlags, buffers[r]),
                            &duplicate))
        return 1;
      int added = 0;
      if (tryAddKey(key, r + 1, buffers[r], nullptr, &added)) return 1;
    }
  for (KeyFile& key : keys)
    if (tryCloseKeyFile(key)) return 1;
  double insert = seconds(start);

  std::printf("records %u, %zu keys (BUILD returned %d)\n", records, d.keys.size(), rc);
  std::printf("BUILD          %8.3f s\n", build);
  std::printf("ADDKEY inserts %8.3f s\n", insert);
  std::printf("insert / build %8.2f\n", build > 0 ? insert / build : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
