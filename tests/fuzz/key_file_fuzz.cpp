// The fuzzer's bytes as the first key file (KEYS.K01, the surname key, with
// duplicates) of a sound 2.X cemetery file the engine wrote once: the keyed
// walk, with an ADD in the middle of it (the insertion goes into the fuzzed
// tree and the walk must find its place again), GET by key, by position and
// the other keyed SETs, CLOSE, then BUILD, which writes the key files again
// from the records.
#include <utility>

#include "datafile/key_build.h"
#include "fuzz_support.h"

namespace {

using namespace hv;
using datafile::FileDeclaration;

constexpr char kBase[] = "KEYS";
constexpr int kMaxNext = 1024;
constexpr uint32_t kSampleRecords = 40;

// Copied for every input: a copy starts closed, with no sequence of its own.
const FileDeclaration& cemetery() {
  static const FileDeclaration d = fuzz::declared(layouts::makeFileDeclarations().CMO, "KEYS.DAT");
  return d;
}

fuzz::FileSet& sample() {
  static fuzz::FileSet s;
  return s;
}

void walk(fuzz::Statements& s, FileDeclaration& d, int steps) {
  for (int i = 0; i < steps && s.next(d) == 0; ++i) {}
}

void exercise(FileDeclaration& d) {
  fuzz::Statements s;
  if (s.open(d) != 0) return;
  s.take([&] { return datafile::trySetKeySequence(d, 0); });
  walk(s, d, 3);
  // A new record inserted while the walk stands in the tree.
  fuzz::fillSampleRecord(d, kSampleRecords + 1);
  s.add(d);
  walk(s, d, kMaxNext);

  for (uint32_t i : {1u, 7u, kSampleRecords}) {
    fuzz::fillSampleRecord(d, i);
    s.getByKey(d, 0);
  }
  const uint32_t entries = datafile::openFileOf(d).keys[0].file.header.entryCount;
  for (int64_t n : {int64_t{1}, int64_t{entries / 2}, int64_t{entries}}) s.getByPosition(d, 0, n);
  s.take([&] { return datafile::trySetKeySequenceFrom(d, 0, entries / 2); });
  walk(s, d, 8);
  fuzz::fillSampleRecord(d, 5);
  s.take([&] { return datafile::trySetKeySequenceAtValue(d, 0); });
  walk(s, d, 8);
  s.take([&] { return datafile::trySetSequenceAtKey(d, 0); });
  walk(s, d, 8);
  s.close(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  FileDeclaration d = cemetery();
  fuzz::writeSampleFile(d, kSampleRecords);
  sample() = fuzz::FileSet::read(kBase, d);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileDeclaration d = cemetery();
  sample().write(kBase, {".K01"});
  fuzz::writeBytes("KEYS.K01", data, size);

  exercise(d);
  fuzz::resetEngine({&d});
  // BUILD writes the key files again from the records.
  fuzz::Statements s;
  if (s.take([&] {
        int rc = 0;
        return datafile::tryBuildKeys(d, &rc);
      }))
    s.close(d);
  fuzz::resetEngine({&d});
  return 0;
}
