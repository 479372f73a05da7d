// The fuzzer's bytes as HVCONV.JNL beside an installation caught in the
// middle of a conversion (journal_installation.h): the journal's reader,
// which hands a refused read back, and for an entry read, the check of the
// directory against it (journalDifference).
// Each input is read twice: as it is, and with the check sums of its slots
// made right, since mutated bytes would almost never carry a valid check sum
// and the slot decoder and the directory check would never be reached.
// An entry read must encode back to a slot that decodes to the same entry:
// the next step of the run rewrites it so.
#include <cstdio>
#include <cstdlib>

#include "app/journal.h"
#include "app/journal_expectations.h"
#include "journal_installation.h"

namespace {

using namespace hv;

uint32_t checkSum(const uint8_t* p, size_t n) { return fnv1a(p, n); }

// The input with the check sum of every slot that carries a signature made
// right: the first layout's 80-byte slots first, then the 4096-byte ones.
fuzz::Bytes withCheckSums(const uint8_t* data, size_t size) {
  fuzz::Bytes b(data, data + size);
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = i * 80;
    if (at + 80 <= b.size() && std::memcmp(b.data() + at, "HVJ1", 4) == 0)
      encodeU32(b.data() + at + 76, checkSum(b.data() + at, 76));
  }
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = i * app::kJournalSlotSize;
    if (at + app::kJournalSlotSize <= b.size() &&
        (std::memcmp(b.data() + at, "HVJ2", 4) == 0 || std::memcmp(b.data() + at, "HVJ3", 4) == 0))
      encodeU32(b.data() + at + 4092, checkSum(b.data() + at, 4092));
  }
  return b;
}

bool same(const app::JournalEntry& a, const app::JournalEntry& b) {
  return a.step == b.step && a.release == b.release && a.D_NAME == b.D_NAME &&
         a.L_NAME == b.L_NAME && a.R_NAME == b.R_NAME && a.DESC == b.DESC &&
         a.sequence == b.sequence && a.parts == b.parts &&
         a.locationConverted == b.locationConverted && a.locationRefused == b.locationRefused &&
         a.files == b.files;
}

// A recorded name that leaves the scratch directory: the check would read
// whatever the machine holds there.
bool leavesDirectory(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

void readAndCheck() {
  app::JournalEntry entry;
  bool found = false;
  if (layouts::readJournalAt(app::journalPath(), &entry, &found) != 0 || !found) return;
  if (entry.files.size() <= 255) {
    uint8_t slot[app::kJournalSlotSize];
    app::JournalEntry again;
    if (!app::encodeJournalSlot(entry, slot) || !layouts::decodeJournalSlot(slot, &again) ||
        !same(entry, again)) {
      std::fprintf(stderr, "a journal entry read does not encode back to itself\n");
      std::abort();
    }
  }
  std::vector<app::JournalFile> inside;
  for (const app::JournalFile& f : entry.files)
    if (!leavesDirectory(f.name) && !leavesDirectory(f.alternate)) inside.push_back(f);
  entry.files = inside;
  app::journalDifference(entry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  fuzz::writeJournalInstallation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeBytes(app::kJournalFileName, data, size);
  readAndCheck();
  const fuzz::Bytes fixed = withCheckSums(data, size);
  if (!std::equal(fixed.begin(), fixed.end(), data)) {
    fuzz::writeBytes(app::kJournalFileName, fixed);
    readAndCheck();
  }
  return 0;
}
