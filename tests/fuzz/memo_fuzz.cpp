// The fuzzer's bytes as the memo file (MEMO.MEM) of a sound location file
// the engine wrote once (memos of up to 700 characters, up to three blocks
// each): OPEN, a NEXT loop that reads every record's memo, GET by number,
// then ADDs with memo texts, which take blocks from the free chain the
// fuzzed header names before they take new ones at the end.  Every memo
// added must read back as it was written, right after its ADD and after the
// later ADDs: a free chain that comes back to a block an earlier ADD took is
// a damaged chain, which fails with 60 rather than write over that memo.
// Anything else is a fault and ends the run.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace hv;
using datafile::FileDeclaration;

constexpr char kBase[] = "MEMO";
constexpr int kMaxNext = 512;
constexpr uint32_t kSampleRecords = 30;

// Copied for every input: a copy starts closed, with no sequence of its own.
const FileDeclaration& location() {
  static const FileDeclaration d = fuzz::declared(layouts::makeFileDeclarations().CLX, "MEMO.DAT");
  return d;
}

fuzz::FileSet& sample() {
  static fuzz::FileSet s;
  return s;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

[[noreturn]] void fault(uint32_t n) {
  std::fprintf(stderr, "memo of record %u does not read back as written\n", n);
  std::abort();
}

struct Added {
  uint32_t record;
  std::string memo;
};

// Adds a record with a memo text of `length` characters and reads it back.
// A failure (the engine refusing the memo file) ends the input; a memo that
// reads back otherwise than written is a fault.
void addAndReadBack(fuzz::Statements& s, FileDeclaration& d, uint32_t i, size_t length,
                    std::vector<Added>* added) {
  fuzz::fillSampleRecord(d, i);
  d.memo.assign(d.memoLength, ' ');
  for (size_t k = 0; k < length && k < d.memo.size(); ++k)
    d.memo[k] = static_cast<char>('a' + (i * 3 + k) % 26);
  const std::string written = trimmed(d.memo);
  if (s.add(d) != 0) return;
  const uint32_t n = datafile::openFileOf(d).currentRecord;
  d.memo.assign(d.memoLength, '#');
  const int got = s.getByNumber(d, n);
  if (s.refused()) return;
  if (got != 0 || trimmed(d.memo) != written) fault(n);
  added->push_back({n, written});
}

void exercise(FileDeclaration& d) {
  fuzz::Statements s;
  if (s.open(d) != 0) return;
  s.take([&] { return datafile::trySetSequence(d); });
  for (int i = 0; i < kMaxNext && s.next(d) == 0; ++i) {}
  for (int64_t n : {1, 2, 17, static_cast<int>(kSampleRecords)}) s.getByNumber(d, n);
  std::vector<Added> added;
  addAndReadBack(s, d, kSampleRecords + 1, 600, &added);
  addAndReadBack(s, d, kSampleRecords + 2, 10, &added);
  addAndReadBack(s, d, kSampleRecords + 3, 300, &added);
  for (const Added& a : added) {
    d.memo.assign(d.memoLength, '#');
    const int got = s.getByNumber(d, a.record);
    if (s.refused()) return;
    if (got != 0 || trimmed(d.memo) != a.memo) fault(a.record);
  }
  s.close(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  FileDeclaration d = location();
  fuzz::writeSampleFile(d, kSampleRecords);
  sample() = fuzz::FileSet::read(kBase, d);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileDeclaration d = location();
  sample().write(kBase, {".MEM"});
  fuzz::writeBytes("MEMO.MEM", data, size);
  exercise(d);
  fuzz::resetEngine({&d});
  return 0;
}
