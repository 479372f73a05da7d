#include "tools/demo_writer.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "app/declarations.h"
#include "app/soundex.h"
#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "platform/env.h"
#include "runtime/coding.h"
#include "runtime/error.h"
#include "runtime/letters.h"

namespace hv::tools {
namespace {

using datafile::FileDeclaration;

// A fresh copy of one of the program's declarations, named by a constant
// disk name.
FileDeclaration declarationFor(FileDeclaration app::FileDeclarations::*which,
                               const std::string& diskName) {
  app::FileDeclarations all = app::makeFileDeclarations();
  FileDeclaration decl = all.*which;
  decl.diskNameVariable = nullptr;
  decl.diskNameConstant = diskName;
  app::initialiseBuffers(decl);
  return decl;
}

void putText(FileDeclaration& decl, const char* field, const std::string& text) {
  const auto& f = decl.fields[app::fieldIndex(decl, field)];
  encodeText(decl.buffer.data() + f.offset, f.length, text);
}

void putLong(FileDeclaration& decl, const char* field, int32_t value) {
  const auto& f = decl.fields[app::fieldIndex(decl, field)];
  encodeI32(decl.buffer.data() + f.offset, value);
}

void putMemo(FileDeclaration& decl, const std::string& text) {
  decl.memo.assign(decl.memoLength, ' ');
  decl.memo.replace(0, std::min(text.size(), decl.memo.size()),
                    text.substr(0, decl.memo.size()));
}

// Builds every key of a file.  A unique key that repeats a value (the old
// location file's repeated id) is reported by BUILD with error 40 after all
// keys are built; such a file is what the demo wants.
int buildAllKeys(FileDeclaration& decl) {
  int rc = datafile::buildKeys(decl);
  return rc == runtime::kDuplicateKey ? 0 : rc;
}

// Marks the given record numbers deleted, in that order, chaining each to
// the one deleted before it as the older release did (the last one deleted
// heads the chain).
int deleteSlots(FileDeclaration& decl, const std::vector<uint32_t>& numbers) {
  if (numbers.empty()) return 0;
  int rc = datafile::openDataFile(decl);
  if (rc != 0) return rc;
  datafile::OpenFile& file = datafile::openFileOf(decl);
  for (uint32_t n : numbers) {
    datafile::RecordPrefix prefix;
    prefix.status = datafile::kStatusDeleted;
    prefix.link = file.header.deletedHead;
    uint8_t bytes[datafile::kRecordPrefixSize];
    datafile::encodeRecordPrefix(prefix, bytes);
    uint64_t at = file.header.dataOffset +
                  static_cast<uint64_t>(n - 1) * file.header.recordLength;
    size_t written = 0;
    if (platform::env().write(file.handle, at, bytes, sizeof bytes, &written) != 0 ||
        written != sizeof bytes)
      return 5;
    file.header.deletedHead = n;
    file.header.deletedCount += 1;
  }
  datafile::writeDataHeader(file, false);
  file.written = true;
  return datafile::closeDataFile(decl);
}

std::string dataName(const std::string& profileName) {
  std::string name = runtime::toUpper(profileName);
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.find('.') == std::string::npos) name += ".DAT";
  return name;
}

int writeLocations(const DemoDatabase& db, DemoResult* result) {
  FileDeclaration decl = declarationFor(&app::FileDeclarations::CL3,
                                        dataName(db.locationName));
  int rc = datafile::createDataFile(decl);
  if (rc != 0) return rc;
  std::set<int32_t> ids;
  for (const DemoLocation& loc : db.locations) {
    putText(decl, "CEMT_NAME", loc.name);
    putLong(decl, "CEMT_ID_NUM", loc.id);
    putLong(decl, "LAST_ADD", loc.lastAdd);
    putMemo(decl, loc.memo);
    // APPEND, not ADD: the old file may repeat an id, which ADD refuses;
    // the keys are built afterwards.
    datafile::appendRecord(decl);
    result->locations += 1;
  }
  datafile::closeDataFile(decl);
  return buildAllKeys(decl);
}

int writeBurials(Release release, const DemoDatabase& db, DemoResult* result) {
  FileDeclaration decl =
      declarationFor(release == Release::k2X ? &app::FileDeclarations::CMO
                                             : &app::FileDeclarations::CM3,
                     dataName(db.dataName));
  int rc = datafile::createDataFile(decl);
  if (rc != 0) return rc;
  std::vector<uint32_t> deleted;
  uint32_t number = 0;
  for (const DemoBurial& b : db.burials) {
    putLong(decl, "CEMETERY_NUM", b.cemeteryNum);
    putLong(decl, "ADD_NUM", b.addNum);
    putText(decl, "LAST_NAME", b.lastName);
    putText(decl, "FIRST_NAME", b.firstName);
    if (release == Release::k3X)
      putText(decl, "SOUNDEX", app::soundexOf(runtime::toUpper(b.lastName)));
    putText(decl, "DAY_OF_BIRTH", b.dayOfBirth);
    putText(decl, "MON_OF_BIRTH", b.monOfBirth);
    putText(decl, "YR_OF_BIRTH", b.yrOfBirth);
    putText(decl, "DAY_OF_DEATH", b.dayOfDeath);
    putText(decl, "MON_OF_DEATH", b.monOfDeath);
    putText(decl, "YR_OF_DEATH", b.yrOfDeath);
    putText(decl, "WAR_VETERAN", b.warVeteran);
    putLong(decl, "PRINT_PAGE", b.printPage);
    putMemo(decl, b.remarks);
    datafile::appendRecord(decl);
    ++number;
    if (b.deleted)
      deleted.push_back(number);
    else
      result->burials += 1;
  }
  datafile::closeDataFile(decl);
  rc = deleteSlots(decl, deleted);
  if (rc != 0) return rc;
  return buildAllKeys(decl);
}

int writeRemarks(Release release, const DemoDatabase& db, DemoResult* result) {
  FileDeclaration decl =
      declarationFor(release == Release::k2X ? &app::FileDeclarations::RMO
                                             : &app::FileDeclarations::RMX,
                     dataName(db.remarksName));
  int rc = datafile::createDataFile(decl);
  if (rc != 0) return rc;
  std::vector<uint32_t> deleted;
  uint32_t number = 0;
  for (const DemoRemarksName& r : db.remarks) {
    putText(decl, "NAME", r.name);
    putLong(decl, "REC_NUM", r.recNum);
    if (release == Release::k3X) {
      size_t comma = r.name.find(',');
      std::string surname = comma == std::string::npos ? "" : r.name.substr(0, comma);
      putText(decl, "SOUNDEX", app::soundexOf(surname));
    }
    datafile::appendRecord(decl);
    ++number;
    if (r.deleted)
      deleted.push_back(number);
    else
      result->remarks += 1;
  }
  datafile::closeDataFile(decl);
  rc = deleteSlots(decl, deleted);
  if (rc != 0) return rc;
  return buildAllKeys(decl);
}

int writeProfile(const std::vector<DemoDatabase>& content) {
  FileDeclaration decl = declarationFor(&app::FileDeclarations::PRO, "HVLPRO.DAT");
  int rc = datafile::createDataFile(decl);
  if (rc != 0) return rc;
  for (const DemoDatabase& db : content) {
    putText(decl, "D_NAME", db.dataName);
    putText(decl, "L_NAME", db.locationName);
    putText(decl, "R_NAME", db.remarksName);
    putText(decl, "DESC", db.description);
    datafile::appendRecord(decl);
  }
  datafile::closeDataFile(decl);
  return buildAllKeys(decl);
}

}  // namespace

int writeDemo(Release release, const std::vector<DemoDatabase>& content,
              DemoResult* result) {
  *result = DemoResult{};
  int rc = writeProfile(content);
  for (const DemoDatabase& db : content) {
    if (rc == 0 && !db.sharesLocation) rc = writeLocations(db, result);
    if (rc == 0) rc = writeBurials(release, db, result);
    if (rc == 0) rc = writeRemarks(release, db, result);
  }
  if (rc != 0) return rc;
  // Key building leaves a duplicate report beside a file whose unique key
  // repeats a value (the location file's repeated id); an old installation
  // carries no such reports.
  platform::Env& env = platform::env();
  std::vector<std::string> names;
  env.listDirectory(env.currentDirectory(), &names);
  for (const std::string& name : names) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".BLD") == 0)
      env.remove(name);
    else
      result->files.push_back(name);
  }
  std::sort(result->files.begin(), result->files.end());
  return 0;
}

}  // namespace hv::tools
