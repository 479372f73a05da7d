#include "app/journal_absent.h"

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/main_procedure.h"
#include "app/statements.h"
#include "app/summary.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/memo_file.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/slot_survey.h"
#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::app {

using datafile::FileDeclaration;
using platform::env;
using runtime::Failure;
using runtime::noFailure;

namespace {

// One part of a database: the old file under its own name, under the
// temporary name, and the new file it becomes.
struct PartFiles {
  FileDeclaration* own = nullptr;
  FileDeclaration* temporary = nullptr;
  FileDeclaration* made = nullptr;
  const char* noun = "";              // "location file"
  const char* field = "";             // the profile field that names it
  std::vector<const char*> compared;  // fields an old record and its new one share
  bool everyRecord = true;            // false: ADD refuses duplicates (location)
};

PartFiles partOf(const FileDeclaration& temporary) {
  FileDeclarations& f = files();
  const std::vector<const char*> cemeteryFields = {"CEMETERY_NUM", "ADD_NUM",     "FIRST_NAME",
                                                   "DAY_OF_BIRTH", "YR_OF_BIRTH", "DAY_OF_DEATH",
                                                   "YR_OF_DEATH",  "PRINT_PAGE"};
  if (&temporary == &f.CLX)
    return {.own = &f.CL3,
            .temporary = &f.CLX,
            .made = &f.CLC,
            .noun = "location file",
            .field = "L_NAME",
            .compared = {"CEMT_NAME", "CEMT_ID_NUM", "LAST_ADD"},
            .everyRecord = false};
  if (&temporary == &f.CMP || &temporary == &f.CT3)
    return {.own = &temporary == &f.CMP ? &f.CMO : &f.CM3,
            .temporary = &temporary == &f.CMP ? &f.CMP : &f.CT3,
            .made = &f.CMT,
            .noun = "cemetery file",
            .field = "D_NAME",
            .compared = cemeteryFields};
  return {.own = &f.RMO,
          .temporary = &f.RMT,
          .made = &f.RMX,
          .noun = "remarks-name file",
          .field = "R_NAME",
          .compared = {"NAME", "REC_NUM"}};
}

std::string shown(const std::string& path) { return shownPath(datafile::resolveOnDisk(path)); }

// A shown name back to a path of the directory.
std::string pathOfShown(const std::string& name) {
  if (name.empty() || name[0] == '/') return datafile::resolveOnDisk(name);
  return datafile::resolveOnDisk(env().currentDirectory() + "/" + name);
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// The files of a declaration that are there, as shown names.
std::string filesThere(FileDeclaration& decl) {
  std::vector<std::string> names;
  for (const std::string& path : filesOf(decl))
    if (fileExists(path)) names.push_back(shown(path));
  return listed(names);
}

std::string records(size_t n) { return n == 1 ? "1 record" : std::to_string(n) + " records"; }

// --- Files read as they lie on disk, without opening them as data files:
// a file cut off half-way is read as far as it goes.

bool wholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  platform::FileHandle h = platform::kNoHandle;
  if (env().open(datafile::resolveOnDisk(path), platform::Access::ReadOnly,
                 platform::Sharing::Shared, &h) != 0)
    return false;
  uint64_t size = 0;
  bool read = env().size(h, &size) == 0;
  bytes->assign(read ? static_cast<size_t>(size) : 0, 0);
  size_t done = 0;
  while (read && done < bytes->size()) {
    size_t got = 0;
    read = env().read(h, done, bytes->data() + done, bytes->size() - done, &got) == 0 && got > 0;
    done += got;
  }
  (void)env().close(h);
  return read;
}

uint32_t u32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t memoBlocks(const std::vector<uint8_t>& memo) {
  return memo.size() < datafile::kMemoHeaderSize
             ? 0
             : (memo.size() - datafile::kMemoHeaderSize) / datafile::kMemoBlockSize;
}

std::string withoutTrailingBlanks(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The memo text whose first block is `link`, as a reader with a buffer of
// `length` bytes gets it, without its trailing blanks.  False for a chain
// that leaves the file or comes back on itself.
bool memoAt(const std::vector<uint8_t>& memo, uint32_t link, size_t length, std::string* text) {
  text->clear();
  const uint64_t blocks = memoBlocks(memo);
  uint64_t steps = 0;
  for (uint32_t n = link; n != 0 && text->size() < length;) {
    if (n > blocks || ++steps > blocks) return false;
    const uint8_t* block = memo.data() + datafile::memoBlockOffset(n);
    std::string part(reinterpret_cast<const char*>(block + 4), datafile::kMemoTextPerBlock);
    for (size_t end = part.size(); end > 0 && part[end - 1] == '\0'; --end) part[end - 1] = ' ';
    text->append(part);
    n = u32At(block);
  }
  if (text->size() > length) text->resize(length);
  *text = withoutTrailingBlanks(*text);
  return true;
}

// Every memo text a memo file holds, found from its blocks alone: each
// chain starts at a block that no other block links to and that is not on
// the free chain.  False for a file that is no memo file or whose links
// leave it.
bool memoChains(const std::vector<uint8_t>& memo, size_t length, std::vector<std::string>* texts) {
  if (memo.size() < datafile::kMemoHeaderSize) return false;
  const datafile::MemoHeader header = datafile::decodeMemoHeader(memo.data());
  if (header.signature != datafile::kMemoSignature) return false;
  const uint64_t blocks = memoBlocks(memo);
  std::vector<uint8_t> isFree(blocks + 1, 0), linkedTo(blocks + 1, 0);
  for (uint32_t n = header.freeHead; n != 0;) {
    if (n > blocks || isFree[n]) return false;
    isFree[n] = 1;
    n = u32At(memo.data() + datafile::memoBlockOffset(n));
  }
  for (uint32_t n = 1; n <= blocks; ++n) {
    if (isFree[n]) continue;
    const uint32_t link = u32At(memo.data() + datafile::memoBlockOffset(n));
    if (link > blocks) return false;
    if (link != 0) linkedTo[link] = 1;
  }
  for (uint32_t n = 1; n <= blocks; ++n) {
    if (isFree[n] || linkedTo[n]) continue;
    std::string text;
    if (!memoAt(memo, n, length, &text)) return false;
    if (!text.empty()) texts->push_back(text);
  }
  return true;
}

struct RawRecord {
  std::vector<uint8_t> data;
  std::string memo;
  bool memoKnown = true;  // false when the memo file is missing or its chain leaves it
};

// The live records of the data file at `path` in physical order (slots 1
// to the record count that are in the file), each with its memo text, read
// with the layout of `decl`.  A memo that cannot be read (a file cut off,
// a rename cut off before the memo file) is marked unknown.  False when the
// file has no valid header of that record length.
bool readRecords(const std::string& path, const FileDeclaration& decl,
                 std::vector<RawRecord>* out) {
  out->clear();
  std::vector<uint8_t> bytes, memo;
  datafile::FileHeader header;
  if (!wholeFile(path, &bytes) || !datafile::decodeFileHeader(bytes.data(), bytes.size(), &header))
    return false;
  if (header.recordLength != decl.recordLength()) return false;
  const std::string memoPath = datafile::replaceExtension(path, ".MEM");
  const bool memoFile = decl.hasMemo() && fileExists(memoPath) && wholeFile(memoPath, &memo);
  for (uint32_t n = 1; n <= header.recordCount; ++n) {
    const uint64_t at = datafile::slotPosition(header.dataOffset, header.recordLength, n);
    if (at + header.recordLength > bytes.size()) break;
    const datafile::RecordPrefix prefix = datafile::decodeRecordPrefix(bytes.data() + at);
    if (prefix.deleted()) continue;
    RawRecord r;
    r.data.assign(bytes.begin() + static_cast<ptrdiff_t>(at + datafile::kRecordPrefixSize),
                  bytes.begin() + static_cast<ptrdiff_t>(at + header.recordLength));
    if (decl.hasMemo() && prefix.link != 0)
      r.memoKnown = memoFile && memoAt(memo, prefix.link, decl.memoLength, &r.memo);
    out->push_back(std::move(r));
  }
  return true;
}

// A field of a raw record: a LONG as its bytes, a text without trailing
// blanks.
std::string valueOf(const FileDeclaration& decl, const RawRecord& r, const char* name) {
  const size_t i = fieldIndex(decl, name);
  if (i == kNoField) return {};
  const datafile::FieldDeclaration& d = decl.fields[i];
  if (d.offset + d.length > r.data.size()) return {};
  std::string v(r.data.begin() + d.offset, r.data.begin() + d.offset + d.length);
  return d.type == datafile::FieldType::kLong ? v : withoutTrailingBlanks(v);
}

// The new record `made` is what the conversion makes of the old record.
bool carriedFrom(const PartFiles& p, const RawRecord& old, const RawRecord& made) {
  for (const char* name : p.compared)
    if (valueOf(*p.temporary, old, name) != valueOf(*p.made, made, name)) return false;
  // A memo that cannot be read is taken as carried: what decides that a
  // record was not made from the old file is a difference that is there.
  return !old.memoKnown || !made.memoKnown || old.memo == made.memo;
}

// Every record of the new file is made from a record of the old one, in
// the old one's order (each one in turn, or some left out where ADD refuses
// duplicates).
bool madeFromOld(const PartFiles& p, const std::vector<RawRecord>& old,
                 const std::vector<RawRecord>& made) {
  size_t j = 0;
  for (const RawRecord& r : made) {
    if (p.everyRecord) {
      if (j >= old.size() || !carriedFrom(p, old[j], r)) return false;
    } else {
      while (j < old.size() && !carriedFrom(p, old[j], r)) ++j;
      if (j >= old.size()) return false;
    }
    ++j;
  }
  return true;
}

bool sameRecords(const std::vector<RawRecord>& a, const std::vector<RawRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].data != b[i].data || !a[i].memoKnown || !b[i].memoKnown || a[i].memo != b[i].memo)
      return false;
  return true;
}

// The databases of the profile as the profile file's slots name them, for
// one part: where its own file is and whether it is there.
struct NamedFile {
  int place = 0;
  std::string description;
  std::string path;
  bool there = false;
};

std::vector<NamedFile> filesTheProfileNames(const char* field) {
  FileDeclarations& f = files();
  std::vector<NamedFile> out;
  std::vector<RawRecord> profile;
  if (!readRecords(dataPathOf(f.PRO), f.PRO, &profile)) return out;
  int place = 0;
  for (const RawRecord& r : profile) {
    ++place;
    std::string path;
    if (datafile::formDiskName(valueOf(f.PRO, r, field), &path) != 0) continue;
    NamedFile n;
    n.place = place;
    n.description = valueOf(f.PRO, r, "DESC");
    n.path = datafile::resolveOnDisk(path);
    n.there = fileExists(n.path);
    out.push_back(n);
  }
  return out;
}

bool hasLayout(const std::string& path, const FileDeclaration& decl) {
  uint16_t length = 0;
  uint8_t keys = 0;
  return readLayout(path, &length, &keys) && length == decl.recordLength() &&
         keys == decl.keys.size();
}

Failure withWords(Failure f, const std::string& note) {
  f.note = note;
  return f;
}

// The report of a file found under a temporary name beside its own file.
Failure bothThere(const std::string& own, const std::string& temporary, const std::string& note) {
  platform::recordSystemError(platform::kNoError);
  runtime::setSuppliedErrorText("TEMPORARY FILE FOUND BESIDE ITS OWN FILE");
  return withWords(
      runtime::failure(datafile::resolveOnDisk(own) + " AND " + datafile::resolveOnDisk(temporary),
                       runtime::kSuppliedText),
      note);
}

Failure supplied(const std::string& operation, const char* text, const std::string& note) {
  platform::recordSystemError(platform::kNoError);
  runtime::setSuppliedErrorText(text);
  return withWords(runtime::failure(operation, runtime::kSuppliedText), note);
}

const char kJournalOrBackup[] =
    "hvconv: put HVCONV.JNL back and run hvconv again to finish the conversion, or restore the "
    "backup and run hvconv again\n";

// What the new file under the own name holds of the old file under the
// temporary name.
enum class Relation : uint8_t {
  kUnreadable,  // one of the two cannot be read
  kBothEmpty,   // no record in either
  kOwnEmpty,    // the new file holds no record yet
  kAnother,     // the new file holds a record the old one does not give: not its records
  kFromIt,      // every record of the new file is made from the old one
};

Relation relationOf(const PartFiles& p, size_t* oldCount, size_t* madeCount) {
  const std::string ownPath = dataPathOf(*p.made), temporaryPath = dataPathOf(*p.temporary);
  std::vector<RawRecord> old, made;
  if (!hasLayout(temporaryPath, *p.temporary) || !readRecords(temporaryPath, *p.temporary, &old) ||
      !hasLayout(ownPath, *p.made) || !readRecords(ownPath, *p.made, &made))
    return Relation::kUnreadable;
  *oldCount = old.size();
  *madeCount = made.size();
  if (made.empty()) return old.empty() ? Relation::kBothEmpty : Relation::kOwnEmpty;
  return madeFromOld(p, old, made) ? Relation::kFromIt : Relation::kAnother;
}

// 2.X: the cemetery file and the remarks-name file of a database are
// renamed in one step, so their temporary files hold one database's
// records.  True when the other one of the two is there and shown to be
// another database's.
bool partnerIsAnothers(const FileDeclaration& temporary) {
  FileDeclarations& f = files();
  if (!from2X() || (&temporary != &f.CMP && &temporary != &f.RMT)) return false;
  const PartFiles partner = partOf(&temporary == &f.CMP ? f.RMT : f.CMP);
  if (!fileExists(dataPathOf(*partner.temporary)) || !fileExists(dataPathOf(*partner.made)))
    return false;
  size_t old = 0, made = 0;
  return relationOf(partner, &old, &made) == Relation::kAnother;
}

}  // namespace

Failure judgeTemporaryBeside(FileDeclaration& temporary, PartState* state) {
  const PartFiles p = partOf(temporary);
  const std::string ownPath = dataPathOf(*p.own);
  const std::string temporaryPath = dataPathOf(temporary);
  const std::string own = shown(ownPath), temp = shown(temporaryPath);
  const std::string release = from2X() ? "2.X" : "3.X";
  std::vector<RawRecord> old;
  if (!hasLayout(temporaryPath, temporary) || !readRecords(temporaryPath, temporary, &old))
    return bothThere(ownPath, temporaryPath,
                     "hvconv: " + temp + " is here beside " + own + ", and it is not a " + p.noun +
                         " of release " + release +
                         " that hvconv can read: it cannot tell what it holds; nothing was "
                         "changed\nhvconv: \"hvdat info " +
                         temp +
                         "\" shows what it is; put HVCONV.JNL back, or move it out of the "
                         "directory when no database needs it; then run hvconv again\n");
  if (hasLayout(ownPath, *p.made)) {
    size_t oldCount = 0, madeCount = 0;
    switch (relationOf(p, &oldCount, &madeCount)) {
      case Relation::kBothEmpty:  // nothing in either to lose
      case Relation::kAnother:    // another database's, left for it
        return noFailure();
      case Relation::kOwnEmpty:
        if (partnerIsAnothers(temporary)) return noFailure();
        return bothThere(ownPath, temporaryPath,
                         "hvconv: " + temp + " holds " + records(oldCount) +
                             " in the old layout, and " + own +
                             ", in the new layout, holds none yet: a conversion stopped half-way, "
                             "of " +
                             own + " or of the " + p.noun + " of a database after it; keep " +
                             temp + "; nothing was changed\n" + kJournalOrBackup);
      case Relation::kFromIt:
        return bothThere(ownPath, temporaryPath,
                         "hvconv: " + temp + " holds the old records of " + own +
                             ", whose conversion stopped before " + temp + " was erased: " + own +
                             ", in the new layout, holds " + std::to_string(madeCount) +
                             " of its " + records(oldCount) + "; keep " + temp +
                             "; nothing was changed\n" + kJournalOrBackup);
      case Relation::kUnreadable: break;
    }
    return bothThere(ownPath, temporaryPath,
                     "hvconv: " + temp + " holds " + records(old.size()) +
                         " in the old layout, and " + own +
                         ", in the new layout, cannot be read through: a conversion stopped "
                         "half-way; keep " +
                         temp + "; nothing was changed\n" + kJournalOrBackup);
  }
  if (hasLayout(ownPath, *p.own)) {
    // Two old files: the temporary one may be a copy of a file the profile
    // names (a backup put back over a stopped run).
    std::vector<RawRecord> ownRecords;
    const bool copyOfOwn =
        readRecords(ownPath, *p.own, &ownRecords) && sameRecords(old, ownRecords);
    std::string copyOf = copyOfOwn ? own : std::string();
    bool someMissing = false;
    for (const NamedFile& n : filesTheProfileNames(p.field)) {
      someMissing = someMissing || !n.there;
      std::vector<RawRecord> theirs;
      if (copyOf.empty() && n.there && !datafile::samePath(n.path, ownPath) &&
          hasLayout(n.path, *p.own) && readRecords(n.path, *p.own, &theirs) &&
          sameRecords(old, theirs))
        copyOf = shown(n.path) + " of " + databaseWords(n.place, n.description);
    }
    if (!copyOf.empty())
      return bothThere(ownPath, temporaryPath,
                       "hvconv: " + temp + " holds the same records as " + copyOf +
                           ": a copy a stopped run left under the temporary name, beside the file "
                           "put back from a backup; nothing was changed\nhvconv: remove " +
                           filesThere(temporary) + "; then run hvconv again\n");
    datafile::SlotSurvey survey;
    if (old.empty() && !someMissing && datafile::surveyFile(temporaryPath, &survey) == 0 &&
        survey.slotsRead && survey.liveSlots == 0 && survey.trailingLive == 0) {
      // No record in it, and no database that lacks its own file: the
      // rename replaces it.
      *state = PartState::kConvert;
      return noFailure();
    }
    return bothThere(ownPath, temporaryPath,
                     "hvconv: " + own + " and " + temp +
                         " both hold records in the old layout, and not the same ones: " + temp +
                         " may hold the only copy of another database's " + p.noun +
                         ", left by a run that stopped; keep both; nothing was changed\n" +
                         kJournalOrBackup);
  }
  uint16_t length = 0;
  uint8_t keys = 0;
  if (!readLayout(ownPath, &length, &keys))
    return bothThere(ownPath, temporaryPath,
                     "hvconv: " + own +
                         " has no whole header (a new file cut off as it was made), and " + temp +
                         " holds " + records(old.size()) +
                         " in the old layout: a conversion stopped "
                         "half-way, of " +
                         own + " or of the " + p.noun + " of a database after it; keep " + temp +
                         "; nothing was changed\n" + kJournalOrBackup);
  return bothThere(ownPath, temporaryPath,
                   "hvconv: " + own + " is in neither the old nor the new layout of a " + p.noun +
                       ", and " + temp + " holds " + records(old.size()) +
                       " in the old layout; keep " + temp +
                       "; nothing was changed\nhvconv: \"hvdat info " + own +
                       "\" shows what it is; put HVCONV.JNL back, or restore the backup; then "
                       "run hvconv again\n");
}

Failure settleCutRename(FileDeclaration& temporary) {
  const PartFiles p = partOf(temporary);
  std::vector<std::string> ownFiles, temporaryFiles;
  if (Failure f = findFilesOf(*p.own, &ownFiles)) return f;
  if (Failure f = findFilesOf(temporary, &temporaryFiles)) return f;
  if (fileExists(ownFiles[0]) || !fileExists(temporaryFiles[0])) return noFailure();
  if (!hasLayout(temporaryFiles[0], temporary)) return noFailure();  // OPEN's checks tell
  std::vector<size_t> cut;
  for (size_t i = 1; i < ownFiles.size() && i < temporaryFiles.size(); ++i)
    if (fileExists(ownFiles[i])) cut.push_back(i);
  if (cut.empty()) return noFailure();
  const std::string own = shown(ownFiles[0]), temp = shown(temporaryFiles[0]);
  for (size_t i = 1; i < ownFiles.size() && i < temporaryFiles.size(); ++i) {
    const bool underOwn = fileExists(ownFiles[i]), underTemporary = fileExists(temporaryFiles[i]);
    if (underOwn && underTemporary)
      return bothThere(ownFiles[i], temporaryFiles[i],
                       "hvconv: " + shown(ownFiles[i]) + " and " + shown(temporaryFiles[i]) +
                           " are both here, beside " + temp + " (" + own +
                           " renamed): hvconv cannot tell which of the two belongs to it; nothing "
                           "was changed\n" +
                           kJournalOrBackup);
    if (!underOwn && !underTemporary) {
      platform::recordSystemError(platform::kNoError);
      return withWords(runtime::failure(temporaryFiles[i], runtime::kFileNotFound),
                       "hvconv: " + shown(temporaryFiles[i]) + " is missing, and not under " +
                           shown(ownFiles[i]) + " either: a rename of " + own + " to " + temp +
                           " was cut off, and " + temp +
                           " cannot be read without it; nothing was changed\nhvconv: put " +
                           shown(ownFiles[i]) +
                           " back from the backup, or restore the backup; then run hvconv "
                           "again\n");
    }
  }
  if (runSettings().check) {
    platform::recordSystemError(platform::kNoError);
    return withWords(runtime::failure(temporaryFiles[cut[0]], runtime::kFileNotFound),
                     "hvconv: " + shown(temporaryFiles[cut[0]]) + " is missing, but " +
                         shown(ownFiles[cut[0]]) + " is there: a rename of " + own + " to " + temp +
                         " was cut off between the data file and its key and memo files\nhvconv: "
                         "the conversion (hvconv without --check) completes the rename and "
                         "converts " +
                         temp + "\n");
  }
  // Each file is whole under exactly one of the two names: the rename is
  // completed.  A rename cut off inside one file's step leaves it marked
  // read-only.
  for (size_t i : cut) {
    const std::string from = datafile::resolveOnDisk(ownFiles[i]);
    (void)env().setReadOnly(from, false);
    if (const int rc = env().rename(from, temporaryFiles[i]); rc != 0)
      return runtime::failure(from, rc);
  }
  return noFailure();
}

Failure requireWritable(FileDeclaration& decl) {
  std::vector<std::string> paths;
  if (Failure f = findFilesOf(decl, &paths)) return f;
  for (const std::string& path : paths) {
    bool readOnly = false;
    if (!fileExists(path) || env().getReadOnly(datafile::resolveOnDisk(path), &readOnly) != 0 ||
        !readOnly)
      continue;
    const std::string name = shown(path);
    platform::recordSystemError(platform::kNoError);
    return withWords(runtime::failure(datafile::resolveOnDisk(path), runtime::kAccessDenied),
                     "hvconv: " + name +
                         " is read-only, and the conversion could not erase it once its records "
                         "are converted; a run of hvconv cut off while it renamed the file leaves "
                         "it so; nothing was changed\nhvconv: make it writable (chmod u+w " +
                         name + ") and run hvconv again\n");
  }
  return noFailure();
}

namespace {

// How many of the memo texts of the memo file at `path` (a temporary
// file's, read with its buffer) no file of the part in the new layout that
// the profile names holds; false when the memo file cannot be read.
bool textsNotHeld(const PartFiles& p, const std::string& path, size_t* notHeld) {
  std::vector<uint8_t> memo;
  std::vector<std::string> texts;
  if (!wholeFile(path, &memo) || !memoChains(memo, p.temporary->memoLength, &texts)) return false;
  std::set<std::string> held, seen;
  for (const NamedFile& n : filesTheProfileNames(p.field)) {
    if (!n.there || !seen.insert(n.path).second || !hasLayout(n.path, *p.made)) continue;
    std::vector<RawRecord> made;
    if (!readRecords(n.path, *p.made, &made)) continue;
    for (const RawRecord& r : made)
      if (r.memoKnown) held.insert(r.memo);
  }
  *notHeld = 0;
  for (const std::string& text : texts)
    if (!held.count(text)) ++*notHeld;
  return true;
}

// The leftovers of one temporary name, removed only with `remove`.
Failure clearLeftoversOf(FileDeclaration& temporary, bool remove) {
  const PartFiles p = partOf(temporary);
  std::vector<std::string> paths;
  if (Failure f = findFilesOf(temporary, &paths)) return f;
  if (fileExists(paths[0])) return noFailure();
  std::vector<std::string> left;
  for (size_t i = 1; i < paths.size(); ++i)
    if (fileExists(paths[i])) left.push_back(datafile::resolveOnDisk(paths[i]));
  if (left.empty()) return noFailure();
  const std::string memoPath = datafile::replaceExtension(paths[0], ".MEM");
  if (temporary.hasMemo() && fileExists(memoPath)) {
    size_t notHeld = 0;
    const bool read = textsNotHeld(p, memoPath, &notHeld);
    if (!read || notHeld > 0) {
      const std::string memo = shown(memoPath);
      return supplied(
          datafile::resolveOnDisk(memoPath), "TEMPORARY MEMO FILE LEFT",
          "hvconv: " + memo + " is what an erase cut off left of an old " + p.noun + " (" +
              shown(paths[0]) + " is gone), and " +
              (read ? std::to_string(notHeld) + " of its memo texts are in no " + p.noun +
                          " of HVLPRO.DAT"
                    : std::string("it cannot be read through")) +
              "; no record refers to them any more; nothing was changed\nhvconv: remove " + memo +
              " (after copying it away, if its texts are wanted); then run hvconv again\n");
    }
  }
  if (!remove) return noFailure();
  // Key files are never read from a temporary name without its data file;
  // the memo texts are held by the new files.
  for (const std::string& path : left)
    if (const int rc = datafile::removeCaseVariants(path); rc != 0)
      return runtime::failure(path, rc);
  return noFailure();
}

}  // namespace

Failure requireLeftoversHeld() {
  FileDeclarations& f = files();
  for (FileDeclaration* temporary : {&f.CLX, &f.CMP, &f.CT3, &f.RMT})
    if (Failure failed = clearLeftoversOf(*temporary, false)) return failed;
  return noFailure();
}

namespace {

// Files under a temporary name that its declaration does not name (a key
// file of another layout, say): key files go (with `remove`), as they are
// never read from there; anything else fails with plain words.
Failure clearUndeclared(const std::vector<std::string>& declared, bool remove) {
  const std::string dataPath = datafile::resolveOnDisk(declared[0]);
  const std::string dir = dataPath.substr(0, dataPath.rfind('/'));
  const std::string base = datafile::trimmedName(datafile::lastComponent(dataPath));
  const std::string stem = base.substr(0, base.rfind('.') + 1);  // "LOC_TMP."
  std::vector<std::string> names;
  if (env().listDirectory(dir, &names) != 0) return noFailure();
  for (const std::string& name : names) {
    const std::string upper = datafile::trimmedName(name);
    const std::string path = dir + "/" + name;
    if (upper.rfind(stem, 0) != 0 || env().isDirectory(path)) continue;
    bool isDeclared = false;
    for (const std::string& d : declared) isDeclared = isDeclared || datafile::samePath(d, path);
    if (isDeclared) continue;
    const std::string ext = upper.substr(stem.size());
    const bool keyFile = ext.size() == 3 && ext[0] == 'K' &&
                         std::isalnum(static_cast<unsigned char>(ext[1])) &&
                         std::isalnum(static_cast<unsigned char>(ext[2]));
    if (!keyFile)
      return supplied(path, "FILE UNDER A TEMPORARY NAME",
                      "hvconv: " + shown(path) +
                          " has a name hvconv keeps old files under while it converts them, but "
                          "it is none of " +
                          shown(declared[0]) +
                          " and its key and memo files; the databases were converted, and it is "
                          "kept\nhvconv: move it out of the directory, or give it another name; "
                          "then run hvconv again\n");
    if (remove)
      if (const int rc = env().remove(path); rc != 0) return runtime::failure(path, rc);
  }
  return noFailure();
}

// What is under one temporary name at the end of a run, judged (and with
// `remove`, removed where the judgement allows).
Failure clearTemporaryName(FileDeclaration& temporary, bool remove) {
  std::vector<std::string> paths;
  if (Failure failed = findFilesOf(temporary, &paths)) return failed;
  if (Failure failed = clearUndeclared(paths, remove)) return failed;
  if (!fileExists(paths[0])) return clearLeftoversOf(temporary, remove);
  closeDataFile(temporary);
  datafile::SlotSurvey survey;
  const bool surveyed = datafile::surveyFile(paths[0], &survey) == 0 && survey.slotsRead;
  if (surveyed && survey.liveSlots == 0 && survey.trailingLive == 0) {
    // Every database of the profile had its own file: no one's file, and
    // no record in it.
    if (remove)
      for (const std::string& path : paths)
        if (const int rc = datafile::removeCaseVariants(path); rc != 0)
          return runtime::failure(datafile::resolveOnDisk(path), rc);
    return noFailure();
  }
  const std::string temp = shown(paths[0]);
  const PartFiles p = partOf(temporary);
  return supplied(
      datafile::resolveOnDisk(paths[0]), "TEMPORARY FILE HOLDS RECORDS",
      "hvconv: " + temp + " holds " +
          (surveyed ? records(survey.liveSlots + survey.trailingLive) : std::string("records")) +
          " of an old " + p.noun +
          " that no database of HVLPRO.DAT took: they may be the only copy of a "
          "database's records; the databases were converted, and " +
          temp + " is kept\n" + kJournalOrBackup);
}

}  // namespace

Failure requireNoTemporaryFiles() {
  FileDeclarations& f = files();
  // Everything is judged before anything goes, so that a refusal changes
  // nothing.
  for (bool remove : {false, true})
    for (FileDeclaration* temporary : {&f.CLX, &f.CMP, &f.CT3, &f.RMT})
      if (Failure failed = clearTemporaryName(*temporary, remove)) return failed;
  return noFailure();
}

Failure requirePartsAgree(const DatabasePlan& plan) {
  FileDeclarations& f = files();
  const std::vector<DatabaseSummary>& done = runSummary().databases;
  // A file an earlier database of the run names is converted by it.
  auto namedEarlier = [&](FileDeclaration& decl, std::string DatabaseSummary::*name) {
    const std::string path = dataPathOf(decl);
    for (size_t i = 0; i + 1 < done.size(); ++i)
      if (!(done[i].*name).empty() && datafile::samePath(pathOfShown(done[i].*name), path))
        return true;
    return false;
  };
  const bool old2 = from2X();
  const bool cemeteryNew = plan.cemetery == PartState::kConverted && !plan.cemeteryShared &&
                           !namedEarlier(f.CMT, &DatabaseSummary::cemeteryFile);
  const bool remarksNew = old2 && plan.remarks == PartState::kConverted && !plan.remarksShared &&
                          !namedEarlier(f.RMX, &DatabaseSummary::remarksFile);
  FileDeclaration* made = nullptr;
  FileDeclaration* before = nullptr;
  if (plan.location != PartState::kConverted && (cemeteryNew || remarksNew)) {
    made = cemeteryNew ? &f.CMT : &f.RMX;
    before = &f.CL3;
  } else if (old2 && cemeteryNew && plan.remarks != PartState::kConverted) {
    made = &f.CMT;
    before = &f.RMO;
  } else if (old2 && remarksNew && plan.cemetery != PartState::kConverted) {
    made = &f.RMX;
    before = &f.CMO;
  }
  if (made == nullptr) return noFailure();
  const std::string newName = shown(dataPathOf(*made));
  const std::string oldName = shown(dataPathOf(*before));
  std::vector<std::string> bases;
  for (FileDeclaration* d : {&f.CL3, old2 ? &f.CMO : &f.CM3, &f.RMO}) {
    if (d == &f.RMO && !old2) continue;
    bases.push_back(shown(dataPathOf(*d)));
  }
  return supplied(dataPathOf(*made) + " AND " + dataPathOf(*before), "DATABASE PARTLY CONVERTED",
                  "hvconv: " + databaseInHand().words() + ": " + newName +
                      " is in the new layout, but " + oldName +
                      ", which the conversion makes new before it or with it, is not: files of the "
                      "database were put back from a backup, or its temporary files removed, and " +
                      newName + " may hold only part of its records; nothing was changed\n" +
                      "hvconv: put every file of the database back from the backup (" +
                      listed(bases) +
                      " with their key and memo files), or put HVCONV.JNL back; then run hvconv "
                      "again\n");
}

}  // namespace hv::app
