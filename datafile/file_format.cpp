/*
 * Translates between the structures that describe a data file and their packed bytes on disk. For
 * a new file, headerForDeclaration and encodeDescriptors both start from the declaration and both
 * rely on dataOffsetFor, so the sizes it counts must match the bytes the encoder appends. For an
 * existing file, decodeFileHeader supplies the counts with which descriptorsEnd walks the
 * descriptors. Each encoder and its decoder use the same fixed offsets and must be changed
 * together. The last functions make the time and date values of the change stamp.
 */
#include "datafile/file_format.h"

#include <cstring>

#include "util/coding.h"

namespace hv::datafile {

void encodeFileHeader(const FileHeader& h, uint8_t out[kFileHeaderSize]) {
  // The numbers are packed without alignment, the last one ending after byte 84. Clearing first
  // gives any byte not set below a fixed value.
  std::memset(out, 0, kFileHeaderSize);
  encodeU16(out + 0, h.signature);
  encodeU16(out + 2, h.attributes);
  out[4] = h.keyCount;
  encodeU32(out + 5, h.recordCount);
  encodeU32(out + 9, h.deletedCount);
  encodeU16(out + 13, h.fieldCount);
  encodeU16(out + 15, h.pictureCount);
  encodeU16(out + 17, h.arrayCount);
  encodeU16(out + 19, h.recordLength);
  encodeU32(out + 21, h.dataOffset);
  encodeU32(out + 25, h.lastRecord);
  encodeU32(out + 29, h.firstRecord);
  encodeU32(out + 33, h.deletedHead);
  encodeText(out + 37, 12, h.recordName);
  encodeText(out + 49, 12, h.memoName);
  encodeText(out + 61, 3, h.prefix);
  encodeText(out + 64, 3, h.secondPrefix);
  encodeU16(out + 67, h.memoLength);
  encodeU16(out + 69, h.memoWidth);
  encodeU32(out + 71, h.busyWord);
  encodeU32(out + 75, h.changeTime);
  encodeU32(out + 79, h.changeDate);
  encodeU16(out + 83, h.checksum);
}

bool decodeFileHeader(const uint8_t* p, size_t n, FileHeader* h) {
  // Length and signature are checked before anything is stored, so a refused header leaves *h
  // untouched.
  if (n < kFileHeaderSize) return false;
  if (decodeU16(p) != kFileSignature) return false;
  h->signature = decodeU16(p + 0);
  h->attributes = decodeU16(p + 2);
  h->keyCount = p[4];
  h->recordCount = decodeU32(p + 5);
  h->deletedCount = decodeU32(p + 9);
  h->fieldCount = decodeU16(p + 13);
  h->pictureCount = decodeU16(p + 15);
  h->arrayCount = decodeU16(p + 17);
  h->recordLength = decodeU16(p + 19);
  h->dataOffset = decodeU32(p + 21);
  h->lastRecord = decodeU32(p + 25);
  h->firstRecord = decodeU32(p + 29);
  h->deletedHead = decodeU32(p + 33);
  h->recordName = decodeText(p + 37, 12);
  h->memoName = decodeText(p + 49, 12);
  h->prefix = decodeText(p + 61, 3);
  h->secondPrefix = decodeText(p + 64, 3);
  h->memoLength = decodeU16(p + 67);
  h->memoWidth = decodeU16(p + 69);
  h->busyWord = decodeU32(p + 71);
  h->changeTime = decodeU32(p + 75);
  h->changeDate = decodeU32(p + 79);
  h->checksum = decodeU16(p + 83);
  return true;
}

namespace {
std::string padded(const std::string& text, size_t width) {
  // Cuts text that is too long and fills short text with blanks, so the result is exactly `width`
  // characters.
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}
}  // namespace

FileHeader headerForDeclaration(const FileDeclaration& decl) {
  FileHeader h;
  h.attributes = decl.attributes;
  h.keyCount = static_cast<uint8_t>(decl.keys.size());
  h.fieldCount = static_cast<uint16_t>(decl.fields.size());
  h.pictureCount = static_cast<uint16_t>(decl.pictures.size());
  h.arrayCount = static_cast<uint16_t>(decl.arrays.size());
  h.recordLength = decl.recordLength();
  h.dataOffset = dataOffsetFor(decl);
  h.recordName = padded(decl.recordName, 12);
  h.memoName = padded(decl.memoName, 12);
  h.prefix = padded(decl.prefix, 3);
  h.secondPrefix = padded(decl.secondPrefix, 3);
  // Without a memo both sizes keep the header's defaults, whatever the declaration holds.
  if (decl.hasMemo()) {
    h.memoLength = decl.memoLength;
    h.memoWidth = decl.memoWidth;
  }
  return h;
}

void encodeRecordPrefix(const RecordPrefix& prefix, uint8_t out[kRecordPrefixSize]) {
  out[0] = prefix.status;
  encodeU32(out + 1, prefix.link);
}

RecordPrefix decodeRecordPrefix(const uint8_t bytes[kRecordPrefixSize]) {
  RecordPrefix p;
  p.status = bytes[0];
  p.link = decodeU32(bytes + 1);
  return p;
}

void encodeFieldDescriptor(const FieldDescriptor& d, uint8_t out[kFieldDescriptorSize]) {
  out[0] = d.type;
  encodeText(out + 1, 16, d.name);
  encodeU16(out + 17, d.offset);
  encodeU16(out + 19, d.length);
  std::memcpy(out + 21, d.extra, 6);
}

FieldDescriptor decodeFieldDescriptor(const uint8_t bytes[kFieldDescriptorSize]) {
  FieldDescriptor d;
  d.type = bytes[0];
  d.name = decodeText(bytes + 1, 16);
  d.offset = decodeU16(bytes + 17);
  d.length = decodeU16(bytes + 19);
  std::memcpy(d.extra, bytes + 21, 6);
  return d;
}

void encodeKeyDescriptorHead(const KeyDescriptor& d, uint8_t out[kKeyDescriptorSize]) {
  // The component count leads the entry because a reader needs it to find the next key: the
  // components follow the head directly.
  out[0] = static_cast<uint8_t>(d.components.size());
  encodeText(out + 1, 16, d.name);
  out[17] = d.flags;
  out[18] = d.length;
}

KeyDescriptor decodeKeyDescriptorHead(const uint8_t bytes[kKeyDescriptorSize]) {
  KeyDescriptor d;
  // Makes room for the components only. Their contents come from the bytes after the head, one
  // decodeKeyComponent for each.
  d.components.resize(bytes[0]);
  d.name = decodeText(bytes + 1, 16);
  d.flags = bytes[17];
  d.length = bytes[18];
  return d;
}

void encodeKeyComponent(const KeyComponent& c, uint8_t out[kKeyComponentSize]) {
  out[0] = static_cast<uint8_t>(c.type);
  encodeU16(out + 1, c.fieldNumber);
  encodeU16(out + 3, c.offset);
  out[5] = c.length;
}

KeyComponent decodeKeyComponent(const uint8_t bytes[kKeyComponentSize]) {
  KeyComponent c;
  c.type = static_cast<FieldType>(bytes[0]);
  c.fieldNumber = decodeU16(bytes + 1);
  c.offset = decodeU16(bytes + 3);
  c.length = bytes[5];
  return c;
}

std::string descriptorName(const std::string& prefix, const std::string& name) {
  // The prefix and colon use up part of the 16 characters: "CUS" and "NAME" give "CUS:NAME" and
  // eight blanks, while a longer name loses its end.
  return padded(prefix + ":" + name, 16);
}

FieldDescriptor fieldDescriptorOf(const FileDeclaration& decl, size_t field) {
  const FieldDeclaration& f = decl.fields[field];
  FieldDescriptor d;
  d.type = static_cast<uint8_t>(f.type);
  d.name = descriptorName(decl.prefix, f.name);
  d.offset = f.offset;
  d.length = f.length;
  std::memcpy(d.extra, f.extra, 6);
  return d;
}

KeyDescriptor keyDescriptorOf(const FileDeclaration& decl, size_t key) {
  const KeyDeclaration& k = decl.keys[key];
  KeyDescriptor d;
  d.name = descriptorName(decl.prefix, k.name);
  d.flags = k.flags;
  d.length = k.length;
  d.components = k.components;
  return d;
}

std::vector<uint8_t> encodeDescriptors(const FileDeclaration& decl) {
  std::vector<uint8_t> out;
  // The data begins directly after these bytes, so this size is the data offset less the header.
  out.reserve(dataOffsetFor(decl) - kFileHeaderSize);
  for (size_t i = 0; i < decl.fields.size(); ++i) {
    uint8_t b[kFieldDescriptorSize];
    encodeFieldDescriptor(fieldDescriptorOf(decl, i), b);
    out.insert(out.end(), b, b + sizeof b);
  }
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    KeyDescriptor d = keyDescriptorOf(decl, i);
    uint8_t b[kKeyDescriptorSize];
    encodeKeyDescriptorHead(d, b);
    out.insert(out.end(), b, b + sizeof b);
    for (const KeyComponent& c : d.components) {
      uint8_t cb[kKeyComponentSize];
      encodeKeyComponent(c, cb);
      out.insert(out.end(), cb, cb + sizeof cb);
    }
  }
  for (const std::string& picture : decl.pictures) {
    uint8_t len[2];
    // The stored length includes the ending zero: a picture of 3 characters is stored with length
    // 4 and takes 6 bytes in all.
    encodeU16(len, static_cast<uint16_t>(picture.size() + 1));
    out.insert(out.end(), len, len + 2);
    out.insert(out.end(), picture.begin(), picture.end());
    out.push_back(0);
  }
  for (const std::vector<uint8_t>& array : decl.arrays)
    out.insert(out.end(), array.begin(), array.end());
  return out;
}

bool descriptorsEnd(const FileHeader& header, const uint8_t* bytes, size_t n, uint64_t* end) {
  // Here `bytes` starts just after the file header, and `at` counts from there. The position is
  // kept in 64 bits so that adding up counts read from a file cannot wrap.
  uint64_t at = uint64_t{header.fieldCount} * kFieldDescriptorSize;
  for (unsigned k = 0; k < header.keyCount; ++k) {
    // Each head is checked to lie within n before its count is read. The bodies may run past n for
    // the moment; the next check or the last one finds that.
    if (at + kKeyDescriptorSize > n) return false;
    at += kKeyDescriptorSize + uint64_t{bytes[at]} * kKeyComponentSize;
  }
  for (unsigned p = 0; p < header.pictureCount; ++p) {
    if (at + 2 > n) return false;
    at += 2 + uint64_t{decodeU16(bytes + at)};
  }
  for (unsigned a = 0; a < header.arrayCount; ++a) {
    if (at + 6 > n) return false;
    // An array has a head of 6 bytes with its count in bytes 2 and 3, then 4 bytes for each
    // element: a count of 3 takes 18 bytes.
    at += 6 + 4 * uint64_t{decodeU16(bytes + at + 2)};
  }
  // Catches a last item whose body goes past the bytes given. On failure *end is not set.
  if (at > n) return false;
  *end = kFileHeaderSize + at;
  return true;
}

// Pictures are counted here without their ending zero; dataOffsetFor adds that one byte for each
// picture. Code that needs the position of the first record must therefore use dataOffsetFor.
uint32_t declarationDescriptorBytes(const FileDeclaration& decl) {
  uint32_t total = static_cast<uint32_t>(decl.fields.size() * kFieldDescriptorSize);
  for (const KeyDeclaration& k : decl.keys)
    total += static_cast<uint32_t>(kKeyDescriptorSize + kKeyComponentSize * k.components.size());
  for (const std::string& picture : decl.pictures)
    total += static_cast<uint32_t>(2 + picture.size());
  for (const std::vector<uint8_t>& array : decl.arrays)
    total += static_cast<uint32_t>(array.size());
  return total;
}

uint32_t dataOffsetFor(const FileDeclaration& decl) {
  return static_cast<uint32_t>(kFileHeaderSize) + declarationDescriptorBytes(decl) +
         static_cast<uint32_t>(decl.pictures.size());
}

uint32_t standardTime(const platform::LocalTime& t) {
  // Hundredths of a second since midnight plus 1, so midnight is 1 and never 0. 13:45:30.25 gives
  // 4680000 + 270000 + 3000 + 25 + 1 = 4953026.
  return static_cast<uint32_t>(t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredth +
                               1);
}

namespace {
// Days from 1 March of year 0 in the proleptic Gregorian calendar.
int64_t civilDays(int64_t y, int64_t m, int64_t d) {
  // January and February count with the year before, which puts the leap day at the end of the
  // year, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are moved down first to land in the right
  // era of 400 years.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Gives the day within a year that starts in March: 1 March is 0, and 1 April is (153 + 2) / 5 =
  // 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}
}  // namespace

uint32_t standardDate(const platform::LocalTime& t) {
  // 28 December 1800 is day 0, so 1 January 1801 is day 4.
  return static_cast<uint32_t>(civilDays(t.year, t.month, t.day) - civilDays(1800, 12, 28));
}

void renewChangeStamp(const platform::LocalTime& now, uint32_t* time, uint32_t* date) {
  uint32_t newTime = standardTime(now);
  uint32_t newDate = standardDate(now);
  // The time stays below 2 to the power 24, since a day has 8640000 hundredths, so the low byte of
  // the date fits above it in one word.
  uint32_t oldCombined = *time | ((*date & 0xFF) << 24);
  // Two changes within the same hundredth would give equal stamps. Adding 1 makes the new stamp
  // differ from the one it replaces.
  if ((newTime | ((newDate & 0xFF) << 24)) == oldCombined) newTime += 1;
  *time = newTime;
  *date = newDate;
}

}  // namespace hv::datafile
