// SAMPLE.DAT, a data file with a field of every type, written by the
// engine in the current folder, for the tests of the inspecting commands:
//
//   NUM LONG 0/4, SMALL SHORT 4/2, FLAG BYTE 6/1, WEIGHT REAL 7/8,
//   NAME STRING 15/20, CODE PICTURE STRING 35/6, AMOUNT DECIMAL 41/4,
//   PARTS GROUP 45/3; keys NUM_KEY (0x60) and NAME_KEY (0x70); memo NOTES
//   of 600 characters.
//
// Records 1 to 4 are added in that order; record 3 is then marked deleted
// in the slots and the header, as another program of the system deletes,
// and the key files are built again without it.
// The change stamp comes from a fixed clock, 2024-02-29 13:05:09.07.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

#include "datafile/declaration.h"
#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/values/value_storage.h"
#include "tests/support/engine_statements.h"
#include "tests/support/fault_env.h"
#include "tests/tools/tool_runs.h"
#include "util/coding.h"

namespace hv::tools::testing {

HV_ENGINE_STATEMENTS;

struct SampleRecord {
  int32_t num;
  int16_t small;
  uint8_t flag;
  double weight;
  std::string name;  // bytes of code page 437
  std::string code;
  uint8_t amount[4];
  uint8_t parts[3];
  std::string notes;
};

inline const SampleRecord* sampleRecords() {
  static const SampleRecord records[4] = {
      {1,
       -2,
       200,
       2.5,
       "Smith, John",
       "AB-1",
       {0x80, 0x12, 0x34, 0x56},
       {'x', 'y', 'z'},
       "He said \"hello\"\r\nsecond line"},
      {-7, 300, 0, -0.125, "S\x9Bren", "", {0x00, 0x00, 0x00, 0x01}, {1, 2, 3}, ""},
      {3, 0, 1, 0.0, "Gone", "ZZ", {0, 0, 0, 0}, {0, 0, 0}, "deleted later"},
      {4,
       32767,
       255,
       1e100,
       "O'Brien",
       "X",
       {0x00, 0x99, 0x00, 0x00},
       {' ', ' ', ' '},
       std::string(260, 'a') + std::string(260, 'b') + "end"},
  };
  return records;
}

inline datafile::FileDeclaration sampleDeclaration() {
  using datafile::FieldType;
  datafile::FileDeclaration d;
  d.diskNameConstant = "SAMPLE";
  d.attributes = 0x00A8;
  d.recordName = "RECORD";
  d.memoName = "NOTES";
  d.prefix = "SMP";
  d.memoLength = 600;
  d.recordDataLength = 48;
  auto field = [](const char* name, FieldType type, uint16_t offset, uint16_t length) {
    datafile::FieldDeclaration f;
    f.name = name;
    f.type = type;
    f.offset = offset;
    f.length = length;
    return f;
  };
  d.fields = {
      field("NUM", FieldType::kLong, 0, 4),        field("SMALL", FieldType::kShort, 4, 2),
      field("FLAG", FieldType::kByte, 6, 1),       field("WEIGHT", FieldType::kReal, 7, 8),
      field("NAME", FieldType::kString, 15, 20),   field("CODE", FieldType::kPictureString, 35, 6),
      field("AMOUNT", FieldType::kDecimal, 41, 4), field("PARTS", FieldType::kGroup, 45, 3)};
  datafile::KeyDeclaration numKey;
  numKey.name = "NUM_KEY";
  numKey.flags = 0x60;
  numKey.length = 4;
  numKey.components = {{FieldType::kLong, 1, 0, 4}};
  datafile::KeyDeclaration nameKey;
  nameKey.name = "NAME_KEY";
  nameKey.flags = 0x70;
  nameKey.length = 20;
  nameKey.components = {{FieldType::kString, 5, 15, 20}};
  d.keys = {numKey, nameKey};
  d.buffer.assign(d.recordDataLength, 0);
  d.memo.assign(d.memoLength, ' ');
  return d;
}

inline void putText(uint8_t* p, size_t width, const std::string& text) {
  encodeText(p, width, text);
}

// Writes SAMPLE.DAT, its two key files and SAMPLE.MEM in the current folder.
inline void writeSampleFile() {
  platform::FaultEnv clock(platform::posixEnv());
  platform::LocalTime t;
  t.year = 2024;
  t.month = 2;
  t.day = 29;
  t.hour = 13;
  t.minute = 5;
  t.second = 9;
  t.hundredth = 7;
  clock.setClock(t);
  platform::ScopedEnv use(clock);
  datafile::FileDeclaration d = sampleDeclaration();
  ASSERT_EQ(createDataFile(d), 0);
  for (int i = 0; i < 4; ++i) {
    const SampleRecord& r = sampleRecords()[i];
    uint8_t* b = d.buffer.data();
    encodeI32(b, r.num);
    runtime::encodeI16(b + 4, r.small);
    b[6] = r.flag;
    runtime::encodeReal(b + 7, r.weight);
    putText(b + 15, 20, r.name);
    putText(b + 35, 6, r.code);
    std::memcpy(b + 41, r.amount, 4);
    std::memcpy(b + 45, r.parts, 3);
    d.memo.assign(d.memoLength, ' ');
    d.memo.replace(0, r.notes.size(), r.notes);
    ASSERT_EQ(addRecord(d), 0);
  }
  ASSERT_EQ(closeDataFile(d), 0);
  // Record 3 deleted: its slot marked, the chain and the count in the header.
  std::string bytes = readFile("SAMPLE.DAT");
  datafile::FileHeader h;
  ASSERT_TRUE(
      datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  const size_t slot3 = h.dataOffset + 2 * size_t{h.recordLength};
  bytes[slot3] = static_cast<char>(datafile::kStatusNew | datafile::kStatusDeleted);
  encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + slot3 + 1, 0);
  h.deletedCount = 1;
  h.deletedHead = 3;
  uint8_t head[datafile::kFileHeaderSize];
  datafile::encodeFileHeader(h, head);
  bytes.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
  writeFile("SAMPLE.DAT", bytes);
  // Its key entries go with it, as key building leaves them.
  ASSERT_EQ(buildKeys(d), 0);
  closeDataFile(d);
}

// The slot prefix of record n in a data file's bytes.
inline uint8_t* slotOf(std::string& bytes, uint32_t n) {
  datafile::FileHeader h;
  datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h);
  return reinterpret_cast<uint8_t*>(bytes.data()) + h.dataOffset + size_t{n - 1} * h.recordLength;
}

}  // namespace hv::tools::testing
