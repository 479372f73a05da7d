// Where a data file's slots begin, read from every piece of evidence the
// file holds rather than from one header field alone.
//
// Five header fields fix where the slots lie: the field, key, picture and
// array counts say where the descriptors end, the data offset where slot 1
// begins, and the two must agree.  A damaged file can have either wrong.
// The evidence that decides between them:
//   - the descriptors themselves, read with a set of counts: every field and
//     key descriptor carries a name "PRE:NAME" with the one prefix of the
//     file, every key's parts name fields of the file with their type,
//     offset and length and add up to the key's length, every picture text
//     ends in its zero byte;
//   - the file's length, which a file at rest fills exactly with its slots:
//     data offset + record count x record length;
//   - the record length against the fields, which end where the record
//     data ends.
// The reading the header gives is kept whenever its descriptors end at its
// data offset.  Otherwise two readings are weighed: the counts are right
// and the data offset is wrong (it moves to where the descriptors end), or
// the data offset is right and one count is wrong (the one value of that
// count whose descriptors end there).  A reading is taken only when its
// descriptors read as descriptors and the file's length confirms it over
// the others; where no reading, or more than one, is consistent, nothing
// is decided and the reason says what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/file_format.h"

namespace hv::tools {

// The header fields that say where the slots lie.
struct SlotLayout {
  uint16_t fieldCount = 0;
  uint8_t keyCount = 0;
  uint16_t pictureCount = 0;
  uint16_t arrayCount = 0;
  uint32_t dataOffset = 0;
  uint16_t recordLength = 0;
  bool operator==(const SlotLayout&) const = default;
};

SlotLayout slotLayoutOf(const datafile::FileHeader& header);
// Sets the header fields the layout stands for.
void applySlotLayout(const SlotLayout& layout, datafile::FileHeader* header);

struct LayoutReading {
  bool decided = false;  // false: no consistent reading; `why` says what was found
  SlotLayout layout;     // the reading taken (the header's own when nothing changes)
  // The descriptors of the reading taken read as descriptors: names of one
  // prefix in plain text, key parts that match the fields.
  bool descriptorsRead = false;
  std::vector<std::string> changes;  // each header field that changes, and why
  std::string why;
};

// `descriptors` are the bytes from the end of the header on (as many as the
// file holds, or at least as far as the descriptors reach), `fileSize` the
// file's length.
LayoutReading readSlotLayout(const datafile::FileHeader& header, const uint8_t* descriptors,
                             size_t n, uint64_t fileSize);

}  // namespace hv::tools
