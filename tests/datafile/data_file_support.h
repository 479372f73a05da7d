// A small declared file for the engine's tests: PEOPLE, with a LONG number
// (no two records alike) and a 20-character name (duplicates allowed, upper
// case), and optionally a memo of 300 characters.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "datafile/declaration.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"

namespace hv::datafile::testing {

// The attribute word and memoLength change together here, and setPerson goes by memoLength alone.
// Without a memo the length is 0 and d.memo stays empty.
inline FileDeclaration peopleDeclaration(bool withMemo = true,
                                         const std::string& diskName = "PEOPLE") {
  FileDeclaration d;
  d.diskNameConstant = diskName;
  d.attributes = withMemo ? 0x00A8 : 0x00A0;
  d.recordName = "RECORD";
  d.memoName = "NOTES";
  d.prefix = "PEO";
  d.memoLength = withMemo ? 300 : 0;
  d.recordDataLength = 24;
  FieldDeclaration num;
  num.name = "NUM";
  num.type = FieldType::kLong;
  num.offset = 0;
  num.length = 4;
  FieldDeclaration name;
  name.name = "NAME";
  name.type = FieldType::kString;
  name.offset = 4;
  name.length = 20;
  d.fields = {num, name};
  KeyDeclaration numKey;
  numKey.name = "NUM_KEY";
  numKey.flags = 0x60;
  numKey.length = 4;
  // A component holds type, field number counted from 1, offset in the record data and length, so
  // it must agree with the field declared above.
  numKey.components = {{FieldType::kLong, 1, 0, 4}};
  KeyDeclaration nameKey;
  nameKey.name = "NAME_KEY";
  nameKey.flags = 0x70;
  nameKey.length = 20;
  nameKey.components = {{FieldType::kString, 2, 4, 20}};
  d.keys = {numKey, nameKey};
  // A fresh declaration reads back as number 0 with an empty name: four zero bytes, then twenty
  // blanks.
  d.buffer.assign(24, 0);
  std::memset(d.buffer.data() + 4, ' ', 20);
  d.memo.assign(d.memoLength, ' ');
  return d;
}

// Header offsets, for patching fixtures.
constexpr size_t kAttributesAt = 2;
constexpr size_t kRecordCountAt = 5;
constexpr size_t kDeletedCountAt = 9;
constexpr size_t kLastRecordAt = 25;
constexpr size_t kFirstRecordAt = 29;
constexpr size_t kDeletedHeadAt = 33;
constexpr size_t kBusyWordAt = 71;
// PEOPLE: 2 fields (54 bytes), keys of 25 bytes each: slots from 85 + 104.
constexpr uint32_t kPeopleDataOffset = 189;
// A 5-byte record prefix and 24 bytes of data; slot 2 therefore starts at 189 + 29 = 218.
constexpr uint16_t kPeopleRecordLength = 29;

inline void setPerson(FileDeclaration& d, int32_t num, const std::string& name,
                      const std::string& memo = "") {
  uint32_t u = static_cast<uint32_t>(num);
  // Low byte first whatever the host's order: 0x01020304 is stored as 4, 3, 2, 1.
  for (int i = 0; i < 4; ++i) d.buffer[i] = static_cast<uint8_t>(u >> (8 * i));
  std::memset(d.buffer.data() + 4, ' ', 20);
  // Longer names are cut at 20; shorter ones keep the blanks just laid down.
  std::memcpy(d.buffer.data() + 4, name.data(), std::min<size_t>(name.size(), 20));
  if (d.memoLength != 0) {
    d.memo.assign(d.memoLength, ' ');
    // As many blanks are taken out as characters go in, so a 6-character memo still leaves 300.
    d.memo.replace(0, std::min<size_t>(memo.size(), d.memoLength), memo, 0, d.memoLength);
  }
}

inline int32_t personNum(const FileDeclaration& d) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(d.buffer[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Padding cannot be told from blanks that were part of the name, so both are dropped.
inline std::string personName(const FileDeclaration& d) {
  std::string s(reinterpret_cast<const char*>(d.buffer.data() + 4), 20);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace hv::datafile::testing
