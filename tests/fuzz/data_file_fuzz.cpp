// The fuzzer's bytes as a data file, FUZZ.DAT, read three ways:
//   - with the program declaration whose record length and key count the
//     header names (the 2.X cemetery declaration when none does), its key
//     files and memo file those of a sample file of that declaration: OPEN,
//     a physical SET and NEXT loop, GET by number and by key, CLOSE;
//   - the slot survey and its contradictions, as the conversion's checks
//     read every old file;
//   - with the layout its own header and descriptors describe, as
//     `hvdat list` reads it.
#include <cstdio>
#include <map>

#include "datafile/file_format.h"
#include "datafile/slot_survey.h"
#include "fuzz_support.h"
#include "tools/file_listing.h"

namespace {

using namespace hv;
using datafile::FileDeclaration;

constexpr char kBase[] = "FUZZ";
constexpr int kMaxNext = 512;

std::vector<FileDeclaration>& knownLayouts() {
  static std::vector<FileDeclaration> d = fuzz::programDeclarations("FUZZ.DAT");
  return d;
}

// The key and memo files of a sample file of each program declaration.
std::vector<fuzz::FileSet>& companions() {
  static std::vector<fuzz::FileSet> sets;
  return sets;
}

std::FILE* devNull() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The declaration that matches the header's record length and key count.
size_t layoutFor(const uint8_t* data, size_t size) {
  datafile::FileHeader h;
  if (datafile::decodeFileHeader(data, size, &h)) {
    for (size_t i = 0; i < knownLayouts().size(); ++i)
      if (knownLayouts()[i].recordLength() == h.recordLength &&
          knownLayouts()[i].keys.size() == h.keyCount &&
          knownLayouts()[i].hasMemo() == ((h.attributes & datafile::kAttrMemo) != 0))
        return i;
  }
  return 2;  // CMO
}

void readWithDeclaration(FileDeclaration& d) {
  fuzz::Statements s;
  const int rc = s.open(d);
  if (rc != 0 && rc != runtime::kFileOpenedReadOnly) return;
  const datafile::FileHeader h = datafile::openFileOf(d).header;
  s.take([&] { return datafile::trySetSequence(d); });
  for (int i = 0; i < kMaxNext && s.next(d) == 0; ++i) {}
  // The last record read (or the buffer as it stands) is looked up by key.
  if (!d.keys.empty()) s.getByKey(d, 0);
  for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{h.recordCount}, int64_t{h.recordCount} + 1,
                    int64_t{h.lastRecord}, int64_t{h.firstRecord}, int64_t{h.deletedHead}})
    s.getByNumber(d, n);
  s.liveRecordCount(d);
  s.close(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  for (const FileDeclaration& layout : knownLayouts()) {
    FileDeclaration sample = fuzz::declared(layout, "SAMPLE.DAT");
    fuzz::writeSampleFile(sample, 12);
    companions().push_back(fuzz::FileSet::read("SAMPLE", sample));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t which = layoutFor(data, size);
  companions()[which].write(kBase, {".DAT"});
  fuzz::writeBytes("FUZZ.DAT", data, size);

  FileDeclaration d = fuzz::declared(knownLayouts()[which], "FUZZ.DAT");
  readWithDeclaration(d);
  fuzz::resetEngine({&d});

  // The survey and hvdat's reading answer every input themselves.
  datafile::SlotSurvey survey;
  if (datafile::surveyFile(fuzz::scratchPath() + "/FUZZ.DAT", &survey) == 0)
    datafile::contradictionsOf(survey);
  tools::listDataFile("FUZZ", kMaxNext, devNull());
  return 0;
}
