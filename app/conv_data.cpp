#include "app/conv_data.h"

#include "app/conv_cemt.h"
#include "app/conv_location.h"
#include "app/conv_rem.h"
#include "app/declarations.h"
#include "app/journal_absent.h"
#include "app/journal_expectations.h"
#include "app/preflight.h"
#include "app/program_variables.h"
#include "app/refused_locations.h"
#include "app/progress_lines.h"
#include "app/run_state.h"
#include "app/screens.h"
#include "app/statements.h"
#include "app/summary.h"
#include "datafile/disk_names.h"
#include "datafile/key_build.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "datafile/slot_survey.h"
#include "platform/env.h"
#include "platform/system_error.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"
#include "runtime/screen/notice_window.h"
#include "runtime/screen/screen.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/compare.h"
#include "runtime/values/stacks.h"

namespace hv::app {

using namespace runtime;
using datafile::FileDeclaration;
using platform::env;

namespace {

CurrentDatabase& current() { return runState().current; }

[[noreturn]] void stopWith(const std::string& context, const char* text) {
  setSuppliedErrorText(text);
  setCurrentError(kSuppliedText);
  fatalError(context, kSuppliedText);
}

// The journal entry of the database named by the profile record in PRO's
// buffer.
JournalEntry entryFromProfile() {
  FileDeclarations& f = files();
  JournalEntry e;
  e.release = programVariables().FROM_VERSION;
  assign(field(f.PRO, "D_NAME"), textVariable(e.D_NAME));
  assign(field(f.PRO, "L_NAME"), textVariable(e.L_NAME));
  assign(field(f.PRO, "R_NAME"), textVariable(e.R_NAME));
  assign(field(f.PRO, "DESC"), textVariable(e.DESC));
  return e;
}

void beginWork(const DatabaseSummary& summary) {
  CurrentDatabase& c = current();
  c.active = true;
  c.phase = JournalStep::kNone;
  c.cemeteryMade = false;
  c.remarksMade = false;
  databaseInHand() = {summary.number, summary.description};
}

void endWork() {
  CurrentDatabase& c = current();
  c.active = false;
  c.lastDone = databaseInHand().words();
}

// The files the cemetery steps of the current entry act on, with the verb
// that goes with them.
std::string cemeteryFiles(const char* what, const char* done) {
  const uint8_t parts = current().entry.parts;
  const bool cemetery = parts == 0 || (parts & kPartCemetery) != 0;
  const bool remarks = from2X() && (parts == 0 || (parts & kPartRemarks) != 0);
  const std::string noun = cemetery && remarks ? "cemetery and remarks-name files were"
                           : remarks           ? "remarks-name file was"
                                               : "cemetery file was";
  return std::string("while its ") + what + noun + " " + done;
}

// The step of a database in words, as the clause of a sentence.
std::string phaseText(JournalStep step) {
  switch (step) {
    case JournalStep::kNone: return "while its files were being checked";
    case JournalStep::kLocationMove: return "while its location file was being renamed";
    case JournalStep::kLocationFill: return "while its location file was being converted";
    case JournalStep::kLocationErase: return "while its old location file was being erased";
    case JournalStep::kCemeteryMove: return cemeteryFiles("", "being renamed");
    case JournalStep::kCemeteryFill: return cemeteryFiles("", "being converted");
    case JournalStep::kCemeteryErase: return cemeteryFiles("old ", "being erased");
    case JournalStep::kBuild: return "while its keys were being built";
    case JournalStep::kDone: break;
  }
  return "after it was converted";
}

void nameFiles(DatabaseSummary& summary) {
  FileDeclarations& f = files();
  summary.locationFile = shownPath(dataPathOf(f.CLC));
  summary.locationKept = refusedLocationsName();
  summary.cemeteryFile = shownPath(dataPathOf(f.CMT));
  summary.remarksFile = shownPath(dataPathOf(f.RMX));
}

// The cemetery steps of CONV_DATA, from the step `from` on, for the parts
// the current entry names: the cemetery file, and for 2.X the remarks-name
// file, each converted unless it was converted before (a file two databases
// of the profile share).
void convertCemetery(JournalStep from) {
  FileDeclarations& f = files();
  DatabaseSummary& summary = currentDatabaseSummary();
  const uint8_t parts = current().entry.parts;
  const bool cemetery = (parts & kPartCemetery) != 0;
  const bool remarks = from2X() && (parts & kPartRemarks) != 0;
  FileDeclaration& own = from2X() ? f.CMO : f.CM3;
  FileDeclaration& S = from2X() ? f.CMP : f.CT3;

  if (from <= JournalStep::kCemeteryMove) {
    enterStep(JournalStep::kCemeteryMove);
    if (cemetery) moveToTemporary(own, S);
    if (remarks) moveToTemporary(f.RMO, f.RMT);
  }

  if (from <= JournalStep::kCemeteryFill) {
    if (current().resuming) {
      // The files were surveyed under their own names by the run that
      // moved them; they are surveyed again before anything is created.
      if (cemetery) checkSlots(S);
      if (remarks) checkSlots(f.RMT);
    }
    enterStep(JournalStep::kCemeteryFill);
    longStack().push(cemetery ? static_cast<int32_t>(liveRecordCount(S)) : 0);
    longStack().push(remarks ? static_cast<int32_t>(liveRecordCount(f.RMT)) : 0);
    addLongTops();
    assign(longTop(), REC_TOTAL());
    if (cemetery) {
      createDataFile(f.CMT);
      current().cemeteryMade = true;
      CONV_CEMT();
    }
    if (remarks) {
      createDataFile(f.RMX);
      current().remarksMade = true;
      CONV_REM();
    }
    // The new records are on disk before the old files may go, and the new
    // files hold every live record of the old ones.
    if (cemetery) {
      commitDataFile(datafile::openFileOf(f.CMT));
      requireEveryRecordCarried(S, f.CMT, 0);
    }
    if (remarks) {
      commitDataFile(datafile::openFileOf(f.RMX));
      requireEveryRecordCarried(f.RMT, f.RMX, 0);
    }
  }

  enterStep(JournalStep::kCemeteryErase);
  if (cemetery) {
    eraseTemporary(S);
    summary.cemeteryRecords = liveRecordCount(f.CMT);
    summary.cemetery = PartOutcome::kConverted;
    closeDataFile(f.CMT);
  }
  if (remarks) {
    eraseTemporary(f.RMT);
    summary.remarksRecords = liveRecordCount(f.RMX);
    summary.remarks = PartOutcome::kConverted;
    closeDataFile(f.RMX);
  }
}

// The parts of the cemetery steps a plan converts.
uint8_t partsOf(const DatabasePlan& plan) {
  uint8_t parts = 0;
  if (plan.cemetery != PartState::kConverted) parts |= kPartCemetery;
  if (from2X() && plan.remarks != PartState::kConverted) parts |= kPartRemarks;
  return parts;
}

// Key building of the new cemetery and remarks-name files.
void rebuildKeys() {
  FileDeclarations& f = files();
  DatabaseSummary& summary = currentDatabaseSummary();
  current().phase = JournalStep::kBuild;
  if (current().journaled) enterStep(JournalStep::kBuild);
  if (current().resuming) {
    // Work files of a key building that was cut short.
    datafile::removeCaseVariants(datafile::replaceExtension(dataPathOf(f.CMT), ".KTP"));
    datafile::removeCaseVariants(datafile::replaceExtension(dataPathOf(f.RMX), ".KTP"));
  }
  closeScreen(CONVERT_SCREEN());
  openScreen(BUILD_SCREEN());
  assign(textLiteral("  CEMETERY DATA"), BUILD_WHAT());
  display(-1, -1);
  const std::string database = databaseInHand().words();
  reportKeyBuilding(database, summary.cemeteryFile);
  closeDataFile(f.CMT);
  if (buildKeys(f.CMT) == kDuplicateKey)
    summary.duplicateReports.push_back(
        shownPath(datafile::replaceExtension(datafile::openFileOf(f.CMT).path, ".BLD")));
  assign(textLiteral("  REMARKS NAMES"), BUILD_WHAT());
  reportKeyBuilding(database, summary.remarksFile);
  closeDataFile(f.RMX);
  if (buildKeys(f.RMX) == kDuplicateKey)
    summary.duplicateReports.push_back(
        shownPath(datafile::replaceExtension(datafile::openFileOf(f.RMX).path, ".BLD")));
  if (summary.cemetery == PartOutcome::kNone) summary.cemetery = PartOutcome::kConvertedAlready;
  if (summary.remarks == PartOutcome::kNone)
    summary.remarks = from2X() ? PartOutcome::kConvertedAlready : PartOutcome::kKeysRebuilt;
  if (current().journaled) enterStep(JournalStep::kDone);
}

// Later databases show their progress too: CONVERT_SCREEN comes back when
// key building has replaced it.
void showConvertScreen() {
  OpenScreen* screen = currentScreen();
  if (screen != nullptr && screen->image == &CONVERT_SCREEN()) return;
  closeScreen(BUILD_SCREEN());
  openScreen(CONVERT_SCREEN());
  display(-1, -1);
}

// The database whose profile record is in PRO's buffer.
void convertDatabase() {
  CurrentDatabase& c = current();
  c.entry = entryFromProfile();
  c.journaled = false;
  c.resuming = false;
  DatabaseSummary& summary = currentDatabaseSummary();
  beginWork(summary);
  stopIfFailed(checkProfileNames());
  nameFiles(summary);
  surveyWarnings() = &summary.warnings;

  stopIfFailed(checkSingleNames());
  DatabasePlan plan = planLocation(DatabasePlan{});
  plan = planCemetery(plan);
  stopIfFailed(checkLocation(plan));
  stopIfFailed(checkCemetery(plan));
  // After the checks, which tell a wrong release choice by its own words.
  stopIfFailed(requirePartsAgree(plan));

  if (plan.location != PartState::kConverted)
    convertLocation(JournalStep::kLocationMove);
  else
    summary.location = PartOutcome::kConvertedAlready;
  c.entry.parts = partsOf(plan);
  if (c.entry.parts != 0) convertCemetery(JournalStep::kCemeteryMove);
  rebuildKeys();
  endWork();
  // The names as the files are on disk now (CREATE names a new file in
  // upper case).
  nameFiles(summary);
  reportDatabaseDone(summary);
}

// The profile record's names in PRO's buffer are those of the entry.
bool namesDatabase(const JournalEntry& e) {
  const JournalEntry p = entryFromProfile();
  return p.D_NAME == e.D_NAME && p.L_NAME == e.L_NAME && p.R_NAME == e.R_NAME;
}

// The place in the profile (from 1, in physical order) of the database an
// entry names; 0 when the profile names it no more.
int profilePlaceOf(const JournalEntry& e) {
  FileDeclarations& f = files();
  openDataFile(f.PRO, datafile::OpenPurpose::kBuild);
  setSequence(f.PRO);
  int place = 0, found = 0;
  while (found == 0 && !endOfFile(f.PRO)) {
    if (nextRecord(f.PRO) == kRecordNotAvailable) break;
    ++place;
    if (namesDatabase(e)) found = place;
  }
  closeDataFile(f.PRO);
  return found;
}

// The database finished from the journal of an interrupted run, which the
// profile loop then passes over.
JournalEntry& finishedFromJournal() { return runState().finishedFromJournal; }

// A journal left by an interrupted run: its database is finished first,
// with the release it was converted from.
void finishInterruptedDatabase() {
  JournalEntry e;
  if (!readJournal(&e) || e.step == JournalStep::kDone) return;
  ProgramVariables& pv = programVariables();
  std::string chosen = pv.FROM_VERSION;
  CurrentDatabase& c = current();
  c.entry = e;
  c.journaled = true;
  c.resuming = true;
  assign(textVariable(e.release), textVariable(pv.FROM_VERSION));
  assign(textVariable(e.D_NAME), textVariable(pv.DATA_FILE_NAME));
  assign(textVariable(e.R_NAME), textVariable(pv.REMARKS_FILE_NAME));
  assign(textVariable(e.L_NAME), textVariable(pv.LOCATION_FILE_NAME));
  assign(textVariable(e.DESC), DB_DESC());
  // The directory must still be what the journal says before anything of
  // it is touched.
  requireJournalMatches(e);
  // Finished from the release it was begun with, which the screen says
  // while it is finished when the operator chose the other one.
  const std::string begun = trimmed(e.release);
  if (begun != trimmed(chosen))
    runtime::showRunNotice({"FINISHING AN INTERRUPTED RUN OF RELEASE " + begun,
                            "DATABASE " + trimmed(e.DESC),
                            "THEN THE OTHERS ARE CONVERTED FROM " + trimmed(chosen)});
  DatabaseSummary& summary = beginDatabaseSummary(trimmed(e.DESC), profilePlaceOf(e));
  summary.finishedInterrupted = true;
  summary.release = trimmed(e.release);
  finishedFromJournal() = e;
  beginWork(summary);
  c.phase = e.step;
  nameFiles(summary);
  surveyWarnings() = &summary.warnings;

  // What the interrupted run refused of the location file, from its journal.
  if (e.locationConverted) summary.locationRefused = e.locationRefused;
  if (e.step <= JournalStep::kLocationErase) {
    convertLocation(e.step);
  } else if (e.locationConverted) {
    // Converted by the interrupted run, which the summary says.
    summary.location = PartOutcome::kConverted;
    summary.locationRecords = liveRecordCount(files().CLC);
  }
  if (e.step <= JournalStep::kCemeteryErase) {
    JournalStep from = e.step;
    if (from < JournalStep::kCemeteryMove) {
      // The cemetery steps had not begun: the files are taken as they stand.
      DatabasePlan plan = planCemetery(DatabasePlan{});
      stopIfFailed(checkCemetery(plan));
      c.entry.parts = partsOf(plan);
      from = JournalStep::kCemeteryMove;
    } else if (c.entry.parts == 0) {
      // An entry of the earlier layout converted every part of the release.
      c.entry.parts = kPartCemetery | (from2X() ? kPartRemarks : 0);
    }
    if (c.entry.parts != 0) convertCemetery(from);
  }
  rebuildKeys();
  endWork();
  // The names as the files are on disk now (CREATE names a new file in
  // upper case).
  nameFiles(summary);
  reportDatabaseDone(summary);
  runtime::removeRunNotice();
  c.resuming = false;
  c.journaled = false;
  assign(textVariable(chosen), textVariable(pv.FROM_VERSION));
}

}  // namespace

FieldOperand::FieldOperand(FileDeclaration& file, std::string_view name) : file_(&file) {
  const size_t i = fieldIndex(file, name);
  if (i == kNoField) fatalError("ERROR IN FIELD", 1011);
  const datafile::FieldDeclaration& d = file.fields[i];
  type_ = d.type;
  offset_ = d.offset;
  length_ = d.type == datafile::FieldType::kLong ? 4 : d.length;
}

FieldOperand::FieldOperand(FileDeclaration& file) : file_(&file), length_(file.memo.size()), memo_(true) {}

FieldOperand FieldOperand::memoOf(FileDeclaration& file) { return FieldOperand(file); }

Value field(FileDeclaration& file, std::string_view name) { return FieldOperand(file, name)(); }

Value memoText(FileDeclaration& file) { return textVariable(file.memo); }

std::string trimmed(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool from2X() {
  return compare(textVariable(programVariables().FROM_VERSION), textLiteral("2.X")) == 0;
}

void enterStep(JournalStep step) {
  CurrentDatabase& c = current();
  c.entry.step = step;
  // Whether the database's own steps converted its location file, and the
  // records they refused and kept: carried to the database's end.
  const DatabaseSummary& summary = currentDatabaseSummary();
  c.entry.locationConverted = step == JournalStep::kLocationErase ||
                              (step > JournalStep::kLocationErase && c.entry.locationConverted);
  c.entry.locationRefused = c.entry.locationConverted ? summary.locationRefused : 0;
  c.phase = step;
  c.entry.files = expectedFiles(step, c.entry.parts);
  writeJournal(c.entry);
  c.journaled = true;
}

void moveToTemporary(FileDeclaration& own, FileDeclaration& temporary) {
  const std::vector<std::string> ownFiles = filesOf(own);
  const std::vector<std::string> temporaryFiles = filesOf(temporary);
  if (current().resuming) {
    // A rename cut short may have left a file marked read-only.
    for (const std::vector<std::string>* list : {&ownFiles, &temporaryFiles})
      for (const std::string& path : *list)
        if (fileExists(path)) (void)env().setReadOnly(datafile::resolveOnDisk(path), false);
  }
  if (fileExists(ownFiles[0])) renameDataFile(own, temporary.diskName());
  // Companions that a rename stopped between its files left behind.
  if (!fileExists(ownFiles[0]) && fileExists(temporaryFiles[0])) {
    for (size_t i = 1; i < ownFiles.size() && i < temporaryFiles.size(); ++i) {
      if (!fileExists(ownFiles[i])) continue;
      datafile::removeCaseVariants(temporaryFiles[i]);
      (void)env().rename(datafile::resolveOnDisk(ownFiles[i]), temporaryFiles[i]);
    }
  }
  // The rename guard: nothing of the old data may stay under its own name,
  // where CREATE would replace it.
  for (const std::string& path : ownFiles)
    if (fileExists(path))
      stopWith(datafile::resolveOnDisk(path), "OLD FILE STILL UNDER ITS OWN NAME");
}

bool resumingDatabase() { return current().resuming; }

std::string recordsInHand(std::string* database) {
  const CurrentDatabase& c = current();
  if (!c.active || c.phase != JournalStep::kCemeteryFill) return {};
  // The counts of the files themselves: the screen's fields hold six
  // digits.
  FileDeclarations& f = files();
  auto live = [](FileDeclaration& decl) -> uint64_t {
    const datafile::OpenFile& file = datafile::openFileOf(decl);
    return file.isOpen() ? file.header.liveRecords() : 0;
  };
  const bool old2 = from2X();
  const uint8_t parts = c.entry.parts;
  uint64_t done = 0, total = 0;
  if ((parts & kPartCemetery) != 0) {
    total += live(old2 ? f.CMP : f.CT3);
    if (c.cemeteryMade) done += live(f.CMT);
  }
  if (old2 && (parts & kPartRemarks) != 0) {
    total += live(f.RMT);
    if (c.remarksMade) done += live(f.RMX);
  }
  *database = databaseInHand().words();
  return *database + ": " + std::to_string(done) + " of " + std::to_string(total) +
         " records converted";
}

std::string workInHand() {
  const CurrentDatabase& c = current();
  if (c.active) return "at " + databaseInHand().words() + " " + phaseText(c.phase);
  if (!c.lastDone.empty()) return "after " + c.lastDone + " was converted";
  return "before any database was converted";
}

void requireEveryRecordCarried(FileDeclaration& old, FileDeclaration& made, uint32_t refused) {
  datafile::OpenFile& file = datafile::openFileOf(old);
  const std::string path = file.isOpen() ? file.path : dataPathOf(old);
  datafile::SlotSurvey survey;
  const int rc = file.isOpen() ? datafile::surveySlots(file.handle, &survey)
                               : datafile::surveyFile(path, &survey);
  if (rc != 0) {
    setCurrentError(rc);
    fatalError(path, rc);
  }
  const uint32_t carried = liveRecordCount(made) + refused;
  if (survey.liveSlots == carried && survey.trailingLive == 0) return;
  std::string finding = std::to_string(survey.liveSlots) + " of its slots are live, but " +
                        std::to_string(carried) + " records reached " +
                        baseName(datafile::openFileOf(made).path);
  if (refused > 0) finding += " or were refused as duplicates";
  if (survey.trailingLive > 0)
    finding += "; " + std::to_string(survey.trailingLive) + " live slots lie after its last slot";
  refuseFile(path, finding + "; nothing was erased",
             survey.trailingLive > 0 ? WayOut::kTakeOrDropTrailing : WayOut::kRepairHeader);
}

void eraseTemporary(FileDeclaration& temporary) {
  closeDataFile(temporary);
  int rc = eraseDataFile(temporary);
  // Files an erase cut short left behind.
  const std::vector<std::string> paths = filesOf(temporary);
  for (const std::string& path : paths)
    if (fileExists(path)) {
      const int removed = datafile::removeCaseVariants(path);
      if (removed != 0) rc = removed;
    }
  for (const std::string& path : paths) {
    if (!fileExists(path)) continue;
    if (rc == 0) stopWith(datafile::resolveOnDisk(path), "TEMPORARY FILE NOT ERASED");
    setCurrentError(rc);
    fatalError(datafile::resolveOnDisk(path), rc);
  }
}

void CONV_DATA() {
  FileDeclarations& f = files();
  ProgramVariables& pv = programVariables();
  openScreen(CONVERT_SCREEN());
  display(-1, -1);
  finishInterruptedDatabase();
  // What an erase cut off left under a temporary name is judged before
  // anything of the profile's databases moves: their renames replace it.
  stopIfFailed(requireLeftoversHeld());

  // Every profile record names a database: counters that hide one stop the
  // run before its keys are rebuilt.
  surveyWarnings() = &runSummary().profileWarnings;
  checkSlots(f.PRO);
  if (buildKeys(f.PRO) == kDuplicateKey)
    runSummary().profileReports.push_back(
        shownPath(datafile::replaceExtension(datafile::openFileOf(f.PRO).path, ".BLD")));
  openDataFile(f.PRO);  // open already after BUILD: 51, not examined
  setSequence(f.PRO);
  int place = 0;
  while (true) {
    checkBreak();
    if (endOfFile(f.PRO)) break;
    showConvertScreen();
    assign(textLiteral(""), REC_COUNT());
    assign(textLiteral(""), REC_TOTAL());
    if (nextRecord(f.PRO) == kRecordNotAvailable) break;
    ++place;
    // The database an interrupted run left is finished already, keys and all.
    if (finishedFromJournal().step != JournalStep::kNone && namesDatabase(finishedFromJournal()))
      continue;
    assign(field(f.PRO, "D_NAME"), textVariable(pv.DATA_FILE_NAME));
    assign(field(f.PRO, "R_NAME"), textVariable(pv.REMARKS_FILE_NAME));
    assign(field(f.PRO, "L_NAME"), textVariable(pv.LOCATION_FILE_NAME));
    assign(field(f.PRO, "DESC"), DB_DESC());
    beginDatabaseSummary(trimmed(entryFromProfile().DESC), place);
    convertDatabase();
  }
  // Nothing may stay under a temporary name after a run that ends well.
  stopIfFailed(requireNoTemporaryFiles());
  removeJournal();
}

}  // namespace hv::app
