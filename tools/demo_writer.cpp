#include "tools/demo_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "layouts/declarations.h"
#include "layouts/soundex.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "runtime/base/error.h"
#include "runtime/national/letters.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

using datafile::FileDeclaration;

// The engine reads and rewrites the header, the memo header and the tail of
// each file on every APPEND, a few bytes at a time.  This Env keeps the
// pages of every open file in memory and gives the system whole pages: a
// page is read once, and written when it is the least recently used one and
// room is needed, or when its file is committed or closed.  All of a file's
// reads and writes go through its handle, so the pages are what the file
// holds.  Every open and create first writes back and forgets all pages, so
// a second handle of a file never sees older bytes than the first wrote.
class PageCacheEnv final : public platform::EnvWrapper {
 public:
  static constexpr size_t kPageSize = 64 * 1024;

  PageCacheEnv(platform::Env& base, size_t pages) : EnvWrapper(base), budget_(pages) {}
  ~PageCacheEnv() override { writeBackAll(); }

  // The first write-back that failed (0 when none did).
  int failure() const { return failure_; }

  int open(const std::string& path, platform::Access access, platform::Sharing sharing,
           platform::FileHandle* out) override {
    writeBackAll();
    forgetAll();
    int rc = base().open(path, access, sharing, out);
    if (rc == 0) track(*out);
    return rc;
  }
  int create(const std::string& path, platform::FileHandle* out) override {
    writeBackAll();
    forgetAll();
    int rc = base().create(path, out);
    if (rc == 0) track(*out);
    return rc;
  }
  int read(platform::FileHandle h, uint64_t offset, void* buf, size_t n, size_t* got) override {
    auto it = files_.find(h);
    if (it == files_.end()) return base().read(h, offset, buf, n, got);
    CachedFile& file = it->second;
    *got = 0;
    if (offset < file.size) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(n, file.size - offset));
      if (!copyPages(h, file, offset, count, static_cast<uint8_t*>(buf), nullptr)) return failure_;
      *got = count;
    }
    platform::recordSystemError(platform::kNoError);
    return 0;
  }
  int write(platform::FileHandle h, uint64_t offset, const void* buf, size_t n,
            size_t* written) override {
    auto it = files_.find(h);
    if (it == files_.end()) return base().write(h, offset, buf, n, written);
    CachedFile& file = it->second;
    *written = 0;
    // The new end first: a page that this write fills and that room for its
    // next page pushes out is written back to the new end.
    file.size = std::max<uint64_t>(file.size, offset + n);
    if (!copyPages(h, file, offset, n, nullptr, static_cast<const uint8_t*>(buf))) return failure_;
    *written = n;
    platform::recordSystemError(platform::kNoError);
    return 0;
  }
  int size(platform::FileHandle h, uint64_t* out) override {
    auto it = files_.find(h);
    if (it == files_.end()) return base().size(h, out);
    *out = it->second.size;
    platform::recordSystemError(platform::kNoError);
    return 0;
  }
  int truncate(platform::FileHandle h, uint64_t length) override {
    auto it = files_.find(h);
    if (it == files_.end()) return base().truncate(h, length);
    CachedFile& file = it->second;
    // Pages after the new end are dropped unwritten; the page holding the
    // end keeps zeros after it, as the file would if it grew again.
    for (auto p = file.pages.lower_bound(length / kPageSize); p != file.pages.end();) {
      const uint64_t start = p->first * kPageSize;
      if (start >= length) {
        p = file.pages.erase(p);
        --pageCount_;
      } else {
        std::fill(p->second.bytes.get() + (length - start), p->second.bytes.get() + kPageSize, 0);
        ++p;
      }
    }
    int rc = base().truncate(h, length);
    if (rc == 0) {
      file.size = length;
      file.diskSize = length;
    }
    return rc;
  }
  int commit(platform::FileHandle h) override {
    auto it = files_.find(h);
    if (it != files_.end() && !writeBack(h, it->second)) return failure_;
    return base().commit(h);
  }
  int close(platform::FileHandle h) override {
    auto it = files_.find(h);
    if (it == files_.end()) return base().close(h);
    const bool written = writeBack(h, it->second);
    pageCount_ -= it->second.pages.size();
    files_.erase(it);
    int rc = base().close(h);
    return written ? rc : failure_;
  }

 private:
  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    bool dirty = false;
    uint64_t lastUse = 0;
  };
  struct CachedFile {
    uint64_t size = 0;               // as the engine sees it
    uint64_t diskSize = 0;           // as the system holds it
    std::map<uint64_t, Page> pages;  // by page number
  };

  void track(platform::FileHandle h) {
    CachedFile file;
    if (base().size(h, &file.size) != 0) return;  // served by the system then
    file.diskSize = file.size;
    files_[h] = std::move(file);
  }

  void fail(int code) {
    if (failure_ == 0) failure_ = code;
  }

  bool writePage(platform::FileHandle h, CachedFile& file, uint64_t number, Page& page) {
    if (!page.dirty) return true;
    const uint64_t start = number * kPageSize;
    if (start < file.size) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize, file.size - start));
      size_t written = 0;
      int rc = base().write(h, start, page.bytes.get(), n, &written);
      if (rc != 0 || written != n) {
        fail(rc != 0 ? rc : platform::kDiskFull);
        return false;
      }
      file.diskSize = std::max<uint64_t>(file.diskSize, start + n);
    }
    page.dirty = false;
    return true;
  }

  bool writeBack(platform::FileHandle h, CachedFile& file) {
    bool ok = true;
    for (auto& [number, page] : file.pages) ok = writePage(h, file, number, page) && ok;
    return ok;
  }
  void writeBackAll() {
    for (auto& [h, file] : files_) writeBack(h, file);
  }
  void forgetAll() {
    for (auto& entry : files_) {
      pageCount_ -= entry.second.pages.size();
      entry.second.pages.clear();
    }
  }

  // Makes room for one more page by writing and dropping the page used
  // longest ago.
  bool makeRoom() {
    while (pageCount_ >= budget_ && pageCount_ > 0) {
      platform::FileHandle oldestFile = platform::kNoHandle;
      uint64_t oldestNumber = 0, oldestUse = UINT64_MAX;
      for (auto& [h, file] : files_)
        for (auto& [number, page] : file.pages)
          if (page.lastUse < oldestUse) {
            oldestUse = page.lastUse;
            oldestFile = h;
            oldestNumber = number;
          }
      CachedFile& file = files_[oldestFile];
      auto p = file.pages.find(oldestNumber);
      if (!writePage(oldestFile, file, oldestNumber, p->second)) return false;
      file.pages.erase(p);
      --pageCount_;
    }
    return true;
  }

  // The page, read from the system when it is not held (unless the caller
  // is about to overwrite all of it).
  Page* pageOf(platform::FileHandle h, CachedFile& file, uint64_t number, bool whole) {
    auto it = file.pages.find(number);
    if (it == file.pages.end()) {
      if (!makeRoom()) return nullptr;
      Page page;
      page.bytes = std::make_unique<uint8_t[]>(kPageSize);  // zeros
      const uint64_t start = number * kPageSize;
      if (!whole && start < file.diskSize) {
        size_t got = 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize, file.diskSize - start));
        int rc = base().read(h, start, page.bytes.get(), n, &got);
        if (rc != 0) {
          fail(rc);
          return nullptr;
        }
      }
      it = file.pages.emplace(number, std::move(page)).first;
      ++pageCount_;
    }
    it->second.lastUse = ++clock_;
    return &it->second;
  }

  // Copies n bytes at offset out of the pages into readInto, or from
  // writeFrom into the pages.
  bool copyPages(platform::FileHandle h, CachedFile& file, uint64_t offset, size_t n,
                 uint8_t* readInto, const uint8_t* writeFrom) {
    while (n > 0) {
      const uint64_t number = offset / kPageSize;
      const size_t within = static_cast<size_t>(offset % kPageSize);
      const size_t part = std::min(n, kPageSize - within);
      Page* page = pageOf(h, file, number, writeFrom != nullptr && part == kPageSize);
      if (page == nullptr) return false;
      if (writeFrom != nullptr) {
        std::memcpy(page->bytes.get() + within, writeFrom, part);
        writeFrom += part;
        page->dirty = true;
      } else {
        std::memcpy(readInto, page->bytes.get() + within, part);
        readInto += part;
      }
      offset += part;
      n -= part;
    }
    return true;
  }

  size_t budget_;
  size_t pageCount_ = 0;
  uint64_t clock_ = 0;
  int failure_ = 0;
  std::unordered_map<platform::FileHandle, CachedFile> files_;
};

// The soundex code of the few surnames the demo draws, each computed once.
const std::string& soundexCode(const std::string& surname) {
  static std::map<std::string, std::string> codes;
  auto it = codes.find(surname);
  if (it == codes.end()) it = codes.emplace(surname, layouts::soundexCode(surname)).first;
  return it->second;
}

// A fresh copy of one of the program's declarations, named by a constant
// disk name.
FileDeclaration declarationFor(FileDeclaration layouts::FileDeclarations::*which,
                               const std::string& diskName) {
  layouts::FileDeclarations all = layouts::makeFileDeclarations();
  FileDeclaration decl = all.*which;
  decl.diskNameVariable = nullptr;
  decl.diskNameConstant = diskName;
  layouts::initialiseBuffers(decl);
  return decl;
}

// The first failure the engine handed back; writing stops there.
runtime::Failure& engineFailure() {
  static runtime::Failure failure;
  return failure;
}

// The statement's code, or a failure's code with the failure kept.
int codeOf(runtime::Failure f, int returned) {
  if (!f) return returned;
  if (!engineFailure()) engineFailure() = f;
  return f.code;
}

int createFile(FileDeclaration& decl) {
  int returned = 0;
  runtime::Failure f = datafile::tryCreateDataFile(decl, &returned);
  return codeOf(std::move(f), returned);
}

int closeFile(FileDeclaration& decl) {
  int returned = 0;
  runtime::Failure f = datafile::tryCloseDataFile(decl, &returned);
  return codeOf(std::move(f), returned);
}

int append(FileDeclaration& decl) {
  int returned = 0;
  runtime::Failure f = datafile::tryAppendRecord(decl, &returned);
  return codeOf(std::move(f), returned);
}

void putText(FileDeclaration& decl, const char* field, const std::string& text) {
  const auto& f = decl.fields[layouts::fieldIndex(decl, field)];
  encodeText(decl.buffer.data() + f.offset, f.length, text);
}

void putLong(FileDeclaration& decl, const char* field, int32_t value) {
  const auto& f = decl.fields[layouts::fieldIndex(decl, field)];
  encodeI32(decl.buffer.data() + f.offset, value);
}

void putMemo(FileDeclaration& decl, const std::string& text) {
  decl.memo.assign(decl.memoLength, ' ');
  decl.memo.replace(0, std::min(text.size(), decl.memo.size()), text.substr(0, decl.memo.size()));
}

// Builds every key of a file.  A unique key that repeats a value (the old
// location file's repeated id) is reported by BUILD with error 40 after all
// keys are built; such a file is what the demo wants.
int buildAllKeys(FileDeclaration& decl) {
  int rc = 0;
  runtime::Failure f = datafile::tryBuildKeys(decl, &rc);
  rc = codeOf(std::move(f), rc);
  return rc == runtime::kDuplicateKey ? 0 : rc;
}

// Marks the given record numbers deleted, in that order, chaining each to
// the one deleted before it as the older release did (the last one deleted
// heads the chain).
int deleteSlots(FileDeclaration& decl, const std::vector<uint32_t>& numbers) {
  if (numbers.empty()) return 0;
  int rc = 0;
  runtime::Failure opened =
      datafile::tryOpenDataFile(decl, datafile::OpenPurpose::kOpenStatement, &rc);
  rc = codeOf(std::move(opened), rc);
  if (rc != 0) return rc;
  datafile::OpenFile& file = datafile::openFileOf(decl);
  for (uint32_t n : numbers) {
    datafile::RecordPrefix prefix;
    prefix.status = datafile::kStatusDeleted;
    prefix.link = file.header.deletedHead;
    uint8_t bytes[datafile::kRecordPrefixSize];
    datafile::encodeRecordPrefix(prefix, bytes);
    uint64_t at = file.header.dataOffset + static_cast<uint64_t>(n - 1) * file.header.recordLength;
    size_t written = 0;
    if (platform::env().write(file.handle, at, bytes, sizeof bytes, &written) != 0 ||
        written != sizeof bytes)
      return 5;
    file.header.deletedHead = n;
    file.header.deletedCount += 1;
  }
  rc = codeOf(datafile::tryWriteDataHeader(file, false), 0);
  if (rc != 0) return rc;
  file.written = true;
  return closeFile(decl);
}

std::string dataName(const std::string& profileName) {
  std::string name = runtime::toUpper(profileName);
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.find('.') == std::string::npos) name += ".DAT";
  return name;
}

int writeLocations(const DemoDatabase& db, DemoResult* result) {
  FileDeclaration decl = declarationFor(&layouts::FileDeclarations::CL3, dataName(db.locationName));
  int rc = createFile(decl);
  if (rc != 0) return rc;
  for (const DemoLocation& loc : db.locations) {
    putText(decl, "CEMT_NAME", loc.name);
    putLong(decl, "CEMT_ID_NUM", loc.id);
    putLong(decl, "LAST_ADD", loc.lastAdd);
    putMemo(decl, loc.memo);
    // APPEND, not ADD: the old file may repeat an id, which ADD refuses;
    // the keys are built afterwards.
    if ((rc = append(decl)) != 0) return rc;
    result->locations += 1;
  }
  if ((rc = closeFile(decl)) != 0) return rc;
  return buildAllKeys(decl);
}

int appendBurial(Release release, FileDeclaration& decl, const DemoBurial& b) {
  putLong(decl, "CEMETERY_NUM", b.cemeteryNum);
  putLong(decl, "ADD_NUM", b.addNum);
  putText(decl, "LAST_NAME", b.lastName);
  putText(decl, "FIRST_NAME", b.firstName);
  if (release == Release::k3X) putText(decl, "SOUNDEX", soundexCode(runtime::toUpper(b.lastName)));
  putText(decl, "DAY_OF_BIRTH", b.dayOfBirth);
  putText(decl, "MON_OF_BIRTH", b.monOfBirth);
  putText(decl, "YR_OF_BIRTH", b.yrOfBirth);
  putText(decl, "DAY_OF_DEATH", b.dayOfDeath);
  putText(decl, "MON_OF_DEATH", b.monOfDeath);
  putText(decl, "YR_OF_DEATH", b.yrOfDeath);
  putText(decl, "WAR_VETERAN", b.warVeteran);
  putLong(decl, "PRINT_PAGE", b.printPage);
  putMemo(decl, b.remarks);
  return append(decl);
}

int appendRemark(Release release, FileDeclaration& decl, const DemoRemarksName& r) {
  putText(decl, "NAME", r.name);
  putLong(decl, "REC_NUM", r.recNum);
  if (release == Release::k3X) {
    size_t comma = r.name.find(',');
    std::string surname = comma == std::string::npos ? "" : r.name.substr(0, comma);
    putText(decl, "SOUNDEX", soundexCode(surname));
  }
  return append(decl);
}

// The cemetery file and the remarks-name file of one database, filled side
// by side as the records are drawn; then the deleted slots are marked and
// the keys built.
int writeBurialsAndRemarks(Release release, const DemoDatabase& db, DemoGenerator& content,
                           DemoResult* result) {
  FileDeclaration burials = declarationFor(
      release == Release::k2X ? &layouts::FileDeclarations::CMO : &layouts::FileDeclarations::CM3,
      dataName(db.dataName));
  FileDeclaration remarks = declarationFor(
      release == Release::k2X ? &layouts::FileDeclarations::RMO : &layouts::FileDeclarations::RMX,
      dataName(db.remarksName));
  int rc = createFile(burials);
  if (rc != 0) return rc;
  rc = createFile(remarks);
  if (rc != 0) return rc;
  std::vector<uint32_t> deletedBurials, deletedRemarks;
  uint32_t burialNumber = 0, remarkNumber = 0;
  DemoBurial b;
  DemoRemarksName r;
  bool hasRemark = false;
  while (content.nextBurial(&b, &r, &hasRemark)) {
    if ((rc = appendBurial(release, burials, b)) != 0) return rc;
    ++burialNumber;
    if (b.deleted)
      deletedBurials.push_back(burialNumber);
    else
      result->burials += 1;
    if (!hasRemark) continue;
    if ((rc = appendRemark(release, remarks, r)) != 0) return rc;
    ++remarkNumber;
    if (r.deleted)
      deletedRemarks.push_back(remarkNumber);
    else
      result->remarks += 1;
  }
  if ((rc = closeFile(burials)) != 0) return rc;
  if ((rc = closeFile(remarks)) != 0) return rc;
  rc = deleteSlots(burials, deletedBurials);
  if (rc == 0) rc = buildAllKeys(burials);
  if (rc == 0) rc = deleteSlots(remarks, deletedRemarks);
  if (rc == 0) rc = buildAllKeys(remarks);
  return rc;
}

int writeProfile(const DemoGenerator& content) {
  FileDeclaration decl = declarationFor(&layouts::FileDeclarations::PRO, "HVLPRO.DAT");
  int rc = createFile(decl);
  if (rc != 0) return rc;
  for (int d = 1; d <= content.databases(); ++d) {
    const DemoDatabase db = content.names(d);
    putText(decl, "D_NAME", db.dataName);
    putText(decl, "L_NAME", db.locationName);
    putText(decl, "R_NAME", db.remarksName);
    putText(decl, "DESC", db.description);
    if ((rc = append(decl)) != 0) return rc;
  }
  if ((rc = closeFile(decl)) != 0) return rc;
  return buildAllKeys(decl);
}

int writeFiles(Release release, DemoGenerator& content, DemoResult* result) {
  int rc = writeProfile(content);
  for (int d = 1; rc == 0 && d <= content.databases(); ++d) {
    const DemoDatabase db = content.beginDatabase();
    if (!db.sharesLocation) rc = writeLocations(db, result);
    if (rc == 0) rc = writeBurialsAndRemarks(release, db, content, result);
  }
  return rc;
}

}  // namespace

int writeDemo(Release release, DemoGenerator& content, DemoResult* result,
              const DemoWriteOptions& options) {
  *result = DemoResult{};
  engineFailure() = runtime::noFailure();
  int rc = 0;
  if (options.cachePages == 0) {
    rc = writeFiles(release, content, result);
  } else {
    PageCacheEnv cache(platform::env(), options.cachePages);
    platform::ScopedEnv useCache(cache);
    rc = writeFiles(release, content, result);
    // Every file is closed by now, so every page has been written.
    if (rc == 0) rc = cache.failure();
  }
  result->failure = engineFailure();
  if (rc != 0) return rc;
  // Key building leaves a duplicate report beside a file whose unique key
  // repeats a value (the location file's repeated id); an old installation
  // carries no such reports.
  platform::Env& env = platform::env();
  std::vector<std::string> names;
  (void)env.listDirectory(env.currentDirectory(), &names);
  for (const std::string& name : names) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".BLD") == 0)
      (void)env.remove(name);
    else
      result->files.push_back(name);
  }
  std::sort(result->files.begin(), result->files.end());
  return 0;
}

}  // namespace hv::tools
