// The data file format: the fixed header, the descriptors, the record slots.
//
// A data file is laid out with no gaps:
//   1. the FileHeader, 85 bytes at offset 0;
//   2. one FieldDescriptor of 27 bytes per field;
//   3. one KeyDescriptor per key or index, 19 bytes followed by 6 bytes per
//      KeyComponent, in declaration order;
//   4. the picture descriptors: u16 L, then L bytes (the text and a zero byte);
//   5. the array descriptors: three u16 (the second the dimension count d)
//      and d entries of 4 bytes, written exactly as declared;
//   6. the record slots from the data offset on; slot n (from 1) occupies
//      record length bytes at data offset + (n - 1) x record length.
// All integers are little-endian, texts are blank-padded without terminator.
//
// FileHeader (85 bytes):
//    0 u16 signature 0x3343       2 u16 attributes        4 u8  key count
//    5 u32 record count           9 u32 deleted count    13 u16 field count
//   15 u16 picture count         17 u16 array count      19 u16 record length
//   21 u32 data offset           25 u32 last record      29 u32 first record
//   33 u32 deleted head          37 12  record name      49 12  memo name
//   61 3   prefix                64 3   second prefix    67 u16 memo length
//   69 u16 memo width            71 u32 busy word        75 u32 change time
//   79 u32 change date           83 u16 header checksum
// The record count is the highest record number ever allocated (live plus
// deleted slots); last and first record are the highest and lowest numbers
// written by ADD or APPEND; the deleted head starts the chain of deleted
// slots, linked through their prefixes, 0 ending it.
//
// FieldDescriptor (27 bytes): 0 u8 type, 1 16 bytes name "PRE:NAME",
//   17 u16 offset in the record data, 19 u16 length, 21 6 bytes copied.
// KeyDescriptor (19 bytes): 0 u8 component count, 1 16 bytes name,
//   17 u8 key flags (low four bits the kind: 0 key, 1 index), 18 u8 key length.
// KeyComponent (6 bytes): 0 u8 field type, 1 u16 field number (from 1),
//   3 u16 offset, 5 u8 length.
// RecordPrefix (5 bytes, the start of every slot): 0 u8 status
//   (0x01 new, 0x04 rewritten, 0x10 deleted, 0x40 held), 1 u32 link (a live
//   record's first memo block, 0 without memo text; a deleted slot's next
//   deleted slot).
//
// The change stamp: standard time = hours x 360000 + minutes x 6000 +
// seconds x 100 + hundredths + 1; standard date = days counted so that
// 29 December 1800 is day 1 (1 January 1801 is day 4).  When the new
// time | (date & 0xFF) << 24 equals that of the stamp already stored, the
// new time is one more, so two header writes never carry the same stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/declaration.h"
#include "platform/env.h"

namespace hv::datafile {

constexpr uint16_t kFileSignature = 0x3343;
constexpr size_t kFileHeaderSize = 85;
constexpr size_t kFieldDescriptorSize = 27;
constexpr size_t kKeyDescriptorSize = 19;
constexpr size_t kKeyComponentSize = 6;
constexpr size_t kRecordPrefixSize = 5;

// Slot status bits.
constexpr uint8_t kStatusNew = 0x01;
constexpr uint8_t kStatusRewritten = 0x04;
constexpr uint8_t kStatusDeleted = 0x10;
constexpr uint8_t kStatusHeld = 0x40;

struct FileHeader {
  uint16_t signature = kFileSignature;
  uint16_t attributes = 0;
  uint8_t keyCount = 0;
  uint32_t recordCount = 0;
  uint32_t deletedCount = 0;
  uint16_t fieldCount = 0;
  uint16_t pictureCount = 0;
  uint16_t arrayCount = 0;
  uint16_t recordLength = 0;
  uint32_t dataOffset = 0;
  uint32_t lastRecord = 0;
  uint32_t firstRecord = 0;
  uint32_t deletedHead = 0;
  std::string recordName = std::string(12, ' ');
  std::string memoName = std::string(12, ' ');
  std::string prefix = std::string(3, ' ');
  std::string secondPrefix = std::string(3, ' ');
  uint16_t memoLength = 0;
  uint16_t memoWidth = 0;
  uint32_t busyWord = 0;
  uint32_t changeTime = 0;
  uint32_t changeDate = 0;
  uint16_t checksum = 0;

  uint32_t liveRecords() const { return recordCount - deletedCount; }
  bool operator==(const FileHeader&) const = default;
};

void encodeFileHeader(const FileHeader& header, uint8_t out[kFileHeaderSize]);
// Decodes n bytes; false when fewer than 85 or the signature is wrong.
bool decodeFileHeader(const uint8_t* bytes, size_t n, FileHeader* header);

// The header CREATE writes for a declaration: counters 0, data offset from
// the descriptors, memo length and width 0 without the memo attribute; the
// change stamp is left 0 for the caller.
FileHeader headerForDeclaration(const FileDeclaration& decl);

struct RecordPrefix {
  uint8_t status = 0;
  uint32_t link = 0;
  bool deleted() const { return (status & kStatusDeleted) != 0; }
  bool operator==(const RecordPrefix&) const = default;
};

void encodeRecordPrefix(const RecordPrefix& prefix, uint8_t out[kRecordPrefixSize]);
RecordPrefix decodeRecordPrefix(const uint8_t bytes[kRecordPrefixSize]);

// A field descriptor as it stands in the file.
struct FieldDescriptor {
  uint8_t type = 0;
  std::string name;  // 16 characters
  uint16_t offset = 0;
  uint16_t length = 0;
  uint8_t extra[6] = {0, 0, 0, 0, 0, 0};
};

// A key descriptor as it stands in the file, with its components.
struct KeyDescriptor {
  std::string name;  // 16 characters
  uint8_t flags = 0;
  uint8_t length = 0;
  std::vector<KeyComponent> components;
};

void encodeFieldDescriptor(const FieldDescriptor& d, uint8_t out[kFieldDescriptorSize]);
FieldDescriptor decodeFieldDescriptor(const uint8_t bytes[kFieldDescriptorSize]);
// The 19 fixed bytes; the components follow, 6 bytes each.
void encodeKeyDescriptorHead(const KeyDescriptor& d, uint8_t out[kKeyDescriptorSize]);
// Decodes the 19 fixed bytes; components is sized to the count, zeroed.
KeyDescriptor decodeKeyDescriptorHead(const uint8_t bytes[kKeyDescriptorSize]);
void encodeKeyComponent(const KeyComponent& c, uint8_t out[kKeyComponentSize]);
KeyComponent decodeKeyComponent(const uint8_t bytes[kKeyComponentSize]);

// The descriptors of a declaration as they stand in the file.
FieldDescriptor fieldDescriptorOf(const FileDeclaration& decl, size_t field);
KeyDescriptor keyDescriptorOf(const FileDeclaration& decl, size_t key);
// The name written in a descriptor: prefix, colon and name, padded or cut
// to 16 characters.
std::string descriptorName(const std::string& prefix, const std::string& name);

// All descriptor bytes as CREATE writes them: fields, keys with their
// components, pictures with their zero byte, arrays.
std::vector<uint8_t> encodeDescriptors(const FileDeclaration& decl);
// The descriptor byte total as the declaration holds it (pictures without
// their zero byte) and the data offset, 85 + that total + picture count.
uint32_t declarationDescriptorBytes(const FileDeclaration& decl);
uint32_t dataOffsetFor(const FileDeclaration& decl);

// Where the descriptors of a file end, walked from the bytes that follow
// its header (`bytes`, n of them, read from offset 85): the counts of the
// header give the number of fields, keys, pictures and arrays; each key
// descriptor gives its component count, each picture its length, each array
// its dimension count.  False when the walk runs past the n bytes.
bool descriptorsEnd(const FileHeader& header, const uint8_t* bytes, size_t n, uint64_t* end);

// File offset of slot n (n >= 1), computed in 32 bits.
inline uint32_t slotPosition(uint32_t dataOffset, uint16_t recordLength, uint32_t n) {
  return dataOffset + (n - 1) * static_cast<uint32_t>(recordLength);
}

// The change stamp.
uint32_t standardTime(const platform::LocalTime& t);
uint32_t standardDate(const platform::LocalTime& t);
// The stamp for a header write at `now`, given the stamp stored before.
void renewChangeStamp(const platform::LocalTime& now, uint32_t* time, uint32_t* date);

}  // namespace hv::datafile
