#include "app/preflight.h"

#include <cctype>

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/journal_absent.h"
#include "app/journal_expectations.h"
#include "app/program_variables.h"
#include "app/run_state.h"
#include "app/statements.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "layouts/profile_names.h"
#include "platform/file_names.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::app {

using layouts::NameFault;
using layouts::profileNameFault;
using runtime::Failure;
using runtime::noFailure;

namespace {

using datafile::FileDeclaration;
using datafile::OpenPurpose;
using platform::env;

// The new layouts: record length (with the prefix) and key count.
constexpr uint16_t kNewLocationLength = 43;
constexpr uint8_t kNewLocationKeys = 2;
constexpr uint16_t kNewCemeteryLength = 173;
constexpr uint8_t kNewCemeteryKeys = 8;
constexpr uint16_t kNewRemarksLength = 51;
constexpr uint8_t kNewRemarksKeys = 3;

// The state of a part from its own-name file and, unless the journal
// accounts for it, its temporary file (journal_absent.h says what the
// directory proves when both are there, or when a rename was cut off).
Failure partState(FileDeclaration& ownDecl, FileDeclaration* temporaryDecl, uint16_t newLength,
                  uint8_t newKeys, PartState* state) {
  std::string own, temporary;
  if (Failure f = findDataPath(ownDecl, &own)) return f;
  if (temporaryDecl != nullptr) {
    if (Failure f = findDataPath(*temporaryDecl, &temporary)) return f;
    if (Failure f = settleCutRename(*temporaryDecl)) return f;
  }
  const bool ownThere = fileExists(own);
  const bool temporaryThere = !temporary.empty() && fileExists(temporary);
  *state = PartState::kConvert;
  uint16_t length = 0;
  uint8_t keys = 0;
  if (ownThere && readLayout(own, &length, &keys) && length == newLength && keys == newKeys)
    *state = PartState::kConverted;
  if (ownThere && temporaryThere) {
    if (Failure f = judgeTemporaryBeside(*temporaryDecl, state)) return f;
  } else if (temporaryThere) {
    *state = PartState::kConvertTemporary;
  }
  // The old file is erased once converted: it must not be read-only.
  if (*state == PartState::kConvertTemporary) return requireWritable(*temporaryDecl);
  if (*state == PartState::kConvert && ownThere) return requireWritable(ownDecl);
  return noFailure();
}

// Opens the file read-only and closes it again.
Failure checkOpen(FileDeclaration& decl, OpenPurpose purpose) {
  if (Failure f = openForCheck(decl, purpose)) return f;
  closeDataFile(decl);
  return noFailure();
}

// Reads the file through in physical order with every memo, as the
// conversion reads it; the records read must be the live slots surveyed.
Failure readThrough(FileDeclaration& decl, const datafile::SlotSurvey& survey) {
  std::string path;
  if (Failure f = findDataPath(decl, &path)) return f;
  // A record or memo that cannot be read fails the check here, before
  // anything of the database has moved.
  runtime::setFatalNote("hvconv: " + shownPath(path) +
                        " could not be read through with its memo texts, as the conversion "
                        "reads it; nothing of its database has moved\n");
  uint32_t read = 0;
  Failure failed = openForCheck(decl, OpenPurpose::kImplicit);
  if (!failed) {
    setSequence(decl);
    failed = readEachRecord(decl, [&read] { ++read; });
    path = datafile::openFileOf(decl).path;
    if (!failed) closeDataFile(decl);
  }
  runtime::setFatalNote("");
  if (failed) return failed;
  if (survey.slotsRead && read != survey.liveSlots)
    return refusal(path, std::to_string(survey.liveSlots) +
                             " of its slots are live, but reading it in order gives " +
                             std::to_string(read) + " records");
  return noFailure();
}

// Walks the first key of the file in key order.
Failure walkFirstKey(FileDeclaration& decl) {
  if (Failure f = openForCheck(decl, OpenPurpose::kImplicit)) return f;
  setKeySequence(decl, 0);
  if (Failure f = readEachRecord(decl, [] {})) return f;
  closeDataFile(decl);
  return noFailure();
}

// The profile field that names a declaration's file.
const char* profileFieldOf(const FileDeclaration& decl) {
  // Declarations are told apart by address, not by disk name. One that is in neither the location
  // nor the remarks list is taken for a cemetery file.
  FileDeclarations& f = files();
  for (const FileDeclaration* d : {&f.CL3, &f.CLX, &f.CLC})
    if (d == &decl) return "L_NAME";
  for (const FileDeclaration* d : {&f.RMO, &f.RMT, &f.RMX})
    if (d == &decl) return "R_NAME";
  return "D_NAME";
}

// The declaration a file of the other release is read with, where the two
// releases differ (cemetery files; the remarks-name file, new in 3.X).
const FileDeclaration* otherReleaseOf(const FileDeclaration& decl) {
  // Null means there is no other layout to compare with, as for the location files, or for RMX in
  // a 2.X run; noteOtherRelease then leaves the note alone.
  FileDeclarations& f = files();
  if (&decl == &f.CMO || &decl == &f.CMP) return &f.CM3;
  if (&decl == &f.CM3 || &decl == &f.CT3) return &f.CMO;
  if (&decl == &f.RMX && !from2X()) return &f.RMO;
  return nullptr;
}

// Plain words for a file the profile names that is not there.
Failure noteMissing(FileDeclaration& decl) {
  std::string path;
  if (Failure f = findDataPath(decl, &path)) return f;
  // A folder or another kind of entry under the name is not missing: the
  // opening refuses it as no regular file, with words of its own.
  if (fileExists(path) || env().exists(datafile::resolveOnDisk(path))) return noFailure();
  const std::string name = shownPath(path);
  runtime::setFatalNote("hvconv: " + databaseInHand().words() + ": " + name + ", which its " +
                        profileFieldOf(decl) +
                        " in HVLPRO.DAT names, is not in this directory; nothing of the "
                        "database was changed\nhvconv: put the file (with its key and memo "
                        "files) here, or correct the name in HVLPRO.DAT; then run hvconv again\n");
  return noFailure();
}

// Plain words for a file in the layout of the other release: the release
// chosen is the wrong one.
Failure noteOtherRelease(FileDeclaration& decl) {
  const FileDeclaration* other = otherReleaseOf(decl);
  uint16_t length = 0;
  uint8_t keys = 0;
  std::string path;
  if (Failure f = findDataPath(decl, &path)) return f;
  if (other == nullptr || !readLayout(path, &length, &keys)) return noFailure();
  // A file that fits its own declaration is never blamed on the release. Next, both length and key
  // count must fit the other release; a file that fits neither gets no note, and the open reports
  // it in its own terms.
  if (length == decl.recordLength() && keys == decl.keys.size()) return noFailure();
  if (length != other->recordLength() || keys != other->keys.size()) return noFailure();
  const std::string chosen = from2X() ? "2.X" : "3.X";
  const std::string right = from2X() ? "3.X" : "2.X";
  runtime::setFatalNote("hvconv: " + shownPath(path) + " holds the records of release " + right +
                        ", not of " + chosen +
                        " as chosen; nothing was changed\nhvconv: run hvconv "
                        "again and choose " +
                        right + " (hvconv --from=" + right + ")\n");
  return noFailure();
}

// OPEN's checks of a file, with the plain words that fit when it is
// missing or of the other release.
Failure checkOpenExplained(FileDeclaration& decl, OpenPurpose purpose) {
  // Both calls write the same fatal note but cannot clash, since a missing file has no layout to
  // read. The note must be in place before the open and is emptied after it on either outcome, so
  // that it cannot attach to a later, unrelated failure.
  if (Failure f = noteMissing(decl)) return f;
  if (Failure f = noteOtherRelease(decl)) return f;
  Failure f = checkOpen(decl, purpose);
  runtime::setFatalNote("");
  return f;
}

// An old file that is counted, read and erased afterwards.
Failure checkOld(FileDeclaration& decl) {
  // The steps run from cheap to thorough: presence, read-only marks, survey of the slots, open,
  // then a full read. The survey's result is kept for the last step, which compares its live slots
  // with the records read.
  if (Failure f = noteMissing(decl)) return f;
  std::vector<std::string> paths;
  if (Failure f = findFilesOf(decl, &paths)) return f;
  for (const std::string& path : paths) {
    // An absent key or memo file is passed over here and left to the open to judge.
    if (!fileExists(path)) continue;
    bool readOnly = false;
    // The read-only mark is looked for separately because the checks open files for reading and
    // would not notice it, whereas erasing the old file afterwards would.
    if (env().getReadOnly(path, &readOnly) == 0 && readOnly)
      return runtime::failure(path, runtime::kAccessDenied);
  }
  // Drops the missing-file note before the survey; checkOpenExplained looks again and sets its
  // own.
  runtime::setFatalNote("");
  datafile::SlotSurvey survey;
  if (Failure f = trySurveySlots(decl, &survey)) return f;
  if (Failure f = checkOpenExplained(decl, OpenPurpose::kImplicit)) return f;
  return readThrough(decl, survey);
}

// What the conversion of a part does with a name: renames or erases the
// file under it (an old file), renames a file onto it (a temporary name),
// or makes a file there (a new file, a key file built again).
enum class Handling : uint8_t { kMoved, kRenamedOnto, kMade };

// A refusal before anything moves, with the words that say why.
Failure refusedBeforeMoving(const std::string& operation, int code, const std::string& words) {
  Failure f = runtime::failure(operation, code);
  f.note = words;
  return f;
}

// Looks at a name before anything moves: the file under it must be free of
// other programs' locks and, where the conversion erases or replaces it,
// writable, in a directory that lets names be made, renamed and removed;
// a name the conversion makes a file under must hold a regular file or
// nothing (a folder, FIFO, device or socket there is in the way).
Failure probeName(const std::string& path, Handling handling) {
  const platform::Probe p = env().probe(path);
  const std::string name = shownPath(path);
  if (p.present && !p.regular) {
    // An old file's opening refuses it with words of its own.
    if (handling == Handling::kMoved) return noFailure();
    platform::recordSystemError(platform::kNotRegularFile);
    return refusedBeforeMoving(
        path, platform::kNotRegularFile,
        "hvconv: " + name +
            " is not a regular file (a folder, a FIFO, a device or a socket stands under the "
            "name), and the conversion makes a file under that name; nothing of its database "
            "was changed\nhvconv: move it out of the directory, then run hvconv again\n");
  }
  if (p.present && p.inUse) {
    // The words of a sharing conflict: the file is in use.
    platform::recordSystemError(platform::kAccessDenied, platform::kSharingViolation);
    return refusedBeforeMoving(path, runtime::kAccessDenied, "");
  }
  if (p.present && p.readOnly && handling != Handling::kRenamedOnto) {
    platform::recordSystemError(platform::kAccessDenied);
    return refusedBeforeMoving(
        path, runtime::kAccessDenied,
        "hvconv: " + name + " is read-only (or not readable), and the conversion " +
            (handling == Handling::kMoved ? "renames and erases it" : "replaces it") +
            "; nothing of its database was changed\nhvconv: make it readable and writable for "
            "the user hvconv runs as (chmod u+rw " +
            name + "), then run hvconv again\n");
  }
  if (!p.directoryWritable) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? env().currentDirectory()
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    platform::recordSystemError(platform::kAccessDenied);
    return refusedBeforeMoving(
        dir, runtime::kAccessDenied,
        "hvconv: the directory " + dir +
            " does not let hvconv make, rename or erase files in it, and the conversion " +
            (handling == Handling::kMade ? "makes " : "renames ") + name +
            " there; nothing of its database was changed\nhvconv: give the user hvconv runs "
            "as write permission on the directory (chmod u+wx " +
            dir + "), then run hvconv again\n");
  }
  return noFailure();
}

// Probes the names of each list, in order, each name once.
Failure probeNames(const std::vector<std::pair<std::vector<std::string>, Handling>>& lists) {
  std::vector<std::string> seen;
  for (const auto& [paths, handling] : lists)
    for (const std::string& path : paths) {
      bool again = false;
      for (const std::string& s : seen) again = again || datafile::samePath(s, path);
      if (again) continue;
      seen.push_back(path);
      if (Failure f = probeName(path, handling)) return f;
    }
  return noFailure();
}

// The names of a part that is converted from `old` (its own file or its
// temporary file) into `made`, through `temporary` when the own file is
// converted.
Failure probeConversion(FileDeclaration& old, FileDeclaration* temporary, FileDeclaration& made) {
  std::vector<std::string> moved, renamedOnto, created;
  if (Failure f = findFilesOf(old, &moved)) return f;
  if (temporary != nullptr)
    if (Failure f = findFilesOf(*temporary, &renamedOnto)) return f;
  if (Failure f = findFilesOf(made, &created)) return f;
  return probeNames({{moved, Handling::kMoved},
                     {renamedOnto, Handling::kRenamedOnto},
                     {created, Handling::kMade}});
}

// The key files of a file whose keys are built again.
Failure probeKeyFiles(FileDeclaration& decl) {
  std::vector<std::string> paths;
  if (Failure f = findFilesOf(decl, &paths)) return f;
  std::vector<std::string> keys;
  for (const std::string& path : paths) {
    const std::string ext = datafile::extensionOf(path);
    if (ext.size() == 3 && (ext[0] == 'K' || ext[0] == 'k')) keys.push_back(path);
  }
  return probeNames({{keys, Handling::kMade}});
}

// A file whose keys are only rebuilt, opened as key building opens it.
Failure checkForBuild(FileDeclaration& decl) {
  closeDataFile(decl);
  if (Failure f = probeKeyFiles(decl)) return f;
  datafile::SlotSurvey survey;
  if (Failure f = trySurveySlots(decl, &survey)) return f;
  return checkOpenExplained(decl, OpenPurpose::kBuild);
}

}  // namespace

Failure openForCheck(FileDeclaration& decl, OpenPurpose purpose) {
  // The access is read-only whatever the purpose, so even the build check cannot write to the
  // file. The separate code is not needed: callers go by the Failure.
  int code = 0;
  return datafile::tryOpenDataFile(decl, purpose, &code, datafile::OpenAccess::kReadOnly);
}

Failure readEachRecord(FileDeclaration& decl, const std::function<void()>& each) {
  while (!endOfFile(decl)) {
    int code = 0;
    if (Failure f = datafile::tryNextRecord(decl, &code)) return f;
    if (code == runtime::kRecordNotAvailable) break;
    each();
  }
  return noFailure();
}

Failure findDataPath(FileDeclaration& decl, std::string* found) {
  // The caller's string is set only on success. A blank name would leave the report without an
  // operation, so ERROR IN OPEN takes its place.
  std::string path;
  const int rc = datafile::formDiskName(decl.diskName(), &path);
  if (rc != 0) {
    // The report names the disk name as the profile gives it.
    const std::string name = datafile::trimmedName(decl.diskName());
    return runtime::failure(name.empty() ? std::string("ERROR IN OPEN") : name, rc);
  }
  *found = datafile::resolveOnDisk(path);
  return noFailure();
}

std::string dataPathOf(FileDeclaration& decl) {
  std::string path;
  stopIfFailed(findDataPath(decl, &path));
  return path;
}

Failure findFilesOf(FileDeclaration& decl, std::vector<std::string>* files) {
  std::string path;
  if (Failure f = findDataPath(decl, &path)) return f;
  // Earlier contents are discarded and the data file comes first. Keys with isIndex set add no
  // file but still use up a number: if the second of three keys is one, the key files listed are
  // numbers 1 and 3. The paths are listed whether or not the files exist.
  std::vector<std::string>& out = *files;
  out = {path};
  for (size_t i = 0; i < decl.keys.size(); ++i)
    if (!decl.keys[i].isIndex())
      out.push_back(datafile::resolveOnDisk(
          datafile::keyFilePath(path, static_cast<unsigned>(i + 1), false)));
  if (decl.hasMemo())
    out.push_back(datafile::resolveOnDisk(datafile::replaceExtension(path, ".MEM")));
  return noFailure();
}

std::vector<std::string> filesOf(FileDeclaration& decl) {
  std::vector<std::string> out;
  stopIfFailed(findFilesOf(decl, &out));
  return out;
}

// A directory that bears the name does not count as the file.
bool fileExists(const std::string& path) {
  const std::string found = datafile::resolveOnDisk(path);
  return env().exists(found) && !env().isDirectory(found);
}

namespace {

// The state of a part from its own and temporary files.
Failure planPart(FileDeclaration& own, FileDeclaration& temporary, bool temporariesKnown,
                 uint16_t newLength, uint8_t newKeys, PartState* state) {
  return partState(own, temporariesKnown ? nullptr : &temporary, newLength, newKeys, state);
}

}  // namespace

Failure tryPlanLocation(DatabasePlan* plan, bool temporariesKnown) {
  FileDeclarations& f = files();
  std::string own;
  if (Failure failed = findDataPath(f.CL3, &own)) return failed;
  datafile::OpenFile& clc = datafile::openFileOf(f.CLC);
  // CLC being open on the very path that CL3 names means this location file is already in use in
  // its new form. The header is then not read, and checkLocation skips its tests of the file.
  plan->locationOpen = clc.isOpen() && datafile::samePath(clc.path, own);
  if (plan->locationOpen) {
    plan->location = PartState::kConverted;
    return noFailure();
  }
  return planPart(f.CL3, f.CLX, temporariesKnown, kNewLocationLength, kNewLocationKeys,
                  &plan->location);
}

Failure tryPlanCemetery(DatabasePlan* plan, bool temporariesKnown) {
  FileDeclarations& f = files();
  const bool old2 = from2X();
  // On a failure here the remarks state is left unset, so the plan must not be used.
  if (Failure failed = planPart(old2 ? f.CMO : f.CM3, old2 ? f.CMP : f.CT3, temporariesKnown,
                                kNewCemeteryLength, kNewCemeteryKeys, &plan->cemetery))
    return failed;
  // In a 3.X run no remarks file is looked for on disk; kConverted leads checkCemetery to test RMX
  // for a key build.
  if (!old2) {
    plan->remarks = PartState::kConverted;
    return noFailure();
  }
  // Each file is judged on its own: two databases may share a cemetery file
  // or a remarks-name file, which the first of them converts.
  return planPart(f.RMO, f.RMT, temporariesKnown, kNewRemarksLength, kNewRemarksKeys,
                  &plan->remarks);
}

DatabasePlan planLocation(DatabasePlan plan, bool temporariesKnown) {
  stopIfFailed(tryPlanLocation(&plan, temporariesKnown));
  return plan;
}

DatabasePlan planCemetery(DatabasePlan plan, bool temporariesKnown) {
  stopIfFailed(tryPlanCemetery(&plan, temporariesKnown));
  return plan;
}

// Place 2 with the description Elm gives "database 2 (Elm)"; place 0 with no description gives
// "the database".
std::string databaseWords(int place, const std::string& description) {
  std::string words = place > 0 ? "database " + std::to_string(place) : "the database";
  if (!description.empty()) words += " (" + description + ")";
  return words;
}

DatabaseInHand& databaseInHand() { return runState().inHand; }

namespace {}  // namespace

Failure checkProfileNames() {
  ProgramVariables& pv = programVariables();
  struct Name {
    const char* field;
    const char* file;
    const std::string& value;
  };
  const Name names[] = {{"D_NAME", "cemetery file", pv.DATA_FILE_NAME},
                        {"L_NAME", "location file", pv.LOCATION_FILE_NAME},
                        {"R_NAME", "remarks-name file", pv.REMARKS_FILE_NAME}};
  for (const Name& n : names) {
    const std::string name = datafile::trimmedName(n.value);
    std::string what, wayOut;
    int code = runtime::kInvalidFilename;
    const NameFault fault =
        profileNameFault(name, platform::env().currentDirectory(),
                         datafile::resolveOnDisk(datafile::absoluteName(name, true)));
    if (fault == NameFault::kBlank) {
      what = "is blank";
      wayOut = std::string("put the name of its ") + n.file + " there";
    } else if (fault == NameFault::kOlderSystemPath) {
      const std::string own = name.substr(name.find_last_of(":\\") + 1);
      what = "is \"" + name + "\", a name with a drive or directory of the older system";
      wayOut = "hvconv converts the files of the directory it is started in: change the name to " +
               own + " and run hvconv in the directory that holds " + own + ".DAT";
    } else if (fault == NameFault::kTemporary) {
      what = "is " + name + ", a name hvconv keeps old files under while it converts them";
      wayOut = "give the file (with its key and memo files) another name, and the profile with it";
    } else if (fault == NameFault::kCompanionExtension) {
      code = runtime::kInvalidFileExtension;
      what = "is " + name +
             ", a name with an extension the system keeps for the companions of its data files "
             "(key, memo and log files)";
      wayOut = std::string("correct the name to that of the ") + n.file +
               " (its data file, \".DAT\" or no extension) with the program of the system that "
               "keeps HVLPRO.DAT, or restore HVLPRO.DAT from the backup";
    } else if (fault == NameFault::kNoFileName) {
      what = "is \"" + datafile::printableName(name) +
             "\", which no file of the system can have (at most 8 letters, digits or marks, "
             "a dot and 3 more, no blanks within)";
      wayOut = std::string("correct the name to that of the ") + n.file +
               " with the program of the system that keeps HVLPRO.DAT, or restore HVLPRO.DAT "
               "from the backup";
    } else if (fault == NameFault::kOutside) {
      what = "is " + datafile::printableName(name) +
             ", which names a file outside this installation's directory";
      wayOut =
          "move the files into this directory (or a folder in it) and correct the name in "
          "HVLPRO.DAT with the program of the system that keeps it, or run hvconv in the "
          "directory that holds them";
    } else {
      continue;
    }
    runtime::setFatalNote(
        "hvconv: " + databaseInHand().words() + ": its " + n.field + " in HVLPRO.DAT " + what +
        "; nothing of the database was changed\nhvconv: " + wayOut + "; then run hvconv again\n");
    return runtime::failure(
        name.empty()
            ? "HVLPRO.DAT DATABASE " + std::to_string(databaseInHand().place) + " " + n.field
            : name,
        code);
  }
  return noFailure();
}

Failure checkSingleNames() {
  FileDeclarations& f = files();
  const bool old2 = from2X();
  std::vector<std::string> names;
  for (FileDeclaration* decl : {&f.CL3, &f.CLX, old2 ? &f.CMO : &f.CM3, old2 ? &f.CMP : &f.CT3,
                                old2 ? &f.RMO : &f.RMX, &f.RMT}) {
    if (!old2 && decl == &f.RMT) continue;
    std::vector<std::string> paths;
    if (Failure failed = findFilesOf(*decl, &paths)) return failed;
    names.insert(names.end(), paths.begin(), paths.end());
    // A transaction log beside a data file: the engine changes no such
    // file (LOGOUT ALREADY ACTIVE), and a program of the system that logs
    // its changes left it with changes in hand.
    const std::string log =
        paths.empty() ? "" : datafile::resolveOnDisk(datafile::replaceExtension(paths[0], ".LOG"));
    if (!log.empty() && fileExists(log)) {
      runtime::setFatalNote(
          "hvconv: " + shownPath(log) + ", a transaction log, lies beside " + shownPath(paths[0]) +
          ": a program of the system that logs its changes left it with changes in hand, and "
          "hvconv changes no file that has one; nothing of the database was changed\n"
          "hvconv: let that program finish its work; when no program uses the database, move " +
          shownPath(log) +
          " out of the directory (or restore the installation from the backup); "
          "then run hvconv again\n");
      return runtime::failure(log, runtime::kLogoutAlreadyActive);
    }
  }
  const std::string twins = caseTwins(names);
  if (twins.empty()) return noFailure();
  runtime::setFatalNote("hvconv: " + twins +
                        " answer to the same name, and the conversion cannot tell which one holds "
                        "the records; nothing was changed\n"
                        "hvconv: keep the one that does under its name and move the other out of "
                        "the directory; then run hvconv again\n");
  runtime::setSuppliedErrorText("TWO FILES ANSWER TO ONE NAME");
  return runtime::failure(twins, runtime::kSuppliedText);
}

Failure probeMadeFile(const std::string& path) { return probeName(path, Handling::kMade); }

Failure checkLocation(const DatabasePlan& plan) {
  FileDeclarations& f = files();
  switch (plan.location) {
    case PartState::kConvert:
      if (Failure failed = probeConversion(f.CL3, &f.CLX, f.CLC)) return failed;
      return checkOld(f.CL3);
    case PartState::kConvertTemporary:
      if (Failure failed = probeConversion(f.CLX, nullptr, f.CLC)) return failed;
      return checkOld(f.CLX);
    case PartState::kConverted:
      // CLC is read by key while the cemetery file is converted: it must be
      // the file of this database, opened as GET opens it, with a sound key.
      if (!plan.locationOpen) {
        closeDataFile(f.CLC);
        datafile::SlotSurvey survey;
        if (Failure failed = trySurveySlots(f.CLC, &survey)) return failed;
        if (Failure failed = checkOpen(f.CLC, OpenPurpose::kImplicit)) return failed;
        return walkFirstKey(f.CLC);
      }
      break;
  }
  return noFailure();
}

Failure checkCemetery(const DatabasePlan& plan) {
  FileDeclarations& f = files();
  const bool old2 = from2X();
  if (!plan.cemeteryShared) {
    Failure failed;
    FileDeclaration& own = old2 ? f.CMO : f.CM3;
    FileDeclaration& temporary = old2 ? f.CMP : f.CT3;
    switch (plan.cemetery) {
      case PartState::kConvert:
        failed = probeConversion(own, &temporary, f.CMT);
        if (!failed) failed = checkOld(own);
        break;
      case PartState::kConvertTemporary:
        failed = probeConversion(temporary, nullptr, f.CMT);
        if (!failed) failed = checkOld(temporary);
        break;
      case PartState::kConverted: failed = checkForBuild(f.CMT); break;
    }
    if (failed) return failed;
  }
  if (plan.remarksShared) return noFailure();
  switch (plan.remarks) {
    case PartState::kConvert:
      if (Failure failed = probeConversion(f.RMO, &f.RMT, f.RMX)) return failed;
      return checkOld(f.RMO);
    case PartState::kConvertTemporary:
      if (Failure failed = probeConversion(f.RMT, nullptr, f.RMX)) return failed;
      return checkOld(f.RMT);
    case PartState::kConverted: return checkForBuild(f.RMX);
  }
  return noFailure();
}

std::string shownPath(const std::string& path) {
  // The slash after the directory is tested so that a longer directory name is not cut: in
  // /data/hv, /data/hv/CEM.DAT is shown as CEM.DAT, while /data/hv2/CEM.DAT stays whole. The size
  // test makes sure that something is left to show.
  const std::string cwd = env().currentDirectory();
  if (!cwd.empty() && path.size() > cwd.size() + 1 && path.compare(0, cwd.size(), cwd) == 0 &&
      path[cwd.size()] == '/')
    return path.substr(cwd.size() + 1);
  return path;
}

// Returns a reference to the pointer, so a caller turns collecting on by pointing it at its own
// list. Null, the starting value, drops the warnings. The list is not owned here and must outlive
// the time it is set.
std::vector<std::string>*& surveyWarnings() {
  static std::vector<std::string>* warnings = nullptr;
  return warnings;
}

// While this is false, a mark that makes OPEN wait is passed over and left to OPEN; once a caller
// sets it, such a file is refused at once with the advice on clearing the mark.
bool& markedFilesRefused() {
  static bool refused = false;
  return refused;
}

// The note is attached to the failure itself, so plainWordsFor returns it without looking at the
// code. Each way out adds a clause with no ending, because the line after the switch closes the
// sentence for all of them.
Failure refusal(const std::string& path, const std::string& finding, WayOut wayOut) {
  const std::string name = shownPath(path);
  std::string note = "hvconv: " + name + ": " + finding + "\nhvconv: the file is left as it is; ";
  switch (wayOut) {
    case WayOut::kRepairHeader:
      note += "\"hvdat repair " + name + "\" rewrites its header from its descriptors and slots";
      break;
    case WayOut::kTakeOrDropTrailing:
      note += "\"hvdat repair " + name +
              " --take-trailing\" takes those slots into the file, \"--drop-trailing\" drops them";
      break;
    case WayOut::kClearMark:
      note += "when no other program is using it, \"hvdat repair " + name + "\" clears the mark";
      break;
  }
  note += "; then run hvconv again\n";
  Failure f = runtime::failure(path, runtime::kInvalidDataFile);
  f.note = note;
  return f;
}

void refuseFile(const std::string& path, const std::string& finding, WayOut wayOut) {
  runtime::fatalError(refusal(path, finding, wayOut));
}

datafile::SlotSurvey checkSlots(FileDeclaration& decl) {
  datafile::SlotSurvey survey;
  stopIfFailed(trySurveySlots(decl, &survey));
  return survey;
}

Failure trySurveySlots(FileDeclaration& decl, datafile::SlotSurvey* surveyed) {
  std::string path;
  if (Failure f = findDataPath(decl, &path)) return f;
  *surveyed = datafile::SlotSurvey{};
  datafile::SlotSurvey& survey = *surveyed;
  // A file that cannot be surveyed is not refused here: the caller gets a blank survey, and the
  // open that follows reports the trouble.
  if (datafile::surveyFile(path, &survey) != 0) {
    survey = datafile::SlotSurvey{};
    return noFailure();
  }
  // A file of another layout is OPEN's to report (a wrong release shows
  // there); only a mark that would make OPEN wait is taken up first.
  const bool layoutMatches = survey.header.recordLength == decl.recordLength() &&
                             survey.header.keyCount == decl.keys.size();
  // The first contradiction that refuses ends the loop; warnings found before it are already in
  // the list by then.
  for (const datafile::Contradiction& c : datafile::contradictionsOf(survey)) {
    if (!layoutMatches && c.severity != datafile::Severity::kWaits) continue;
    const bool refuses = c.severity == datafile::Severity::kRefuses ||
                         (c.severity == datafile::Severity::kWaits && markedFilesRefused());
    // Trailing slots are asked about first, as they need a choice from the operator whatever the
    // severity. After that a waiting mark is to be cleared, and anything else calls for a
    // rewritten header.
    if (refuses)
      return refusal(path, c.text,
                     c.trailing                                 ? WayOut::kTakeOrDropTrailing
                     : c.severity == datafile::Severity::kWaits ? WayOut::kClearMark
                                                                : WayOut::kRepairHeader);
    if (c.severity == datafile::Severity::kWarning && surveyWarnings() != nullptr)
      surveyWarnings()->push_back(shownPath(path) + ": " + c.text);
  }
  return noFailure();
}

}  // namespace hv::app
