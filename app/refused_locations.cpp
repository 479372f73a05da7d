#include "app/refused_locations.h"

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/preflight.h"
#include "app/statements.h"
#include "datafile/disk_names.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/base/error.h"
#include "runtime/values/value.h"

namespace hv::app {

using namespace datafile;
using runtime::assign;

namespace {

constexpr char kInTheWayText[] = "FILE OF REFUSED RECORDS IN THE WAY";

// What the operator reads when the name is taken by another file.
std::string inTheWayWords(const std::string& name, const std::string& location,
                          const std::string& finding) {
  return "hvconv: " + name + " " + finding + ", and the conversion keeps the location records of " +
         location + " that it refuses as duplicates under that name; nothing of its database "
         "was changed\nhvconv: move " + name + " out of the directory, then run hvconv again\n";
}

size_t fieldOffset(const FileDeclaration& decl, std::string_view name) {
  return decl.fields[fieldIndex(decl, name)].offset;
}

// The image (keptImage) of the kept record in DUP's buffer: the old
// record's fields lead it, its memo text ends it.
std::string imageOfKept(const FileDeclaration& kept) {
  const size_t fields = fieldOffset(kept, "OLD_RECORD");
  const size_t memo = fieldOffset(kept, "MEMO");
  return std::string(kept.buffer.begin(), kept.buffer.begin() + fields) +
         std::string(kept.buffer.begin() + memo, kept.buffer.end());
}

// What stands under the name: nothing, a file without a whole data file
// header, a data file of the layout of refused records, or another.
enum class UnderTheName : uint8_t { kNothing, kNoHeader, kKeptLayout, kOther };

UnderTheName underTheName(const std::string& path) {
  if (!fileExists(path)) return UnderTheName::kNothing;
  uint16_t length = 0;
  uint8_t keys = 0;
  if (!readLayout(resolveOnDisk(path), &length, &keys)) return UnderTheName::kNoHeader;
  return length == files().DUP.recordLength() && keys == 0 ? UnderTheName::kKeptLayout
                                                           : UnderTheName::kOther;
}

[[noreturn]] void stopAt(const std::string& path, const char* text) {
  runtime::setSuppliedErrorText(text);
  runtime::setCurrentError(runtime::kSuppliedText);
  runtime::fatalError(path, runtime::kSuppliedText);
}

// The record of the new location file that holds the refused record's value
// of key `key`, 0 when none does.  GET puts the record it finds into CLC's
// buffers, which hold the refused record again afterwards.
int32_t recordHolding(FileDeclaration& made, int key) {
  const RecordBuffer buffer = made.buffer;
  const std::string memo = made.memo;
  int32_t found = 0;
  if (getByKey(made, key) == 0) found = static_cast<int32_t>(openFileOf(made).currentRecord);
  made.buffer = buffer;
  made.memo = memo;
  return found;
}

}  // namespace

std::string refusedLocationsName() { return shownPath(dataPathOf(files().DUP)); }

std::string keptImage(const FileDeclaration& decl) {
  return std::string(decl.buffer.begin(), decl.buffer.end()) + decl.memo;
}

runtime::Failure requireRefusedLocationsReplaceable(uint32_t refused,
                                                    const std::set<std::string>& images) {
  FileDeclaration& kept = files().DUP;
  const std::string path = dataPathOf(kept);
  const UnderTheName there = refused == 0 ? UnderTheName::kNothing : underTheName(path);
  if (there == UnderTheName::kNothing) return runtime::noFailure();
  const std::string name = refusedLocationsName();
  const std::string location = shownPath(dataPathOf(files().CLC));
  std::string foreign;
  if (there != UnderTheName::kKeptLayout) {
    foreign = "is not a file of refused location records";
  } else if (runtime::Failure failed = openForCheck(kept, OpenPurpose::kImplicit)) {
    foreign = "cannot be read as a file of refused location records";
  } else {
    setSequence(kept);
    uint32_t strangers = 0;
    failed = readEachRecord(kept, [&] { strangers += images.count(imageOfKept(kept)) == 0; });
    closeDataFile(kept);
    if (failed)
      foreign = "cannot be read through";
    else if (strangers > 0)
      foreign = "holds " + std::to_string(strangers) + " location record" +
                (strangers == 1 ? "" : "s") + " that " + location + " does not";
  }
  // Replaced: no other program may hold it, and it must be writable.
  if (foreign.empty()) return probeMadeFile(resolveOnDisk(path));
  runtime::setSuppliedErrorText(kInTheWayText);
  runtime::Failure failed = runtime::failure(resolveOnDisk(path), runtime::kSuppliedText);
  failed.note = inTheWayWords(name, location, foreign);
  return failed;
}

void keepRefusedLocation() {
  FileDeclarations& f = files();
  if (!openFileOf(f.DUP).isOpen()) {
    const std::string path = dataPathOf(f.DUP);
    // The check before the first change found a file under the name
    // replaceable, or none; one of another kind put there since stays.
    // A fill begun again may find the file its interrupted run was making
    // cut off before its header was whole: that one is made again.
    const UnderTheName there = underTheName(path);
    const bool cutOffAtItsMaking = resumingDatabase() && there == UnderTheName::kNoHeader;
    if (there != UnderTheName::kNothing && there != UnderTheName::kKeptLayout &&
        !cutOffAtItsMaking) {
      runtime::setFatalNote(inTheWayWords(refusedLocationsName(), shownPath(dataPathOf(f.CLC)),
                                          "is not a file of refused location records"));
      stopAt(resolveOnDisk(path), kInTheWayText);
    }
    const int rc = createDataFile(f.DUP);
    if (rc != 0) {
      runtime::setCurrentError(rc);
      runtime::fatalError(path, rc);
    }
  }
  assign(field(f.CLX, "CEMT_NAME"), field(f.DUP, "CEMT_NAME"));
  assign(field(f.CLX, "CEMT_ID_NUM"), field(f.DUP, "CEMT_ID_NUM"));
  assign(field(f.CLX, "LAST_ADD"), field(f.DUP, "LAST_ADD"));
  assign(runtime::longLiteral(static_cast<int32_t>(openFileOf(f.CLX).currentRecord)),
         field(f.DUP, "OLD_RECORD"));
  const int32_t sameId = recordHolding(f.CLC, keyIndex(f.CLC, "ID_KEY"));
  const int32_t sameName = recordHolding(f.CLC, keyIndex(f.CLC, "NAME_KEY"));
  const std::string collided = sameId != 0 && sameName != 0 ? "ID_KEY NAME_KEY"
                               : sameId != 0                ? "ID_KEY"
                                                            : "NAME_KEY";
  assign(runtime::textLiteral(collided), field(f.DUP, "COLLIDED_ON"));
  assign(runtime::longLiteral(sameId), field(f.DUP, "ID_KEY_REC"));
  assign(runtime::longLiteral(sameName), field(f.DUP, "NAME_KEY_REC"));
  assign(memoText(f.CLX), field(f.DUP, "MEMO"));
  (void)appendRecord(f.DUP);
}

void discardRefusedLocations() {
  FileDeclarations& f = files();
  closeDataFile(f.DUP);
  const std::string path = dataPathOf(f.DUP);
  if (underTheName(path) != UnderTheName::kKeptLayout) return;
  const int rc = removeCaseVariants(path);
  if (rc != 0) {
    runtime::setCurrentError(rc);
    runtime::fatalError(resolveOnDisk(path), rc);
  }
}

void finishRefusedLocations(uint32_t refused) {
  FileDeclarations& f = files();
  OpenFile& kept = openFileOf(f.DUP);
  uint32_t held = 0;
  if (kept.isOpen()) {
    commitDataFile(kept);
    held = liveRecordCount(f.DUP);
  }
  const std::string path = kept.isOpen() ? kept.path : dataPathOf(f.DUP);
  closeDataFile(f.DUP);
  // LOC_TMP, the only other copy of the refused records, is erased next.
  if (held != refused) stopAt(path, "REFUSED RECORDS NOT ALL KEPT");
}

}  // namespace hv::app
