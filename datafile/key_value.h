// Key values: the byte string of a record's key, formed so that a plain
// unsigned byte comparison gives key order, and the entry order of key
// entries.
//
// A key value is the concatenation of the encodings of the key's components,
// in declaration order, taken from the record buffer; there are no
// separators and no length bytes.  Each component occupies its field's byte
// width, except that a text component contributes at most its first 300
// bytes.  The encodings:
//
//   STRING, STRING with picture, GROUP
//       the field's bytes (at most 300).  With KEY_UPPERCASE every byte in
//       the runtime's list of lower-case letters becomes the letter at the
//       same position of its upper-case list; then, when a collating table
//       is loaded, every byte becomes its weight.
//   BYTE     the byte unchanged
//   SHORT    2 bytes, most significant first, top bit of the first inverted
//   LONG     4 bytes, most significant first, top bit of the first inverted
//   REAL     the 8 bytes of the IEEE double, most significant first; a clear
//            sign bit is set, and when the sign bit is set every bit of all
//            eight bytes is inverted
//   DECIMAL  the packed bytes; when bit 7 of the first byte (the sign) is set
//            every bit of every byte is inverted, otherwise bit 7 of the
//            first byte is set
//
// So LONG -1 is 7F FF FF FF and LONG 1 is 80 00 00 01; REAL -0.0 sorts just
// below 0.0; DECIMAL -1234.56 (80 12 34 56) is 7F ED CB A9.
//
// A key entry (in a node and in a sort run) is a 4-byte little-endian
// pointer followed by the key value: in a leaf the pointer is a record
// number, in an interior node a child node number.  Entries compare by key
// value bytes, then by record number as an unsigned 32-bit number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datafile/declaration.h"

namespace hv::datafile {

using KeyValue = std::vector<uint8_t>;

// The longest stretch of a text field that enters a key value.
constexpr size_t kMaxTextKeyBytes = 300;

// Where each component of a key lies in the record and how wide it is in the
// key value.  A text component's width is its field's length (taken from
// the field declarations when the component names one, else the component's
// own length), cut to 300; BYTE, SHORT, LONG and REAL have their fixed
// widths 1, 2, 4 and 8; DECIMAL has its packed length.
struct KeyLayout {
  struct Part {
    FieldType type = FieldType::kString;
    size_t offset = 0;  // within the record data
    size_t width = 0;   // bytes in the key value
  };
  std::vector<Part> parts;
  size_t length = 0;  // the key length: the sum of the widths
};

KeyLayout keyLayout(const KeyDeclaration& key, const std::vector<FieldDeclaration>& fields = {});

// Forms the key value of the record in `record`.  Only the KEY_UPPERCASE bit
// of `flags` matters.  Bytes of a component that lie beyond the end of the
// record buffer are taken as zero.
KeyValue makeKeyValue(const KeyLayout& layout, uint8_t flags, const std::vector<uint8_t>& record);
// The same into `out` (layout.length bytes), from the `size` bytes of a
// record at `record`: what the engine does for every record it reads or
// indexes, with no allocation.
void makeKeyValueInto(const KeyLayout& layout, uint8_t flags, const uint8_t* record, size_t size,
                      uint8_t* out);
KeyValue makeKeyValue(const KeyDeclaration& key, uint8_t flags, const std::vector<uint8_t>& record,
                      const std::vector<FieldDeclaration>& fields = {});

// True when every component of the key value is blank: a text that ends at
// its first zero byte and is empty without its trailing spaces; a BYTE 0; a
// SHORT or LONG that encodes 0; a REAL that encodes 0.0 or -0.0; a DECIMAL
// whose first byte is 0x80 or 0x00 and whose other bytes are 0x00.
// Consulted only for keys without KEY_BLANKS.
bool isBlankKey(const KeyLayout& layout, const KeyValue& value);
// The same over `size` bytes of a key value at `value`.
bool isBlankKey(const KeyLayout& layout, const uint8_t* value, size_t size);
bool isBlankKey(const KeyDeclaration& key, const KeyValue& value,
                const std::vector<FieldDeclaration>& fields = {});

// Entry order of two entries of `keyLength` key bytes each (pointer first):
// negative, 0 or positive.
int compareEntries(const uint8_t* a, const uint8_t* b, size_t keyLength);
// Key values alone, as unsigned bytes over the key length.
int compareKeyValues(const uint8_t* a, const uint8_t* b, size_t keyLength);

}  // namespace hv::datafile
