/*
 * Converts journal entries to and from checked slots of bytes, and picks the newest valid entry of
 * a journal file. Writing here ends at the encoded buffer, which the caller must put on disk.
 * Reading goes from readJournalAt through readJournalSlotsAt, which fetches the raw bytes, to
 * newestJournalSlot, which tries the current slot layouts before the earlier one. Signature and
 * check sum are tested before the contents of a slot are believed, and a slot that fails counts as
 * empty.
 */
#include "layouts/journal.h"

#include <cstring>

#include "platform/env.h"
#include "util/coding.h"

namespace hv::layouts {
namespace {

using platform::env;

constexpr char kSignature[4] = {'H', 'V', 'J', '3'};
// Also the limit for the file list, which has 4092 - 80 = 4012 bytes. A file with a 12-byte name
// and no alternate takes 1 + 1 + 12 + 1 + 8 + 4 = 27 of them.
constexpr size_t kChecked = kJournalSlotSize - 4;  // bytes covered by the check sum
constexpr size_t kRefusedAt = 76;
constexpr size_t kFilesAt = 80;

// The layout before the count of refused records: the files from byte 76.
constexpr char kSecondSignature[4] = {'H', 'V', 'J', '2'};
constexpr size_t kSecondFilesAt = 76;

// The earlier layout: slots of 80 bytes, the check sum at 76.
constexpr char kEarlierSignature[4] = {'H', 'V', 'J', '1'};
constexpr size_t kEarlierSlotSize = 80;
constexpr size_t kEarlierChecked = 76;

uint32_t checkSum(const uint8_t* p, size_t n) { return fnv1a(p, n); }

}  // namespace

const char* journalStepText(JournalStep step) {
  switch (step) {
    case JournalStep::kNone: return "not begun";
    case JournalStep::kLocationMove: return "renaming the location file";
    case JournalStep::kLocationFill: return "filling the new location file";
    case JournalStep::kLocationErase: return "erasing the old location file";
    case JournalStep::kCemeteryMove: return "renaming the cemetery and remarks-name files";
    case JournalStep::kCemeteryFill: return "filling the new cemetery and remarks-name files";
    case JournalStep::kCemeteryErase: return "erasing the old cemetery and remarks-name files";
    case JournalStep::kBuild: return "rebuilding the key files";
    case JournalStep::kDone: return "converted";
  }
  return "unknown";
}

namespace {

// The database part of a slot, bytes 8 to 72 (both layouts).
void encodeDatabase(const JournalEntry& entry, uint8_t* out) {
  out[8] = static_cast<uint8_t>(entry.step);
  encodeText(out + 9, 3, entry.release);
  encodeText(out + 12, 12, entry.D_NAME);
  encodeText(out + 24, 12, entry.L_NAME);
  encodeText(out + 36, 12, entry.R_NAME);
  encodeText(out + 48, 25, entry.DESC);
}

// Unlike encodeDatabase, this also handles the sequence number at byte 4. It tests neither
// signature nor check sum, so callers must do that first.
bool decodeDatabase(const uint8_t* bytes, JournalEntry* entry) {
  const uint8_t step = bytes[8];
  // Steps 1 to 8 pass; kNone (0) is refused, so an entry at kNone would not read back.
  if (step < static_cast<uint8_t>(JournalStep::kLocationMove) ||
      step > static_cast<uint8_t>(JournalStep::kDone))
    return false;
  const std::string release = decodeText(bytes + 9, 3);
  if (release != "2.X" && release != "3.X") return false;
  entry->sequence = decodeU32(bytes + 4);
  entry->step = static_cast<JournalStep>(step);
  entry->release = release;
  entry->D_NAME = decodeText(bytes + 12, 12);
  entry->L_NAME = decodeText(bytes + 24, 12);
  entry->R_NAME = decodeText(bytes + 36, 12);
  entry->DESC = decodeText(bytes + 48, 25);
  entry->files.clear();
  return true;
}

// Leaves parts, locationConverted and locationRefused as they were, since this layout lacks them.
// newestJournalSlot passes a fresh entry, where they are 0 and false.
bool decodeEarlierSlot(const uint8_t* bytes, JournalEntry* entry) {
  if (std::memcmp(bytes, kEarlierSignature, 4) != 0) return false;
  if (decodeU32(bytes + kEarlierChecked) != checkSum(bytes, kEarlierChecked)) return false;
  return decodeDatabase(bytes, entry);
}

}  // namespace

// On false the buffer is already partly filled and has no check sum, so it must not be written to
// disk.
bool encodeJournalSlot(const JournalEntry& entry, uint8_t out[kJournalSlotSize]) {
  std::memset(out, 0, kJournalSlotSize);
  std::memcpy(out, kSignature, 4);
  encodeU32(out + 4, entry.sequence);
  encodeDatabase(entry, out);
  if (entry.files.size() > 255) return false;
  out[73] = static_cast<uint8_t>(entry.files.size());
  out[74] = entry.parts;
  out[75] = entry.locationConverted ? 1 : 0;
  encodeU32(out + kRefusedAt, entry.locationRefused);
  size_t at = kFilesAt;
  for (const JournalFile& f : entry.files) {
    if (f.name.size() > 255 || f.alternate.size() > 255) return false;
    const size_t need = 1 + 1 + f.name.size() + 1 + f.alternate.size() + 8 + 4;
    if (at + need > kChecked) return false;
    out[at++] = static_cast<uint8_t>(f.expectation);
    out[at++] = static_cast<uint8_t>(f.name.size());
    std::memcpy(out + at, f.name.data(), f.name.size());
    at += f.name.size();
    out[at++] = static_cast<uint8_t>(f.alternate.size());
    std::memcpy(out + at, f.alternate.data(), f.alternate.size());
    at += f.alternate.size();
    // The low half goes first: a size of 5000000000 is stored as 705032704, then 1.
    encodeU32(out + at, static_cast<uint32_t>(f.size));
    encodeU32(out + at + 4, static_cast<uint32_t>(f.size >> 32));
    encodeU32(out + at + 8, f.fingerprint);
    at += 12;
  }
  // Must follow all other writes to the slot, because the sum covers them.
  encodeU32(out + kChecked, checkSum(out, kChecked));
  return true;
}

bool decodeJournalSlot(const uint8_t bytes[kJournalSlotSize], JournalEntry* entry) {
  const bool current = std::memcmp(bytes, kSignature, 4) == 0;
  if (!current && std::memcmp(bytes, kSecondSignature, 4) != 0) return false;
  if (decodeU32(bytes + kChecked) != checkSum(bytes, kChecked)) return false;
  // Decoding fills a local entry, so a slot refused halfway leaves the caller's entry unchanged.
  JournalEntry e;
  if (!decodeDatabase(bytes, &e)) return false;
  e.parts = bytes[74];
  if (current) {
    if (bytes[75] > 1) return false;
    e.locationConverted = bytes[75] == 1;
    e.locationRefused = decodeU32(bytes + kRefusedAt);
  }
  size_t at = current ? kFilesAt : kSecondFilesAt;
  // Reads a length byte and that many bytes, moving the shared position on. A length that would
  // reach into the check sum fails the slot.
  auto text = [&](std::string* out) {
    if (at >= kChecked) return false;
    const size_t n = bytes[at++];
    if (at + n > kChecked) return false;
    out->assign(reinterpret_cast<const char*>(bytes + at), n);
    at += n;
    return true;
  };
  for (unsigned i = 0; i < bytes[73]; ++i) {
    JournalFile f;
    if (at >= kChecked) return false;
    const uint8_t expectation = bytes[at++];
    if (expectation < 1 || expectation > 4) return false;
    f.expectation = static_cast<JournalFile::Expectation>(expectation);
    // The order matters: the test for the 12 bytes of size and fingerprint holds only after both
    // texts have moved the position.
    if (!text(&f.name) || !text(&f.alternate) || at + 12 > kChecked) return false;
    f.size = uint64_t{decodeU32(bytes + at)} | (uint64_t{decodeU32(bytes + at + 4)} << 32);
    f.fingerprint = decodeU32(bytes + at + 8);
    at += 12;
    e.files.push_back(std::move(f));
  }
  *entry = std::move(e);
  return true;
}

namespace {

// Slot i of the journal's bytes, of the current layout or, failing that,
// of the earlier one.
bool decodeJournalSlotAt(const uint8_t* slots, int i, JournalEntry* entry) {
  if (decodeJournalSlot(slots + i * kJournalSlotSize, entry)) return true;
  // Slot 1 starts at byte 80 here, not 4096. In a current journal that byte lies in slot 0's file
  // list, and the signature and check sum keep it from passing as a slot.
  return decodeEarlierSlot(slots + i * kEarlierSlotSize, entry);
}

}  // namespace

int readJournalSlotsAt(const std::string& path, uint8_t slots[2 * kJournalSlotSize],
                       bool* present) {
  // Zeroing first lets a short file, such as the 160 bytes of the earlier layout, read as empty
  // beyond its end.
  std::memset(slots, 0, 2 * kJournalSlotSize);
  *present = env().exists(path);
  if (!*present) return 0;
  platform::FileHandle h = platform::kNoHandle;
  int rc = env().open(path, platform::Access::ReadOnly, platform::Sharing::Exclusive, &h);
  if (rc != 0) return rc;
  size_t got = 0;
  rc = env().read(h, 0, slots, 2 * kJournalSlotSize, &got);
  (void)env().close(h);
  return rc;
}

int newestJournalSlot(const uint8_t slots[2 * kJournalSlotSize], JournalEntry* entry) {
  int newest = -1;
  for (int i = 0; i < 2; ++i) {
    JournalEntry e;
    if (!decodeJournalSlotAt(slots, i, &e)) continue;
    // The entry's sequence is compared only once a slot has filled it. Sequences 7 and 8 give slot
    // 1; equal ones keep slot 0.
    if (newest < 0 || e.sequence > entry->sequence) {
      *entry = e;
      newest = i;
    }
  }
  return newest;
}

int readJournalAt(const std::string& path, JournalEntry* entry, bool* found) {
  uint8_t slots[2 * kJournalSlotSize];
  bool present = false;
  *found = false;
  const int rc = readJournalSlotsAt(path, slots, &present);
  // When no slot is valid, the entry stays as the caller passed it, so test found before using it.
  if (rc == 0 && present) *found = newestJournalSlot(slots, entry) >= 0;
  return rc;
}

}  // namespace hv::layouts
