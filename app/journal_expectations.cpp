/*
 * Ties each journal step to the state its files must be in, and later compares the directory with
 * that record. One half, reached through expectedFiles, runs as a step is recorded: it turns file
 * declarations into JournalFile entries holding a size and a hash, or a layout for files still
 * being filled. The other half, reached through requireJournalMatches, reads such entries back,
 * resolves their names on disk and stops the program at the first mismatch. Both halves share
 * fingerprintOf, so a recorded hash and a later one are comparable only while that function
 * computes them the same way.
 */
#include "app/journal_expectations.h"

#include <algorithm>
#include <cstring>

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/preflight.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "platform/env.h"
#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::app {
namespace {

using datafile::FileDeclaration;
using platform::env;
using Expectation = JournalFile::Expectation;

// The span is part of what a journal's hashes mean: with another value, a journal left by an
// interrupted run would no longer match unchanged files longer than the smaller span.
constexpr size_t kFingerprintSpan = 4096;

// found stays false when the file could not be opened or read, which keeps such a file from
// matching an entry even if size and hash are both 0.
struct Fingerprint {
  bool found = false;
  uint64_t size = 0;
  uint32_t hash = 0;
};

// The size and fingerprint of the file at `path` (resolved on disk): its
// first and its last 4096 bytes, without the header of a data file, whose
// counters a repair may rewrite and whose create bit an opening may correct.
Fingerprint fingerprintOf(const std::string& path) {
  Fingerprint f;
  platform::FileHandle h = platform::kNoHandle;
  if (env().open(path, platform::Access::ReadOnly, platform::Sharing::Shared, &h) != 0) return f;
  uint64_t size = 0;
  bool read = env().size(h, &size) == 0;
  const uint64_t headEnd = std::min<uint64_t>(size, kFingerprintSpan);
  // The tail never overlaps the head. At 10000 bytes it starts at 5904 and holds 4096 bytes; at
  // 5000 it starts at 4096 and holds 904; at 3000 the head is the whole file and the tail is
  // empty.
  const uint64_t tailAt = std::max(headEnd, size > kFingerprintSpan ? size - kFingerprintSpan : 0);
  std::vector<uint8_t> head(static_cast<size_t>(headEnd));
  std::vector<uint8_t> tail(static_cast<size_t>(size - tailAt));
  size_t gotHead = 0, gotTail = 0;
  // A failure is carried in read instead of returning at once, so that the handle is closed on
  // every path.
  read = read && env().read(h, 0, head.data(), head.size(), &gotHead) == 0 &&
         env().read(h, tailAt, tail.data(), tail.size(), &gotTail) == 0;
  (void)env().close(h);
  if (!read) return f;
  // Cut to the bytes really read, so that the zeros the buffers were filled with don't enter the
  // hash.
  head.resize(gotHead);
  tail.resize(gotTail);
  // The signature is compared low byte first. A file without it is hashed from its first byte.
  const bool dataFile = head.size() >= 2 && head[0] == (datafile::kFileSignature & 0xFF) &&
                        head[1] == (datafile::kFileSignature >> 8);
  // A data file cut off inside its header has fewer bytes than the header size; the minimum keeps
  // the length passed to the hash from wrapping below zero.
  const size_t skip = dataFile ? std::min(head.size(), datafile::kFileHeaderSize) : 0;
  f.found = true;
  f.size = size;
  // The hash of the head is the starting value for the tail, so the result depends on both parts
  // and on their order.
  f.hash = fnv1a(tail.data(), tail.size(), fnv1a(head.data() + skip, head.size() - skip));
  return f;
}

// A recorded name back to a path of the directory.
std::string pathOf(const std::string& name) {
  // A leading slash marks a name stored as a full path; other names are taken from the current
  // directory, so the check must run in the directory the journal was written for.
  if (name.empty() || name[0] == '/') return datafile::resolveOnDisk(name);
  return datafile::resolveOnDisk(env().currentDirectory() + "/" + name);
}

JournalFile recorded(Expectation expectation, const std::string& path,
                     const std::string& alternate = std::string()) {
  JournalFile f;
  f.expectation = expectation;
  f.name = shownPath(path);
  f.alternate = alternate.empty() ? std::string() : shownPath(alternate);
  const Fingerprint p = fingerprintOf(path);
  f.size = p.size;
  f.fingerprint = p.hash;
  return f;
}

// Each existing file of `decl` (data, keys, memo) with the expectation.
void addFiles(std::vector<JournalFile>* out, FileDeclaration& decl, Expectation expectation,
              bool dataAndMemoOnly = false) {
  const std::vector<std::string> paths = filesOf(decl);
  for (size_t i = 0; i < paths.size(); ++i) {
    // Relies on the order of filesOf: data first, then keys, then the memo file if there is one.
    // With four paths and a memo, indexes 1 and 2 are keys and 3 is the memo.
    const bool key = i > 0 && !(decl.hasMemo() && i + 1 == paths.size());
    if (dataAndMemoOnly && key) continue;
    if (fileExists(paths[i])) out->push_back(recorded(expectation, paths[i]));
  }
}

// The files of `own` that are being renamed to the names of `temporary`,
// under whichever name each stands now.
void addMoving(std::vector<JournalFile>* out, FileDeclaration& own, FileDeclaration& temporary) {
  const std::vector<std::string> from = filesOf(own);
  const std::vector<std::string> to = filesOf(temporary);
  for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
    // The hash is taken from the name the file has now, but the entry then gets the own name and
    // the temporary one, so it holds both before and after the rename.
    const std::string& there = fileExists(from[i]) ? from[i] : to[i];
    if (!fileExists(there)) continue;
    JournalFile f = recorded(Expectation::kEitherName, there);
    f.name = shownPath(from[i]);
    f.alternate = shownPath(to[i]);
    out->push_back(f);
  }
}

// No hash is possible for a file that is still growing, so size carries the record length and
// fingerprint the number of keys. differenceOf reads them that way for kFillingOrGone only. The
// entry is added even when the file doesn't exist yet.
void addFilling(std::vector<JournalFile>* out, FileDeclaration& decl) {
  JournalFile f;
  f.expectation = Expectation::kFillingOrGone;
  f.name = shownPath(dataPathOf(decl));
  f.size = decl.recordLength();
  f.fingerprint = static_cast<uint32_t>(decl.keys.size());
  out->push_back(f);
}

std::string bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

// What differs for one file, "" when nothing.
std::string differenceOf(const JournalFile& f) {
  const std::string path = pathOf(f.name);
  const bool there = fileExists(path);
  auto matches = [&](const std::string& p) {
    const Fingerprint now = fingerprintOf(p);
    return now.found && now.size == f.size && now.hash == f.fingerprint;
  };
  // Called only after matches has failed. It reads the file again for its present size; equal
  // sizes mean that only the hash differs, and the text says so.
  auto changed = [&](const std::string& p, const std::string& name) {
    const Fingerprint now = fingerprintOf(p);
    return name + " is not the file it was (" + bytes(now.size) + ", the journal recorded " +
           bytes(f.size) + (now.size == f.size ? " with other contents)" : ")");
  };
  switch (f.expectation) {
    case Expectation::kWhole:
      if (!there) return f.name + " is missing";
      return matches(path) ? "" : changed(path, f.name);
    case Expectation::kWholeOrGone: return !there || matches(path) ? "" : changed(path, f.name);
    case Expectation::kEitherName: {
      const std::string other = pathOf(f.alternate);
      const bool otherThere = fileExists(other);
      // A rename leaves a file under exactly one of its names, so with both present nothing here
      // tells which one to go on with.
      if (there && otherThere) return f.name + " and " + f.alternate + " are both there";
      if (!there && !otherThere) return f.name + " is missing (and not under " + f.alternate + ")";
      const std::string& p = there ? path : other;
      return matches(p) ? "" : changed(p, there ? f.name : f.alternate);
    }
    case Expectation::kFillingOrGone: {
      if (!there) return "";
      uint16_t length = 0;
      uint8_t keys = 0;
      // A file cut off while it was being created has no valid header yet:
      // it is made again.  A data file of another layout is not the one.
      if (!readLayout(path, &length, &keys)) return "";
      // Here f.size is a record length and f.fingerprint a key count, as addFilling stored them.
      if (length == f.size && keys == f.fingerprint) return "";
      return f.name + " is not the new file being filled (record length " + std::to_string(length) +
             ", " + std::to_string(keys) + " keys)";
    }
  }
  return "";
}

}  // namespace

// parts matters only to the cemetery move, fill and erase steps. Apart from files being filled,
// only files present at the time of the call are recorded, so it has to be called before the step
// changes anything.
std::vector<JournalFile> expectedFiles(JournalStep step, uint8_t parts) {
  FileDeclarations& f = files();
  const bool cemetery = (parts & kPartCemetery) != 0;
  const bool old2 = from2X() && (parts & kPartRemarks) != 0;
  FileDeclaration& ownCemetery = old2 ? f.CMO : f.CM3;
  FileDeclaration& temporaryCemetery = old2 ? f.CMP : f.CT3;
  std::vector<JournalFile> out;
  switch (step) {
    case JournalStep::kLocationMove: addMoving(&out, f.CL3, f.CLX); break;
    case JournalStep::kLocationFill:
      addFiles(&out, f.CLX, Expectation::kWhole);
      addFilling(&out, f.CLC);
      addFilling(&out, f.DUP);
      break;
    case JournalStep::kLocationErase:
      addFiles(&out, f.CLC, Expectation::kWhole);
      // Once LOC_TMP is erased, the only copy of the refused records.
      addFiles(&out, f.DUP, Expectation::kWhole);
      // An erase can stop between two files, so each one may be intact or gone independently of
      // the others.
      addFiles(&out, f.CLX, Expectation::kWholeOrGone);
      break;
    case JournalStep::kCemeteryMove:
      if (cemetery) addMoving(&out, ownCemetery, temporaryCemetery);
      if (old2) addMoving(&out, f.RMO, f.RMT);
      addFiles(&out, f.CLC, Expectation::kWhole);
      break;
    case JournalStep::kCemeteryFill:
      addFiles(&out, f.CLC, Expectation::kWhole);
      if (cemetery) {
        addFiles(&out, temporaryCemetery, Expectation::kWhole);
        addFilling(&out, f.CMT);
      }
      if (old2) {
        addFiles(&out, f.RMT, Expectation::kWhole);
        addFilling(&out, f.RMX);
      }
      break;
    case JournalStep::kCemeteryErase:
      addFiles(&out, f.CLC, Expectation::kWhole);
      // The last argument leaves the key files out, since key building rewrites them and a
      // recorded hash would stop matching.
      if (cemetery) addFiles(&out, f.CMT, Expectation::kWhole, true);
      if (old2) addFiles(&out, f.RMX, Expectation::kWhole, true);
      if (cemetery) addFiles(&out, temporaryCemetery, Expectation::kWholeOrGone);
      if (old2) addFiles(&out, f.RMT, Expectation::kWholeOrGone);
      break;
    // parts isn't consulted here: addFiles passes over files that aren't there, so a database
    // without one of these gets no entry for it.
    case JournalStep::kBuild:
      addFiles(&out, f.CMT, Expectation::kWhole, true);
      addFiles(&out, f.RMX, Expectation::kWhole, true);
      addFiles(&out, f.CLC, Expectation::kWhole);
      break;
    // No entries means journalDifference has nothing to compare and returns an empty text.
    case JournalStep::kNone:
    case JournalStep::kDone: break;
  }
  return out;
}

// Reports the first name with several variants and shows two of them, even if there are more.
std::string caseTwins(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::vector<std::string> found = datafile::caseVariants(path);
    if (found.size() > 1) return shownPath(found[0]) + " AND " + shownPath(found[1]);
  }
  return "";
}

std::string journalDifference(const JournalEntry& entry) {
  std::vector<std::string> names;
  for (const JournalFile& f : entry.files) {
    names.push_back(pathOf(f.name));
    if (!f.alternate.empty()) names.push_back(pathOf(f.alternate));
  }
  // Checked before any content, because pathOf settles on one file per name: with two variants on
  // disk the comparison could be made against the wrong one. Alternate names are included for the
  // same reason.
  const std::string twins = caseTwins(names);
  if (!twins.empty()) return "two files answer to one name: " + twins;
  for (const JournalFile& f : entry.files) {
    const std::string d = differenceOf(f);
    if (!d.empty()) return d;
  }
  return "";
}

void requireJournalMatches(const JournalEntry& entry) {
  const std::string difference = journalDifference(entry);
  if (difference.empty()) return;
  // The note, the error text and the error code must be set before fatalError, which ends the run;
  // the exit handler prints this note in place of the general plain words.
  runtime::setFatalNote(
      "hvconv: " + std::string(kJournalFileName) + " recorded the directory while " +
      journalStepText(entry.step) + ", but " + difference + "; nothing was changed\n" +
      "hvconv: restore the directory as the interrupted run left it, or, when every file of the "
      "database is back in its old release, remove " +
      kJournalFileName + "; then run hvconv again\n");
  runtime::setSuppliedErrorText("INSTALLATION DIFFERS FROM THE JOURNAL");
  runtime::setCurrentError(runtime::kSuppliedText);
  runtime::fatalError(journalPath(), runtime::kSuppliedText);
}

}  // namespace hv::app
