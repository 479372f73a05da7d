#include "app/journal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/statements.h"
#include "datafile/disk_names.h"
#include "datafile/io_failure.h"
#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::app {
namespace {

using layouts::newestJournalSlot;
using layouts::readJournalSlotsAt;
using platform::env;

[[noreturn]] void journalFailure(int code) {
  runtime::setCurrentError(code);
  runtime::fatalError(journalPath(), code);
}

// The run's journal's slots; a refused open or read stops the program.
// False when there is no journal file.
bool readSlots(uint8_t slots[2 * kJournalSlotSize]) {
  bool present = false;
  const int rc = readJournalSlotsAt(journalPath(), slots, &present);
  if (rc != 0) journalFailure(rc);
  return present;
}

}  // namespace

std::string journalPath() { return datafile::absoluteName(kJournalFileName, false); }

bool readJournal(JournalEntry* entry) {
  uint8_t slots[2 * kJournalSlotSize];
  if (!readSlots(slots)) return false;
  return newestJournalSlot(slots, entry) >= 0;
}

namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return env().currentDirectory();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The directories whose creates, renames and removes the entry's step
// relies on: the run's own and those of the files it names.
std::vector<std::string> directoriesOf(const JournalEntry& entry) {
  std::vector<std::string> dirs{directoryOf(journalPath())};
  for (const JournalFile& f : entry.files)
    for (const std::string* name : {&f.name, &f.alternate}) {
      if (name->empty() || (*name)[0] != '/') continue;
      const std::string dir = directoryOf(*name);
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
  return dirs;
}

void syncDirectories(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    const int rc = env().syncDirectory(dir);
    if (rc != 0) journalFailure(rc);
  }
}

}  // namespace

void writeJournal(const JournalEntry& entry) {
  // What the steps before this one created, renamed and removed is on disk
  // before the journal says they are done.
  syncDirectories(directoriesOf(entry));
  uint8_t slots[2 * kJournalSlotSize];
  const bool present = readSlots(slots);
  JournalEntry newest;
  const int slot = newestJournalSlot(slots, &newest);
  JournalEntry next = entry;
  next.sequence = slot < 0 ? 1 : newest.sequence + 1;
  const int target = slot < 0 ? 0 : 1 - slot;

  const std::string path = journalPath();
  platform::FileHandle h = platform::kNoHandle;
  bool whole = !present;
  int rc = present ? env().open(path, platform::Access::ReadWrite, platform::Sharing::Exclusive, &h)
                   : env().create(path, &h);
  if (rc != 0 && present && slot < 0) {
    // A file holding no entry that cannot be written in place (a symbolic
    // link, which is never written through) is replaced by a new journal.
    rc = env().create(path, &h);
    whole = true;
  }
  if (rc != 0) journalFailure(rc);
  uint8_t bytes[2 * kJournalSlotSize];
  size_t offset = 0, length = kJournalSlotSize;
  bool fits = true;
  if (!whole) {
    fits = encodeJournalSlot(next, bytes);
    offset = static_cast<size_t>(target) * kJournalSlotSize;
  } else {
    // A new journal is written whole, the other slot empty.
    std::memset(bytes, 0, sizeof bytes);
    fits = encodeJournalSlot(next, bytes + target * kJournalSlotSize);
    length = sizeof bytes;
  }
  if (!fits) {
    (void)env().close(h);
    journalFailure(runtime::kInvalidFilename);
  }
  size_t written = 0;
  rc = env().write(h, offset, bytes, length, &written);
  if (rc == 0 && written != length) {
    // A full disk cuts the write short: the input/output failure report,
    // with the system error of the write.
    const int full = platform::lastSystemError();
    (void)env().close(h);
    platform::recordSystemError(full);
    reportFailure(datafile::ioFailureOf(path));
  }
  if (rc == 0) rc = env().commit(h);
  const int closed = env().close(h);
  if (rc == 0) rc = closed;
  if (rc != 0) journalFailure(rc);
  // A new journal's name is on disk before anything it describes moves: a
  // rename it explains may leave the old file marked read-only for a
  // moment, which only a run that finds the journal clears.
  if (whole) syncDirectories({directoryOf(path)});
}

void removeJournal() {
  const std::string path = journalPath();
  if (!env().exists(path)) return;
  const int rc = env().remove(path);
  if (rc != 0) runtime::setCurrentError(rc);
}

}  // namespace hv::app
