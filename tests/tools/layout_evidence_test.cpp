// Where a damaged data file's slots lie, read from all its evidence: the
// header's counts, its data offset, its record length, the descriptors and
// the file's length.  Each case damages the header of a demo cemetery file
// and names the reading that must be taken, or that none is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile/file_format.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "tools/layout_evidence.h"

namespace hv::tools {
namespace {

using datafile::FileHeader;

struct Damaged {
  FileHeader header;
  std::string bytes;  // the whole file
};

Damaged demoCemeteryFile(const char* release) {
  testing_support::ScratchDir dir("hvlayout");
  const std::string line = testing::bin("hvdat") + " mkdemo '" + dir.path() + "' --release " +
                           release + " --databases 1 --records 30 --seed 3 >/dev/null 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  Damaged d;
  d.bytes = testing::readFile(dir.file("CEM1.DAT"));
  EXPECT_TRUE(datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(d.bytes.data()),
                                         d.bytes.size(), &d.header));
  return d;
}

LayoutReading readingOf(const Damaged& d) {
  const auto* b = reinterpret_cast<const uint8_t*>(d.bytes.data());
  return readSlotLayout(d.header, b + datafile::kFileHeaderSize,
                        d.bytes.size() - datafile::kFileHeaderSize, d.bytes.size());
}

TEST(LayoutEvidence, TakesTheReadingTheWholeFileConfirmsAndNoOther) {
  struct Case {
    const char* what;
    std::function<void(Damaged&)> damage;
    bool decided;
    const char* change;  // the start of the one change, "" for none
  };
  const Case cases[] = {
      {"undamaged", [](Damaged&) {}, true, ""},
      {"picture count 0 -> 1", [](Damaged& d) { d.header.pictureCount = 1; }, true,
       "picture count 1 -> 0"},
      {"array count 0 -> 1", [](Damaged& d) { d.header.arrayCount = 1; }, true,
       "array count 1 -> 0"},
      {"one field more", [](Damaged& d) { ++d.header.fieldCount; }, true, "field count "},
      {"one key more", [](Damaged& d) { ++d.header.keyCount; }, true, "key count "},
      {"one key less", [](Damaged& d) { --d.header.keyCount; }, true, "key count "},
      {"data offset one on", [](Damaged& d) { ++d.header.dataOffset; }, true, "data offset "},
      {"data offset 27 back", [](Damaged& d) { d.header.dataOffset -= 27; }, true, "data offset "},
      {"record length 4 longer", [](Damaged& d) { d.header.recordLength += 4; }, true,
       "record length "},
      // The file's length confirms no reading: the data offset is one on and
      // the file lost a byte at its end.
      {"data offset one on, the file cut by a byte",
       [](Damaged& d) {
         ++d.header.dataOffset;
         d.bytes.pop_back();
       },
       false, ""},
      // Two pieces wrong at once: no single count ends the descriptors at
      // the data offset, and the header's counts do not read as descriptors.
      {"picture count and data offset",
       [](Damaged& d) {
         d.header.pictureCount = 1;
         d.header.dataOffset += 5;
       },
       false, ""},
  };
  for (const char* release : {"2.X", "3.X"}) {
    const Damaged base = demoCemeteryFile(release);
    ASSERT_FALSE(base.bytes.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (" + release + ")");
      Damaged d = base;
      c.damage(d);
      const LayoutReading r = readingOf(d);
      EXPECT_EQ(r.decided, c.decided) << r.why;
      if (!c.decided) {
        // It says what it found, and the header's own reading stays.
        EXPECT_NE(r.why.find("so where its slots begin is unknown"), std::string::npos) << r.why;
        EXPECT_TRUE(r.changes.empty());
        continue;
      }
      // Whatever was damaged, the reading taken is the undamaged file's.
      EXPECT_EQ(r.layout, slotLayoutOf(base.header));
      EXPECT_TRUE(r.descriptorsRead);
      if (*c.change == '\0') {
        EXPECT_TRUE(r.changes.empty());
      } else {
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_EQ(r.changes[0].rfind(c.change, 0), 0u) << r.changes[0];
      }
    }
  }
}

}  // namespace
}  // namespace hv::tools
