// The in-memory description of one data file as the program declares it:
// fields, keys and memo, the texts that stand in its header, and its record
// buffer and memo text.  The header and descriptors that CREATE writes are
// encoded from this (file_format.h); OPEN compares a file's header with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::datafile {

struct OpenFile;
struct FileDeclaration;

// The in-memory image of one record's data: the fields at their offsets.
using RecordBuffer = std::vector<uint8_t>;

// Holds a declaration's OpenFile.  A copied or moved declaration starts with
// a closed OpenFile of its own; destroying a declaration closes its files.
class OpenFileHolder {
 public:
  OpenFileHolder();
  ~OpenFileHolder();
  OpenFileHolder(const OpenFileHolder&) : OpenFileHolder() {}
  OpenFileHolder& operator=(const OpenFileHolder&) { return *this; }

 private:
  friend OpenFile& openFileOf(FileDeclaration& decl);
  std::unique_ptr<OpenFile> file_;
};

// On-disk field type codes.  The program's files use LONG (1) and STRING (3);
// the other codes are the engine's own for the remaining field types.
enum class FieldType : uint8_t {
  kLong = 1,
  kReal = 2,
  kString = 3,
  kPictureString = 4,
  kShort = 5,
  kByte = 6,
  kDecimal = 7,
  kGroup = 8,
};

// Data file header attribute bits.
enum Attribute : uint16_t {
  kAttrLocked = 0x0001,
  kAttrProtectedHeader = 0x0002,
  kAttrEncipheredRecords = 0x0004,
  kAttrMemo = 0x0008,
  kAttrRefused = 0x0010,
  kAttrReclaim = 0x0020,
  kAttrCreate = 0x0080,
};

// Key flag bits (the KeyDescriptor's flag byte and the key file header's).
enum KeyFlags : uint8_t {
  KEY_INDEX = 0x01,
  KEY_DUPLICATES = 0x10,
  KEY_UPPERCASE = 0x20,
  KEY_BLANKS = 0x40,
};

struct FieldDeclaration {
  std::string name;  // without prefix, e.g. "CEMETERY_NUM"
  FieldType type = FieldType::kString;
  uint16_t offset = 0;  // within the record data
  uint16_t length = 0;
  uint8_t extra[6] = {0, 0, 0, 0, 0, 0};  // copied, never interpreted
  uint8_t decimalPlaces = 0;              // DECIMAL fields only
};

struct KeyComponent {
  FieldType type = FieldType::kString;
  uint16_t fieldNumber = 0;  // 1-based
  uint16_t offset = 0;
  uint8_t length = 0;
};

struct KeyDeclaration {
  std::string name;    // without prefix, e.g. "L_NAME_KEY"
  uint8_t flags = 0;   // kind in the low four bits (0 key, 1 index)
  uint8_t length = 0;  // key value length: sum of component widths
  std::vector<KeyComponent> components;
  bool isIndex() const { return (flags & 0x0F) == 1; }
};

struct FileDeclaration {
  // The disk name: a text constant, or a text variable whose value at the
  // time of the operation is taken (diskNameVariable set).
  std::string diskNameConstant;
  std::function<std::string()> diskNameVariable;

  uint16_t attributes = 0;
  std::string recordName;            // 12 characters in the header
  std::string memoName;              // 12
  std::string prefix;                // 3
  std::string secondPrefix = "   ";  // 3
  uint16_t memoWidth = 0;
  uint16_t memoLength = 0;  // the memo declaration's length; 0 without memo
  uint16_t recordDataLength = 0;
  std::vector<FieldDeclaration> fields;
  std::vector<KeyDeclaration> keys;          // keys and indexes, in order
  std::vector<std::string> pictures;         // picture texts
  std::vector<std::vector<uint8_t>> arrays;  // array descriptors as declared

  // The record buffer (record data length bytes) and the memo text (memo
  // length characters); they keep their contents between operations.
  RecordBuffer buffer;
  std::string memo;

  // The state of the file while open (open_file.h).
  OpenFileHolder openFile;

  uint16_t recordLength() const { return static_cast<uint16_t>(recordDataLength + 5); }
  uint16_t keyCount() const { return static_cast<uint16_t>(keys.size()); }
  bool hasMemo() const { return (attributes & kAttrMemo) != 0; }
  std::string diskName() const { return diskNameVariable ? diskNameVariable() : diskNameConstant; }
};

}  // namespace hv::datafile
