#include "tools/layout_evidence.h"

#include <algorithm>

#include "util/coding.h"

namespace hv::tools {
namespace {

using datafile::kFieldDescriptorSize;
using datafile::kFileHeaderSize;
using datafile::kKeyComponentSize;
using datafile::kKeyDescriptorSize;
using datafile::kRecordPrefixSize;

std::string u(uint64_t n) { return std::to_string(n); }

// What walking the descriptors with one set of counts finds.
struct Walk {
  bool whole = false;      // they lie wholly in the bytes given
  bool sound = true;       // and each reads as a descriptor of its kind
  uint64_t end = 0;        // the file offset where they end
  uint32_t fieldsEnd = 0;  // where the fields end in the record data
};

// A descriptor's name: printable characters, "PRE:NAME" with the prefix of
// the file's first descriptor.
bool named(const uint8_t* name, std::string* prefix) {
  const std::string text(reinterpret_cast<const char*>(name), 16);
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 3) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  const std::string own = text.substr(0, colon);
  if (prefix->empty()) *prefix = own;
  return *prefix == own;
}

struct FieldSeen {
  uint8_t type;
  uint16_t offset, length;
};

// Walks the descriptors from the start of `b`.  With `stopUnsound` the
// walk gives up at the first descriptor that does not read as one (the
// caller only wants sound readings), leaving `whole` false.
Walk walk(const SlotLayout& l, const uint8_t* b, size_t n, bool stopUnsound) {
  Walk w;
  std::string prefix;
  std::vector<FieldSeen> fields;
  uint64_t at = 0;
  auto unsound = [&] {
    w.sound = false;
    return stopUnsound;
  };
  for (unsigned i = 0; i < l.fieldCount; ++i) {
    if (at + kFieldDescriptorSize > n) return w;
    const uint8_t* d = b + at;
    if (!named(d + 1, &prefix) && unsound()) return w;
    const FieldSeen f{d[0], decodeU16(d + 17), decodeU16(d + 19)};
    fields.push_back(f);
    w.fieldsEnd = std::max<uint32_t>(w.fieldsEnd, uint32_t{f.offset} + f.length);
    at += kFieldDescriptorSize;
  }
  for (unsigned k = 0; k < l.keyCount; ++k) {
    if (at + kKeyDescriptorSize > n) return w;
    const uint8_t* d = b + at;
    const unsigned parts = d[0];
    if (at + kKeyDescriptorSize + uint64_t{parts} * kKeyComponentSize > n) return w;
    bool fits = named(d + 1, &prefix) && parts > 0;
    unsigned length = 0;
    for (unsigned c = 0; c < parts && fits; ++c) {
      const uint8_t* p = d + kKeyDescriptorSize + c * kKeyComponentSize;
      const unsigned number = decodeU16(p + 1);
      length += p[5];
      fits = number >= 1 && number <= fields.size() && fields[number - 1].type == p[0] &&
             fields[number - 1].offset == decodeU16(p + 3) && fields[number - 1].length == p[5];
    }
    if ((!fits || length != d[18]) && unsound()) return w;
    at += kKeyDescriptorSize + uint64_t{parts} * kKeyComponentSize;
  }
  for (unsigned p = 0; p < l.pictureCount; ++p) {
    if (at + 2 > n) return w;
    const unsigned length = decodeU16(b + at);
    if (at + 2 + length > n) return w;
    if ((length == 0 || b[at + 2 + length - 1] != 0) && unsound()) return w;
    at += 2 + uint64_t{length};
  }
  for (unsigned a = 0; a < l.arrayCount; ++a) {
    if (at + 6 > n) return w;
    at += 6 + 4 * uint64_t{decodeU16(b + at + 2)};
    if (at > n) return w;
  }
  w.whole = true;
  w.end = kFileHeaderSize + at;
  return w;
}

// The file's length is exactly that of its slots from the data offset.
bool lengthConfirms(const SlotLayout& l, uint32_t recordCount, uint64_t fileSize) {
  return l.recordLength >= kRecordPrefixSize && fileSize >= l.dataOffset &&
         fileSize - l.dataOffset == uint64_t{recordCount} * l.recordLength;
}

// The bytes from the data offset are whole slots.
bool wholeSlots(const SlotLayout& l, uint64_t fileSize) {
  return l.recordLength >= kRecordPrefixSize && fileSize >= l.dataOffset &&
         (fileSize - l.dataOffset) % l.recordLength == 0;
}

struct Candidate {
  SlotLayout layout;
  std::string field;  // the header field that changes
  uint64_t from = 0, to = 0;
};

std::string countsText(const SlotLayout& l) {
  return u(l.fieldCount) + " fields, " + u(l.keyCount) + " keys, " + u(l.pictureCount) +
         " pictures, " + u(l.arrayCount) + " arrays";
}

std::string lengthWords(const SlotLayout& l, uint32_t recordCount, uint64_t fileSize) {
  return "the file's " + u(fileSize) + " bytes hold its " + u(recordCount) + " slots of " +
         u(l.recordLength) + " bytes from there exactly";
}

// The readings in which the data offset is right and one count is wrong:
// every value of one count whose descriptors end at the data offset.
void countCandidates(const SlotLayout& h, const uint8_t* b, size_t n, std::vector<Candidate>* out) {
  const uint64_t room = h.dataOffset > kFileHeaderSize ? h.dataOffset - kFileHeaderSize : 0;
  if (h.dataOffset < kFileHeaderSize || room > n) return;
  // Takes the reading when its descriptors, walked as `w`, end at the data
  // offset.
  auto take = [&](const Walk& w, SlotLayout l, const char* field, uint64_t from, uint64_t to) {
    if (w.whole && w.sound && w.end == h.dataOffset) out->push_back({l, field, from, to});
  };
  auto tryLayout = [&](SlotLayout l, const char* field, uint64_t from, uint64_t to) {
    take(walk(l, b, n, true), l, field, from, to);
  };
  for (uint64_t f = 0; f * kFieldDescriptorSize <= room && f <= UINT16_MAX; ++f) {
    if (f == h.fieldCount) continue;
    SlotLayout l = h;
    l.fieldCount = static_cast<uint16_t>(f);
    tryLayout(l, "field count", h.fieldCount, f);
  }
  for (unsigned k = 0; k <= UINT8_MAX && k * kKeyDescriptorSize <= room; ++k) {
    if (k == h.keyCount) continue;
    SlotLayout l = h;
    l.keyCount = static_cast<uint8_t>(k);
    tryLayout(l, "key count", h.keyCount, k);
  }
  // Each picture takes at least 3 bytes and each array 6, so the counts to
  // try end where that many would pass the data offset.
  for (uint64_t p = 0; p * 3 <= room && p <= UINT16_MAX; ++p) {
    if (p == h.pictureCount) continue;
    SlotLayout l = h;
    l.pictureCount = static_cast<uint16_t>(p);
    const Walk w = walk(l, b, n, true);
    if (!w.sound) break;  // the pictures stop reading as pictures
    take(w, l, "picture count", h.pictureCount, p);
  }
  for (uint64_t a = 0; a * 6 <= room && a <= UINT16_MAX; ++a) {
    if (a == h.arrayCount) continue;
    SlotLayout l = h;
    l.arrayCount = static_cast<uint16_t>(a);
    const Walk w = walk(l, b, n, true);
    if (!w.whole) break;
    take(w, l, "array count", h.arrayCount, a);
  }
}

}  // namespace

SlotLayout slotLayoutOf(const datafile::FileHeader& h) {
  return {h.fieldCount, h.keyCount, h.pictureCount, h.arrayCount, h.dataOffset, h.recordLength};
}

void applySlotLayout(const SlotLayout& l, datafile::FileHeader* h) {
  h->fieldCount = l.fieldCount;
  h->keyCount = l.keyCount;
  h->pictureCount = l.pictureCount;
  h->arrayCount = l.arrayCount;
  h->dataOffset = l.dataOffset;
  h->recordLength = l.recordLength;
}

LayoutReading readSlotLayout(const datafile::FileHeader& header, const uint8_t* b, size_t n,
                             uint64_t fileSize) {
  const SlotLayout h = slotLayoutOf(header);
  const uint32_t count = header.recordCount;
  LayoutReading r;
  r.layout = h;
  const Walk own = walk(h, b, n, false);
  if (own.whole && own.end == h.dataOffset) {
    r.decided = true;
    r.descriptorsRead = own.sound;
    // The record length against the fields: taken from them only when the
    // file's length holds the slots exactly with it and not with the
    // header's.
    const uint32_t fromFields = own.fieldsEnd + kRecordPrefixSize;
    if (own.sound && count > 0 && fromFields != h.recordLength && fromFields <= UINT16_MAX) {
      SlotLayout l = h;
      l.recordLength = static_cast<uint16_t>(fromFields);
      if (lengthConfirms(l, count, fileSize) && !lengthConfirms(h, count, fileSize)) {
        r.layout = l;
        r.changes.push_back("record length " + u(h.recordLength) + " -> " + u(fromFields) +
                            ": the fields end at byte " + u(own.fieldsEnd) +
                            " of the record, and " + lengthWords(l, count, fileSize));
      }
    }
    return r;
  }

  std::vector<Candidate> candidates;
  if (own.whole && own.sound && own.end <= UINT32_MAX) {
    SlotLayout l = h;
    l.dataOffset = static_cast<uint32_t>(own.end);
    candidates.push_back({l, "data offset", h.dataOffset, own.end});
  }
  countCandidates(h, b, n, &candidates);

  std::vector<const Candidate*> confirmed, whole;
  for (const Candidate& c : candidates) {
    if (lengthConfirms(c.layout, count, fileSize)) confirmed.push_back(&c);
    if (wholeSlots(c.layout, fileSize)) whole.push_back(&c);
  }
  const Candidate* taken = confirmed.size() == 1                    ? confirmed[0]
                           : confirmed.empty() && whole.size() == 1 ? whole[0]
                                                                    : nullptr;
  if (taken != nullptr) {
    r.decided = true;
    r.descriptorsRead = true;
    r.layout = taken->layout;
    std::string because =
        taken->field == "data offset"
            ? ": the descriptors (" + countsText(h) + ") end there"
            : ": with it the descriptors end at the data offset " + u(h.dataOffset);
    because += lengthConfirms(taken->layout, count, fileSize)
                   ? ", and " + lengthWords(taken->layout, count, fileSize)
                   : ", and the bytes from there are whole slots";
    r.changes.push_back(taken->field + " " + u(taken->from) + " -> " + u(taken->to) + because);
    return r;
  }

  r.why = own.whole ? "its descriptors (" + countsText(h) + " by its header) end at byte " +
                          u(own.end) + ", not at its data offset " + u(h.dataOffset)
                    : "its descriptors (" + countsText(h) +
                          " by its header) run past the end of the file";
  if (candidates.empty()) {
    r.why +=
        ", and no other count or data offset makes them read as descriptors that end "
        "where the slots begin";
  } else {
    std::string readings;
    for (const Candidate& c : candidates)
      readings += (readings.empty() ? "" : " or ") + c.field + " " + u(c.to);
    r.why += "; " + readings + " would each fit the descriptors, and the file's length (" +
             u(fileSize) + " bytes) does not tell which";
  }
  r.why += ", so where its slots begin is unknown";
  return r;
}

}  // namespace hv::tools
