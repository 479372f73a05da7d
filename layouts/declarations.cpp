/*
 * Turns static tables of fields and keys into FileDeclaration objects, and looks up their fields
 * and keys by name. makeFileDeclarations passes a prefix, a layout and a source for the disk name
 * to declare, which copies the rows, resolves key components through the field list and has
 * initialiseBuffers fill the record buffer and memo last. Declarations may share a table but have
 * their own buffers. Offsets, field numbers and key lengths are written by hand and must agree
 * with each other.
 */
#include "layouts/declarations.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "datafile/disk_names.h"

namespace hv::layouts {
namespace {

using datafile::FieldDeclaration;
using datafile::FieldType;
using datafile::FileDeclaration;
using datafile::KeyComponent;
using datafile::KeyDeclaration;

constexpr FieldType LONG = FieldType::kLong;
constexpr FieldType STRING = FieldType::kString;

// Offsets count bytes from 0 in the record data, and a row starts where the one before it ends: in
// newCemetery LAST_NAME, 20 bytes at 68, puts MAIDEN_NAME at 88. Changing a length moves the later
// rows and recordDataLength.
struct FieldRow {
  const char* name;
  FieldType type;
  uint16_t offset;
  uint16_t length;
};

// The length must equal the sum of its fields' lengths, since declare copies it without adding up:
// {5, 7, 15} in newCemetery gives 20 + 20 + 4 = 44.
struct KeyRow {
  const char* name;
  uint8_t flags;
  uint8_t length;
  std::vector<uint16_t> fields;  // field numbers, from 1, in component order
};

enum class DiskName { kData, kRemarks, kLocation, kRefusedLocations, kConstant };

struct Layout {
  uint16_t attributes;
  const char* memoName;
  uint16_t memoLength;
  uint16_t recordDataLength;
  std::vector<FieldRow> fields;
  std::vector<KeyRow> keys;
};

// The cemetery burial layouts.
const Layout& newCemetery() {
  // clang-format off
  static const Layout l{
      0x00A8, "REMARKS", 350, 168,
      {{"CEMETERY_NUM", LONG, 0, 4},    {"CEMT_NAME", STRING, 4, 30},
       {"ADD_NUM", LONG, 34, 4},        {"LOCATION", STRING, 38, 30},
       {"LAST_NAME", STRING, 68, 20},   {"MAIDEN_NAME", STRING, 88, 20},
       {"FIRST_NAME", STRING, 108, 20}, {"SOUNDEX", STRING, 128, 5},
       {"MN_SDX", STRING, 133, 5},      {"DAY_OF_BIRTH", STRING, 138, 2},
       {"MON_OF_BIRTH", STRING, 140, 3}, {"YR_OF_BIRTH", STRING, 143, 4},
       {"DAY_OF_DEATH", STRING, 147, 2}, {"MON_OF_DEATH", STRING, 149, 3},
       {"YR_OF_DEATH", STRING, 152, 4}, {"WAR_VETERAN", STRING, 156, 8},
       {"PRINT_PAGE", LONG, 164, 4}},
      {{"L_NAME_KEY", 0x70, 44, {5, 7, 15}},
       {"CEMETERY_KEY", 0x60, 8, {1, 3}},
       {"CMT_NAME_KEY", 0x60, 34, {2, 3}},
       {"LOCATION_KEY", 0x70, 38, {1, 4, 3}},
       {"CEMT_LOC_KEY", 0x60, 64, {2, 4, 3}},
       {"SDX_KEY", 0x50, 45, {8, 5, 7}},
       {"MAIDEN_KEY", 0x50, 40, {6, 7}},
       {"MN_SDX_KEY", 0x50, 45, {9, 5, 7}}}};
  // clang-format on
  return l;
}

// LAST_NAME is field 3 with 19 bytes here, but field 5 with 20 bytes in newCemetery, and the later
// offsets differ too. Records therefore cannot be carried between the two layouts as one block of
// bytes.
const Layout& cemetery3() {
  // clang-format off
  static const Layout l{
      0x00A8, "REMARKS", 350, 82,
      {{"CEMETERY_NUM", LONG, 0, 4},    {"ADD_NUM", LONG, 4, 4},
       {"LAST_NAME", STRING, 8, 19},    {"FIRST_NAME", STRING, 27, 20},
       {"SOUNDEX", STRING, 47, 5},      {"DAY_OF_BIRTH", STRING, 52, 2},
       {"MON_OF_BIRTH", STRING, 54, 3}, {"YR_OF_BIRTH", STRING, 57, 4},
       {"DAY_OF_DEATH", STRING, 61, 2}, {"MON_OF_DEATH", STRING, 63, 3},
       {"YR_OF_DEATH", STRING, 66, 4},  {"WAR_VETERAN", STRING, 70, 8},
       {"PRINT_PAGE", LONG, 78, 4}},
      {{"L_NAME_KEY", 0x70, 43, {3, 4, 11}},
       {"CEMETERY_KEY", 0x60, 8, {1, 2}},
       {"SDX_KEY", 0x50, 44, {5, 3, 4}}}};
  // clang-format on
  return l;
}

// Against cemetery3, SOUNDEX and its key are absent, and LAST_NAME and WAR_VETERAN are shorter, 15
// and 5 bytes instead of 19 and 8. Those 5 + 4 + 3 = 12 bytes are the difference between 82 and
// 70.
const Layout& cemetery2() {
  // clang-format off
  static const Layout l{
      0x00A8, "REMARKS", 350, 70,
      {{"CEMETERY_NUM", LONG, 0, 4},    {"ADD_NUM", LONG, 4, 4},
       {"LAST_NAME", STRING, 8, 15},    {"FIRST_NAME", STRING, 23, 20},
       {"DAY_OF_BIRTH", STRING, 43, 2}, {"MON_OF_BIRTH", STRING, 45, 3},
       {"YR_OF_BIRTH", STRING, 48, 4},  {"DAY_OF_DEATH", STRING, 52, 2},
       {"MON_OF_DEATH", STRING, 54, 3}, {"YR_OF_DEATH", STRING, 57, 4},
       {"WAR_VETERAN", STRING, 61, 5},  {"PRINT_PAGE", LONG, 66, 4}},
      {{"L_NAME_KEY", 0x70, 39, {3, 4, 10}},
       {"CEMETERY_KEY", 0x60, 8, {1, 2}}}};
  // clang-format on
  return l;
}

// The remarks-name layouts (no memo, but a declared memo name).
const Layout& newRemarks() {
  // clang-format off
  static const Layout l{
      0x00A0, "REMARKS", 0, 46,
      {{"NAME", STRING, 0, 37}, {"SOUNDEX", STRING, 37, 5}, {"REC_NUM", LONG, 42, 4}},
      {{"NAME_KEY", 0x70, 37, {1}},
       {"REC_NUM_KEY", 0x50, 4, {3}},
       {"SDX_KEY", 0x50, 5, {2}}}};
  // clang-format on
  return l;
}

const Layout& remarks2() {
  // clang-format off
  static const Layout l{
      0x00A0, "REMARKS", 0, 41,
      {{"NAME", STRING, 0, 37}, {"REC_NUM", LONG, 37, 4}},
      {{"NAME_KEY", 0x70, 37, {1}}, {"REC_NUM_KEY", 0x50, 4, {2}}}};
  // clang-format on
  return l;
}

// The location layouts: the new file adds the name key.
const Layout& newLocation() {
  // clang-format off
  static const Layout l{
      0x00A8, "LOCATION_DAT", 700, 38,
      {{"CEMT_NAME", STRING, 0, 30}, {"CEMT_ID_NUM", LONG, 30, 4}, {"LAST_ADD", LONG, 34, 4}},
      {{"ID_KEY", 0x60, 4, {2}}, {"NAME_KEY", 0x60, 30, {1}}}};
  // clang-format on
  return l;
}

// Fields and record length match newLocation, so a record length of 38 does not tell an old file
// from a new one; the key count does, 1 against 2.
const Layout& oldLocation() {
  // clang-format off
  static const Layout l{
      0x00A8, "LOCATION_DAT", 700, 38,
      {{"CEMT_NAME", STRING, 0, 30}, {"CEMT_ID_NUM", LONG, 30, 4}, {"LAST_ADD", LONG, 34, 4}},
      {{"ID_KEY", 0x60, 4, {2}}}};
  // clang-format on
  return l;
}

// The location records that ADD refused as duplicates, kept whole: the old
// record's fields, where it stood in the old file, which key it collided on
// and the record of the new file it collided with on each key (0 where it
// did not), and its memo text in a field of its own, so that the file needs
// no memo file (whose name would be the new location file's).
const Layout& refusedLocation() {
  // clang-format off
  static const Layout l{
      0x00A0, "", 0, 767,
      {{"CEMT_NAME", STRING, 0, 30},      {"CEMT_ID_NUM", LONG, 30, 4},
       {"LAST_ADD", LONG, 34, 4},         {"OLD_RECORD", LONG, 38, 4},
       {"COLLIDED_ON", STRING, 42, 17},   {"ID_KEY_REC", LONG, 59, 4},
       {"NAME_KEY_REC", LONG, 63, 4},     {"MEMO", STRING, 67, 700}},
      {}};
  // clang-format on
  return l;
}

// The database profile (no memo, but a declared memo name).
const Layout& profile() {
  // clang-format off
  static const Layout l{
      0x00A0, "LOCATION_DAT", 0, 61,
      {{"D_NAME", STRING, 0, 12}, {"L_NAME", STRING, 12, 12},
       {"R_NAME", STRING, 24, 12}, {"DESC", STRING, 36, 25}},
      {{"NAME_KEY", 0x60, 12, {1}}, {"DESC_KEY", 0x60, 25, {4}}}};
  // clang-format on
  return l;
}

// A variable disk name as its source gives it, 12 blanks without one.
std::function<std::string()> variableName(const std::function<std::string()>& source) {
  // The function is handed on, not its result, so a later change of the name is seen. Blanks
  // replace only a missing function, not an empty string that a function returns.
  if (source) return source;
  return [] { return std::string(12, ' '); };
}

FileDeclaration declare(const char* prefix, const Layout& layout, DiskName diskName,
                        const DiskNameVariables& names, const char* constant = "") {
  FileDeclaration d;
  switch (diskName) {
    case DiskName::kData: d.diskNameVariable = variableName(names.data); break;
    case DiskName::kRemarks: d.diskNameVariable = variableName(names.remarks); break;
    case DiskName::kLocation: d.diskNameVariable = variableName(names.location); break;
    case DiskName::kRefusedLocations:
      // The source is captured by value, so the declaration does not need names to stay alive, and
      // the name is derived again at each call.
      d.diskNameVariable = [location = variableName(names.location)] {
        return datafile::replaceExtension(datafile::trimmedName(location()),
                                          kRefusedLocationsExtension);
      };
      break;
    case DiskName::kConstant: d.diskNameConstant = constant; break;
  }
  d.attributes = layout.attributes;
  d.recordName = "RECORD";
  d.memoName = layout.memoName;
  d.prefix = prefix;
  d.secondPrefix = "   ";
  d.memoWidth = 0;
  d.memoLength = layout.memoLength;
  d.recordDataLength = layout.recordDataLength;
  for (const FieldRow& f : layout.fields) {
    FieldDeclaration fd;
    fd.name = f.name;
    fd.type = f.type;
    fd.offset = f.offset;
    fd.length = f.length;
    d.fields.push_back(fd);
  }
  for (const KeyRow& k : layout.keys) {
    KeyDeclaration kd;
    kd.name = k.name;
    kd.flags = k.flags;
    kd.length = k.length;
    for (uint16_t n : k.fields) {
      // Field numbers start at 1, the vector at 0: in newCemetery 7 picks element 6, FIRST_NAME at
      // offset 108. The index is not checked, so a number must lie between 1 and the field count.
      const FieldRow& f = layout.fields[n - 1];
      KeyComponent c;
      c.type = f.type;
      c.fieldNumber = n;
      c.offset = f.offset;
      // One byte holds the component length, so a field longer than 255 bytes cannot be part of a
      // key. The 700-byte MEMO field stands in a layout without keys.
      c.length = static_cast<uint8_t>(f.length);
      kd.components.push_back(c);
    }
    d.keys.push_back(kd);
  }
  // Comes last because it sizes and fills the buffers from the lengths and fields set above.
  initialiseBuffers(d);
  return d;
}

}  // namespace

void initialiseBuffers(FileDeclaration& decl) {
  decl.buffer.assign(decl.recordDataLength, 0);
  for (const FieldDeclaration& f : decl.fields) {
    // A field that would run past the buffer is skipped, so memset stays inside it. One that ends
    // exactly at the end is filled, such as 164 + 4 in a buffer of 168.
    if (size_t{f.offset} + f.length > decl.buffer.size()) continue;
    std::memset(decl.buffer.data() + f.offset, f.type == FieldType::kString ? ' ' : 0, f.length);
  }
  decl.memo.assign(decl.hasMemo() ? decl.memoLength : 0, ' ');
}

// The functions in names are copied into the declarations, so names itself may go, but whatever
// those functions refer to must live as long as the set is used.
FileDeclarations makeFileDeclarations(const DiskNameVariables& names) {
  FileDeclarations f;
  f.CMT = declare("CMT", newCemetery(), DiskName::kData, names);
  f.CM3 = declare("CM3", cemetery3(), DiskName::kData, names);
  f.CMO = declare("CMO", cemetery2(), DiskName::kData, names);
  f.CMP = declare("CMP", cemetery2(), DiskName::kConstant, names, "CEMTEMP.DAT");
  f.CT3 = declare("CT3", cemetery3(), DiskName::kConstant, names, "CEMTEMP3.DAT");
  f.RMX = declare("RMX", newRemarks(), DiskName::kRemarks, names);
  f.RMO = declare("RMO", remarks2(), DiskName::kRemarks, names);
  f.RMT = declare("RMT", remarks2(), DiskName::kConstant, names, "REMTEMP.DAT");
  f.CLC = declare("CLC", newLocation(), DiskName::kLocation, names);
  f.CL3 = declare("CL3", oldLocation(), DiskName::kLocation, names);
  f.CLX = declare("CLX", oldLocation(), DiskName::kConstant, names, "LOC_TMP.DAT");
  f.PRO = declare("PRO", profile(), DiskName::kConstant, names, "HVLPRO.DAT");
  f.DUP = declare("DUP", refusedLocation(), DiskName::kRefusedLocations, names);
  return f;
}

// The result counts from 0, while key components number fields from 1: LAST_NAME in cemetery3
// gives 2, though its keys call it field 3. Test for kNoField before indexing.
size_t fieldIndex(const FileDeclaration& decl, std::string_view name) {
  for (size_t i = 0; i < decl.fields.size(); ++i)
    if (decl.fields[i].name == name) return i;
  return kNoField;
}

// Positions differ between layouts, so look a key up in the declaration it is used with: SDX_KEY
// is 5 in newCemetery but 2 in cemetery3.
int keyIndex(const FileDeclaration& decl, std::string_view name) {
  for (size_t i = 0; i < decl.keys.size(); ++i)
    if (decl.keys[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace hv::layouts
