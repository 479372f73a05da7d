#include "app/conv_location.h"

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/field_copies.h"
#include "app/preflight.h"
#include "app/refused_locations.h"
#include "app/statements.h"
#include "app/summary.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"

namespace hv::app {

using namespace datafile;

void convertLocation(JournalStep from) {
  FileDeclarations& f = files();
  DatabaseSummary& summary = currentDatabaseSummary();

  // The old file moves to LOC_TMP.
  if (from <= JournalStep::kLocationMove) {
    enterStep(JournalStep::kLocationMove);
    moveToTemporary(f.CL3, f.CLX);
  }

  // The new file, made and filled with ADD.
  if (from <= JournalStep::kLocationFill) {
    // Surveyed under its own name by the run that moved it; again before
    // anything is created.
    if (resumingDatabase()) {
      checkSlots(f.CLX);
      discardRefusedLocations();
    }
    summary.locationRefused = 0;
    enterStep(JournalStep::kLocationFill);
    createDataFile(f.CLC);
    // The copies from CLX into CLC, made for every record as the
    // statements say, each pair's way of copying decided here once.
    FieldCopies copies;
    copies.assign(FieldOperand(f.CLX, "CEMT_NAME"), FieldOperand(f.CLC, "CEMT_NAME"));
    copies.assign(FieldOperand(f.CLX, "CEMT_ID_NUM"), FieldOperand(f.CLC, "CEMT_ID_NUM"));
    copies.assign(FieldOperand(f.CLX, "LAST_ADD"), FieldOperand(f.CLC, "LAST_ADD"));
    copies.assign(FieldOperand::memoOf(f.CLX), FieldOperand::memoOf(f.CLC));
    setSequence(f.CLX);
    while (true) {
      runtime::checkBreak();
      if (endOfFile(f.CLX)) break;
      if (nextRecord(f.CLX) == runtime::kRecordNotAvailable) break;
      copies.run();
      // A repeated id or name is refused with 40 and left out of the new
      // file; the record is kept beside it.
      if (addRecord(f.CLC) == runtime::kDuplicateKey) {
        summary.locationRefused += 1;
        keepRefusedLocation();
      }
    }
    // The records just added are on disk before LOC_TMP may go, and they
    // are every live record of it but the refused ones, which are on disk
    // in the file that keeps them.
    commitDataFile(openFileOf(f.CLC));
    finishRefusedLocations(summary.locationRefused);
    requireEveryRecordCarried(f.CLX, f.CLC, summary.locationRefused);
  }

  // LOC_TMP is erased.
  enterStep(JournalStep::kLocationErase);
  eraseTemporary(f.CLX);
  summary.locationRecords = liveRecordCount(f.CLC);
  summary.location = PartOutcome::kConverted;
}

}  // namespace hv::app
