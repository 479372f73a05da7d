// A data file made from the fuzzer's first bytes, then a sequence of ADDs
// whose records come from the rest.
//
// Input layout:
//   byte 0        the declaration: new cemetery (eight keys), new location,
//                 new remarks-name or profile file
//   bytes 1-20    header counters: record count, deleted count, last
//                 record, first record, deleted head (u32 each)
//   byte 21       the number of slots that follow the descriptors
//   5 per slot    its prefix: status, link; its data is sample record data
//   then the ADDs, each a control byte c and what it names:
//     c & 0x80    the record data follows, raw, record data length bytes
//                 (zeros where the input ends); else one byte: the sample
//                 record it is (names repeat, so keys get runs of equal
//                 values and unique keys refuse some)
//     c & 0x7F    the memo text length in units of six characters
// The file's key files start empty (as CREATE makes them), so after the
// ADDs every key must hold exactly the records added, in key order, and
// each record must read back as it was added: anything else is a fault and
// ends the run.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "datafile/file_format.h"
#include "datafile/key_value.h"
#include "fuzz_support.h"

namespace {

using namespace hv;
using datafile::FileDeclaration;

constexpr char kBase[] = "ADDS";
constexpr size_t kMaxSlots = 255;

struct Layout {
  FileDeclaration declaration;
  fuzz::FileSet empty;  // header, descriptors, empty key files and memo
};

std::vector<Layout>& knownLayouts() {
  static std::vector<Layout> l;
  return l;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

[[noreturn]] void fault(const char* what, uint32_t record, int key) {
  std::fprintf(stderr, "add sequence: %s (record %u, key %d)\n", what, record, key);
  std::abort();
}

struct Added {
  uint32_t record;
  datafile::RecordBuffer buffer;
  std::string memo;
};

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void checkKeys(fuzz::Statements& s, FileDeclaration& d, const std::vector<Added>& added) {
  for (size_t k = 0; k < d.keys.size(); ++k) {
    if (d.keys[k].isIndex()) continue;
    std::multiset<uint32_t> expected;
    for (const Added& a : added) {
      const datafile::KeyValue v =
          datafile::makeKeyValue(d.keys[k], d.keys[k].flags, a.buffer, d.fields);
      if ((d.keys[k].flags & datafile::KEY_BLANKS) == 0 &&
          datafile::isBlankKey(d.keys[k], v, d.fields))
        continue;
      expected.insert(a.record);
    }
    std::multiset<uint32_t> walked;
    datafile::KeyValue previous;
    uint32_t previousRecord = 0;
    s.take([&] { return datafile::trySetKeySequence(d, static_cast<int>(k)); });
    while (walked.size() <= expected.size() && s.next(d) == 0) {
      const uint32_t n = datafile::openFileOf(d).currentRecord;
      const datafile::KeyValue v =
          datafile::makeKeyValue(d.keys[k], d.keys[k].flags, d.buffer, d.fields);
      if (!walked.empty()) {
        const int c = datafile::compareKeyValues(previous.data(), v.data(), v.size());
        if (c > 0 || (c == 0 && previousRecord >= n))
          fault("keyed walk out of key order", n, int(k));
      }
      previous = v;
      previousRecord = n;
      walked.insert(n);
    }
    if (s.refused()) return;
    if (walked != expected) fault("keyed walk does not give the records added", 0, int(k));
    if (datafile::openFileOf(d).keys[k].file.header.entryCount != expected.size())
      fault("key entry count is not the records added", 0, int(k));
  }
}

// The ADDs; false when the file was not opened or the engine refused an
// ADD.
bool addAll(fuzz::Statements& s, FileDeclaration& d, Input& in, std::vector<Added>* added) {
  if (s.open(d) != 0) return false;
  while (!in.done() && !s.refused()) {
    const uint8_t c = in.byte();
    if (c & 0x80) {
      layouts::initialiseBuffers(d);
      for (uint8_t& b : d.buffer) b = in.byte();
    } else {
      fuzz::fillSampleRecord(d, in.byte());
    }
    if (d.hasMemo()) {
      d.memo.assign(d.memoLength, ' ');
      const size_t length = std::min<size_t>(size_t{c & 0x7Fu} * 6, d.memoLength);
      for (size_t k = 0; k < length; ++k) d.memo[k] = static_cast<char>('A' + (k * 7 + c) % 26);
    }
    Added a{0, d.buffer, d.memo};
    if (s.add(d) != 0) continue;
    a.record = datafile::openFileOf(d).currentRecord;
    added->push_back(std::move(a));
  }
  return !s.refused();
}

// Reads back what was added, by number and by every key.
void checkAll(fuzz::Statements& s, FileDeclaration& d, const std::vector<Added>& added) {
  const datafile::FileHeader& h = datafile::openFileOf(d).header;
  // A file whose counters say it holds nothing, or more deleted records than
  // records, gives nothing to GET, by its own rule.
  if (h.liveRecords() != 0 && h.deletedCount <= h.recordCount) {
    for (const Added& a : added) {
      if (s.getByNumber(d, a.record) != 0 || d.buffer != a.buffer)
        fault("record does not read back as added", a.record, -1);
      if (d.hasMemo() && trimmed(d.memo) != trimmed(a.memo))
        fault("memo does not read back as added", a.record, -1);
    }
  }
  checkKeys(s, d, added);
  s.close(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  layouts::FileDeclarations f = layouts::makeFileDeclarations();
  for (FileDeclaration* d : {&f.CMT, &f.CLC, &f.RMX, &f.PRO}) {
    Layout l{fuzz::declared(*d, "ADDS.DAT"), {}};
    FileDeclaration c = l.declaration;
    fuzz::writeSampleFile(c, 0);
    l.empty = fuzz::FileSet::read(kBase, c);
    knownLayouts().push_back(std::move(l));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const Layout& layout = knownLayouts()[in.byte() % knownLayouts().size()];
  FileDeclaration d = layout.declaration;

  // The data file: the header with the input's counters, then its slots.
  fuzz::Bytes file = *layout.empty.find(".DAT");
  datafile::FileHeader h;
  datafile::decodeFileHeader(file.data(), file.size(), &h);
  h.recordCount = in.u32();
  h.deletedCount = in.u32();
  h.lastRecord = in.u32();
  h.firstRecord = in.u32();
  h.deletedHead = in.u32();
  datafile::encodeFileHeader(h, file.data());
  file.resize(h.dataOffset, 0);
  const size_t slots = std::min<size_t>(in.byte(), kMaxSlots);
  for (size_t s = 0; s < slots; ++s) {
    uint8_t prefix[datafile::kRecordPrefixSize];
    for (uint8_t& b : prefix) b = in.byte();
    file.insert(file.end(), prefix, prefix + sizeof prefix);
    fuzz::fillSampleRecord(d, static_cast<uint32_t>(s + 1));
    file.insert(file.end(), d.buffer.begin(), d.buffer.end());
  }
  layout.empty.write(kBase, {".DAT"});
  fuzz::writeBytes("ADDS.DAT", file);

  // A failure during the ADDs is the engine refusing the input's header or
  // slots; once they are all written, everything read is the engine's own
  // writing, so a failure then is a fault.
  std::vector<Added> added;
  fuzz::Statements s;
  if (addAll(s, d, in, &added)) {
    checkAll(s, d, added);
    if (s.refused()) {
      std::fprintf(stderr, "%s\n", runtime::failureText(s.failure(), "  ").c_str());
      fault("failure while reading back what was added", 0, -1);
    }
  }
  fuzz::resetEngine({&d});
  return 0;
}
