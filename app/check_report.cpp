#include "app/check_report.h"

#include <set>

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/journal.h"
#include "app/journal_expectations.h"
#include "app/plain_words.h"
#include "app/preflight.h"
#include "app/program_variables.h"
#include "app/refused_locations.h"
#include "app/statements.h"
#include "app/summary.h"
#include "datafile/disk_names.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "datafile/slot_survey.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "platform/system_error.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"

namespace hv::app {
namespace {

using datafile::FileDeclaration;
using datafile::OpenPurpose;
using runtime::assign;
using runtime::Failure;
using runtime::noFailure;
using runtime::textVariable;

// How a failure is indented under its database: its plain words go on
// lines of their own below the error line.
constexpr char kNoteIndent[] = "    ";

// A failure in the report's words: its error line, and the plain words the
// program would put under its fatal report.
std::string failureWords(Failure f) {
  f.note = plainWordsFor(f);
  return runtime::failureText(f, kNoteIndent);
}

// A termination request (SIGTERM, SIGHUP) is acted on as between any two
// statements of the program: it closes its files and ends with exit code
// 255.
void endOnTermination() {
  if (platform::pendingBreak() == platform::BreakRequest::kTerminate) runtime::checkBreak();
}

// Where the surveys' warnings go while one file or database is checked.
class WarningsInto {
 public:
  explicit WarningsInto(std::vector<std::string>* warnings) { surveyWarnings() = warnings; }
  ~WarningsInto() { surveyWarnings() = nullptr; }
  WarningsInto(const WarningsInto&) = delete;
  WarningsInto& operator=(const WarningsInto&) = delete;
};

// Each database's check starts from the state before the first one, so that
// its verdict does not hang on what the checks before it found or left.  A
// failure leaves its files as the fatal report would find them (an opening
// that failed half-way among them, whose buffer would otherwise serve its
// blocks to the next file opened under the same declaration), and its
// words, supplied text, error code and system error in force.  All of it
// goes, and the record buffers and memo texts are blank again.  What an
// earlier database converts is the one thing that carries over (runCheck's
// `converting`).  After the last database it puts away what that one left.
void startAfresh() {
  closeAllOpenFiles();
  FileDeclarations& f = files();
  for (FileDeclaration* decl : {&f.CMT, &f.CM3, &f.CMO, &f.CMP, &f.CT3, &f.RMX, &f.RMO, &f.RMT,
                                &f.CLC, &f.CL3, &f.CLX, &f.PRO, &f.DUP})
    initialiseBuffers(*decl);
  runtime::setFatalNote("");
  runtime::setSuppliedErrorText("");
  runtime::setCurrentError(0);
  platform::recordSystemError(platform::kNoError);
}

// Counts of an old file that would be converted, read through the view.
PartCheck countOld(const char* part, FileDeclaration& decl, const std::string& own,
                   bool temporary) {
  PartCheck p;
  p.part = part;
  p.state = temporary ? "temporary" : "convert";
  p.file = shownPath(own);
  if (temporary) p.temporary = shownPath(dataPathOf(decl));
  // What the slots hold, which is what the conversion reads.
  datafile::SlotSurvey survey;
  if (datafile::surveyFile(dataPathOf(decl), &survey) == 0) {
    p.records = survey.liveSlots;
    p.deleted = survey.deletedSlots;
  }
  return p;
}

// The location records that ADD would refuse: a cemetery number or an
// upper-cased name that an earlier record added already holds.
Failure countRefusedLocations(FileDeclaration& old, uint32_t* refused,
                              std::set<std::string>* images) {
  FileDeclarations& f = files();
  std::vector<std::set<datafile::KeyValue>> seen(f.CLC.keys.size());
  *refused = 0;
  if (Failure failed = openForCheck(old, OpenPurpose::kImplicit)) return failed;
  setSequence(old);
  Failure failed = readEachRecord(old, [&] {
    images->insert(keptImage(old));
    assign(field(old, "CEMT_NAME"), field(f.CLC, "CEMT_NAME"));
    assign(field(old, "CEMT_ID_NUM"), field(f.CLC, "CEMT_ID_NUM"));
    assign(field(old, "LAST_ADD"), field(f.CLC, "LAST_ADD"));
    std::vector<datafile::KeyValue> values;
    bool repeats = false;
    for (size_t k = 0; k < f.CLC.keys.size(); ++k) {
      const datafile::KeyDeclaration& key = f.CLC.keys[k];
      values.push_back(datafile::makeKeyValue(key, key.flags, f.CLC.buffer, f.CLC.fields));
      if ((key.flags & datafile::KEY_DUPLICATES) == 0 && seen[k].count(values.back()))
        repeats = true;
    }
    if (repeats) {
      ++*refused;
      return;
    }
    for (size_t k = 0; k < values.size(); ++k) seen[k].insert(values[k]);
  });
  if (failed) return failed;
  closeDataFile(old);
  return noFailure();
}

// What one database's check found, before it goes into the report.
struct DatabaseFindings {
  std::vector<PartCheck> parts;
  std::vector<std::string> converting;  // the files this database converts
};

PartCheck partOnly(const char* part, const std::string& own, const char* state) {
  PartCheck p;
  p.part = part;
  p.state = state;
  p.file = shownPath(own);
  return p;
}

// The check of one database: the same plan and checks as the conversion's
// pre-flight, then the counts.
// The temporary files an interrupted run or an earlier database owns
// (`locationTemporaryTaken`, `cemeteryTemporariesTaken`) are not looked at:
// by the time the conversion comes to this database they are converted and
// erased.
Failure checkDatabase(const std::set<std::string>& converting, bool locationTemporaryTaken,
                      bool cemeteryTemporariesTaken, DatabaseFindings* found) {
  FileDeclarations& f = files();
  if (Failure failed = checkProfileNames()) return failed;
  if (Failure failed = checkSingleNames()) return failed;
  const bool old2 = from2X();
  DatabasePlan plan;
  std::string location, cemetery, remarks;
  if (Failure failed = findDataPath(f.CL3, &location)) return failed;
  bool shared = false;
  for (const std::string& path : converting) shared = shared || datafile::samePath(path, location);
  if (shared) {
    plan.location = PartState::kConverted;
    plan.locationOpen = true;
  } else if (Failure failed = tryPlanLocation(&plan, locationTemporaryTaken)) {
    return failed;
  }
  if (Failure failed = tryPlanCemetery(&plan, cemeteryTemporariesTaken)) return failed;
  // A cemetery or remarks-name file an earlier database converts is found
  // converted by this one.
  auto convertedEarlier = [&](const std::string& own) {
    for (const std::string& path : converting)
      if (datafile::samePath(path, own)) return true;
    return false;
  };
  if (Failure failed = findDataPath(f.CMT, &cemetery)) return failed;
  if (Failure failed = findDataPath(f.RMX, &remarks)) return failed;
  plan.cemeteryShared = convertedEarlier(cemetery);
  plan.remarksShared = old2 && convertedEarlier(remarks);
  if (plan.cemeteryShared) plan.cemetery = PartState::kConverted;
  if (plan.remarksShared) plan.remarks = PartState::kConverted;
  if (Failure failed = checkLocation(plan)) return failed;
  if (Failure failed = checkCemetery(plan)) return failed;

  // Location.
  if (shared) {
    found->parts.push_back(partOnly("location", location, "shared"));
  } else if (plan.location == PartState::kConverted) {
    found->parts.push_back(partOnly("location", location, "converted"));
  } else {
    const bool temporary = plan.location == PartState::kConvertTemporary;
    FileDeclaration& old = temporary ? f.CLX : f.CL3;
    PartCheck p = countOld("location", old, location, temporary);
    std::set<std::string> images;
    if (Failure failed = countRefusedLocations(old, &p.refused, &images)) return failed;
    if (Failure failed = requireRefusedLocationsReplaceable(p.refused, images)) return failed;
    if (p.refused > 0) p.kept = refusedLocationsName();
    found->parts.push_back(p);
    found->converting.push_back(location);
  }

  // Cemetery and remarks names.
  if (plan.cemeteryShared) {
    found->parts.push_back(partOnly("cemetery", cemetery, "shared"));
  } else if (plan.cemetery == PartState::kConverted) {
    found->parts.push_back(partOnly("cemetery", cemetery, "converted"));
  } else {
    const bool temporary = plan.cemetery == PartState::kConvertTemporary;
    found->parts.push_back(countOld("cemetery",
                                    temporary ? (old2 ? f.CMP : f.CT3) : (old2 ? f.CMO : f.CM3),
                                    cemetery, temporary));
    found->converting.push_back(cemetery);
  }
  if (!old2) {
    found->parts.push_back(partOnly("remarks", remarks, "keys"));
  } else if (plan.remarksShared) {
    found->parts.push_back(partOnly("remarks", remarks, "shared"));
  } else if (plan.remarks == PartState::kConverted) {
    found->parts.push_back(partOnly("remarks", remarks, "converted"));
  } else {
    const bool temporary = plan.remarks == PartState::kConvertTemporary;
    found->parts.push_back(countOld("remarks", temporary ? f.RMT : f.RMO, remarks, temporary));
    found->converting.push_back(remarks);
  }
  return noFailure();
}

// The profile file surveyed and opened as key building opens it.
Failure checkProfile() {
  FileDeclarations& f = files();
  datafile::SlotSurvey survey;
  if (Failure failed = trySurveySlots(f.PRO, &survey)) return failed;
  if (Failure failed = openForCheck(f.PRO, OpenPurpose::kBuild)) return failed;
  closeDataFile(f.PRO);
  return noFailure();
}

// A database as its profile record names it.
struct ProfileRecord {
  ProgramVariables names;  // its three disk names
  std::string description = std::string(25, ' ');
};

// The profile's records in physical order.
Failure readProfile(std::vector<ProfileRecord>* records) {
  FileDeclarations& f = files();
  if (Failure failed = openForCheck(f.PRO, OpenPurpose::kBuild)) return failed;
  setSequence(f.PRO);
  Failure failed = readEachRecord(f.PRO, [&] {
    ProfileRecord r;
    assign(field(f.PRO, "D_NAME"), textVariable(r.names.DATA_FILE_NAME));
    assign(field(f.PRO, "R_NAME"), textVariable(r.names.REMARKS_FILE_NAME));
    assign(field(f.PRO, "L_NAME"), textVariable(r.names.LOCATION_FILE_NAME));
    assign(field(f.PRO, "DESC"), textVariable(r.description));
    records->push_back(r);
  });
  if (failed) return failed;
  closeDataFile(f.PRO);
  return noFailure();
}

std::string count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string partText(const PartCheck& p) {
  std::string kind = p.part == "location"   ? "location file"
                     : p.part == "cemetery" ? "cemetery file"
                                            : "remarks-name file";
  std::string line = "  " + kind + " " + p.file + ": ";
  if (p.state == "shared")
    return line + "converted with database " + std::to_string(p.sharedWith) +
           (p.part == "location" ? "" : ", keys rebuilt");
  if (p.state == "converted")
    return line + (p.part == "location" ? "converted already" : "converted already, keys rebuilt");
  if (p.state == "keys") return line + "keys rebuilt";
  line += count(p.records, "record", "records") + ", " +
          count(p.deleted, "deleted slot", "deleted slots");
  if (p.part == "location")
    line += ", " + count(p.refused, "refused as duplicate", "refused as duplicates") +
            (p.kept.empty() ? "" : ", to be kept in " + p.kept);
  if (p.state == "temporary") line += ", read from " + p.temporary;
  return line;
}

}  // namespace

CheckReport runCheck(bool beforeRun) {
  CheckReport report;
  ProgramVariables& pv = programVariables();
  report.release = pv.FROM_VERSION;

  // An interrupted run's database is finished first; the temporary files
  // are its own.
  JournalEntry journal;
  const bool interrupted = readJournal(&journal) && journal.step != JournalStep::kDone;
  std::set<std::string> converting;  // files earlier databases convert
  bool locationTemporaryTaken = false, cemeteryTemporariesTaken = false;
  std::vector<std::pair<std::string, int>> convertedBy;
  // A file a database converts: later databases that share it find it
  // converted with that one.
  auto convertedWith = [&](const std::string& path, int number) {
    converting.insert(path);
    convertedBy.emplace_back(path, number);
  };
  if (interrupted) {
    report.interrupted = "database " + trimmed(journal.DESC) + " stopped while " +
                         journalStepText(journal.step) + "; the conversion finishes it first";
    report.journalDifference = journalDifference(journal);
  }

  // The profile file, as key building opens it.
  markedFilesRefused() = !beforeRun;
  std::vector<ProfileRecord> profile;
  Failure failed;
  {
    WarningsInto into(&report.profileWarnings);
    failed = checkProfile();
  }
  if (!failed) failed = readProfile(&profile);
  if (failed) {
    report.profileWarnings.clear();
    report.profileReadable = false;
    report.profileFailure = failureWords(failed);
    startAfresh();
    return report;
  }

  for (const ProfileRecord& record : profile) {
    endOnTermination();
    pv.DATA_FILE_NAME = record.names.DATA_FILE_NAME;
    pv.REMARKS_FILE_NAME = record.names.REMARKS_FILE_NAME;
    pv.LOCATION_FILE_NAME = record.names.LOCATION_FILE_NAME;
    DatabaseCheck db;
    db.number = static_cast<int>(report.databases.size()) + 1;
    db.description = trimmed(record.description);
    databaseInHand() = {db.number, db.description};

    if (interrupted && trimmed(pv.DATA_FILE_NAME) == trimmed(journal.D_NAME) &&
        trimmed(pv.REMARKS_FILE_NAME) == trimmed(journal.R_NAME) &&
        trimmed(pv.LOCATION_FILE_NAME) == trimmed(journal.L_NAME)) {
      db.convertible = true;
      db.failure = "finished from the interrupted run";
      // What it converts, later databases that share it find converted.
      FileDeclarations& f = files();
      for (FileDeclaration* decl : {&f.CL3, &f.CMT, &f.RMX}) {
        std::string path;
        if (findDataPath(*decl, &path)) continue;
        convertedWith(path, db.number);
      }
      startAfresh();
      report.databases.push_back(db);
      continue;
    }

    DatabaseFindings found;
    std::vector<std::string> warnings;
    startAfresh();
    {
      WarningsInto into(&warnings);
      failed = checkDatabase(converting, interrupted || locationTemporaryTaken,
                             interrupted || cemeteryTemporariesTaken, &found);
    }
    db.convertible = !failed;
    if (failed) {
      if (!report.firstFailure) {
        report.firstFailure = failed;
        report.firstFailure.note = plainWordsFor(failed);
      }
      db.failure = failureWords(failed);
      report.databases.push_back(db);
      continue;
    }
    for (PartCheck& p : found.parts) {
      // A temporary file this database converts is gone for the next.
      if (p.state == "temporary") {
        if (p.part == "location")
          locationTemporaryTaken = true;
        else
          cemeteryTemporariesTaken = true;
      }
      if (p.state == "shared")
        for (const auto& [path, number] : convertedBy)
          if (shownPath(path) == p.file) p.sharedWith = number;
      db.parts.push_back(p);
    }
    db.warnings = warnings;
    for (const std::string& path : found.converting) {
      convertedWith(path, db.number);
    }
    report.databases.push_back(db);
  }
  startAfresh();
  return report;
}

std::string checkReportText(const CheckReport& report) {
  std::string out = "hvconv --check: release " + report.release + "\n";
  if (!report.interrupted.empty()) out += "interrupted run: " + report.interrupted + "\n";
  if (!report.journalDifference.empty())
    out += "interrupted run: not finishable: " + std::string(kJournalFileName) +
           " recorded the directory, but " + report.journalDifference +
           "; restore the directory as the interrupted run left it, or, when every file of the "
           "database is back in its old release, remove " +
           kJournalFileName + "\n";
  if (!report.profileReadable)
    return out + "profile file HVLPRO.DAT: not convertible: " + report.profileFailure + "\n";
  for (const std::string& w : report.profileWarnings) out += "profile file warning: " + w + "\n";
  int convertible = 0;
  for (const DatabaseCheck& db : report.databases) {
    out += "database " + std::to_string(db.number) + ": " + db.description + "\n";
    for (const PartCheck& p : db.parts) out += partText(p) + "\n";
    for (const std::string& w : db.warnings) out += "  warning: " + w + "\n";
    if (db.convertible && !db.failure.empty())
      out += "  " + db.failure + "\n";
    else if (db.convertible)
      out += "  convertible\n";
    else
      out += "  not convertible: " + db.failure + "\n";
    if (db.convertible) ++convertible;
  }
  out += "hvconv --check: " + std::to_string(convertible) + " of " +
         std::to_string(report.databases.size()) + " databases convertible\n";
  return out;
}

int checkExitCode(const CheckReport& report) {
  if (!report.profileReadable || !report.journalDifference.empty()) return 255;
  for (const DatabaseCheck& db : report.databases)
    if (!db.convertible) return 255;
  return 0;
}

}  // namespace hv::app
