/*
 * Carries the old cemetery file over to the new one in a single pass, one appended record for each
 * record read. Field places and ways of copying are settled before the loop; inside it each record
 * is copied, given its cemetery name from the location file or the cache, given its soundex code,
 * and appended. convertCemetery creates CMT before the call, and afterwards commits it and
 * compares the record counts before the old file is erased.
 */
#include "app/conv_cemt.h"

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/field_copies.h"
#include "app/screens.h"
#include "app/soundex.h"
#include "app/run_state.h"
#include "app/statements.h"
#include "datafile/records.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/compare.h"
#include "runtime/values/value_text.h"

namespace hv::app {

using namespace runtime;
using datafile::FileDeclaration;

// The variables live in the run state and outlast a call, which is why CONV_CEMT resets them at
// its start.
ConvCemtVariables& convCemtVariables() { return runState().cemt; }

void CONV_CEMT() {
  FileDeclarations& f = files();
  ConvCemtVariables& v = convCemtVariables();
  // convertCemetery picks its S by the same test, so this is the file it has just moved to the
  // temporary name.
  FileDeclaration& S = from2X() ? f.CMP : f.CT3;
  FileDeclaration& CMT = f.CMT;
  FileDeclaration& CLC = f.CLC;
  const int ID_KEY = keyIndex(CLC, "ID_KEY");

  // The fields of the statements below, each looked up once.
  const FieldOperand S_CEMETERY_NUM(S, "CEMETERY_NUM"), S_ADD_NUM(S, "ADD_NUM"),
      S_LAST_NAME(S, "LAST_NAME"), S_FIRST_NAME(S, "FIRST_NAME"), S_DAY_OF_BIRTH(S, "DAY_OF_BIRTH"),
      S_MON_OF_BIRTH(S, "MON_OF_BIRTH"), S_YR_OF_BIRTH(S, "YR_OF_BIRTH"),
      S_DAY_OF_DEATH(S, "DAY_OF_DEATH"), S_MON_OF_DEATH(S, "MON_OF_DEATH"),
      S_YR_OF_DEATH(S, "YR_OF_DEATH"), S_WAR_VETERAN(S, "WAR_VETERAN"),
      S_PRINT_PAGE(S, "PRINT_PAGE");
  // Each operand looks its name up when it is made, and a name the declaration lacks ends the run
  // with "ERROR IN FIELD" before any record is read.
  const FieldOperand CMT_CEMETERY_NUM(CMT, "CEMETERY_NUM"), CMT_CEMT_NAME(CMT, "CEMT_NAME"),
      CMT_ADD_NUM(CMT, "ADD_NUM"), CMT_LAST_NAME(CMT, "LAST_NAME"),
      CMT_FIRST_NAME(CMT, "FIRST_NAME"), CMT_DAY_OF_BIRTH(CMT, "DAY_OF_BIRTH"),
      CMT_MON_OF_BIRTH(CMT, "MON_OF_BIRTH"), CMT_YR_OF_BIRTH(CMT, "YR_OF_BIRTH"),
      CMT_DAY_OF_DEATH(CMT, "DAY_OF_DEATH"), CMT_MON_OF_DEATH(CMT, "MON_OF_DEATH"),
      CMT_YR_OF_DEATH(CMT, "YR_OF_DEATH"), CMT_WAR_VETERAN(CMT, "WAR_VETERAN"),
      CMT_PRINT_PAGE(CMT, "PRINT_PAGE"), CMT_SOUNDEX(CMT, "SOUNDEX");
  const FieldOperand CLC_CEMT_ID_NUM(CLC, "CEMT_ID_NUM"), CLC_CEMT_NAME(CLC, "CEMT_NAME");

  // The copies from S into CMT, made for every record as the statements
  // say, each pair's way of copying decided here once.
  FieldCopies copies;
  copies.assign(S_CEMETERY_NUM, CMT_CEMETERY_NUM);
  copies.assign(S_ADD_NUM, CMT_ADD_NUM);
  // SOUNDEX below reads CMT's copy of the name, so it works on the upper-case form.
  copies.assignUpper(S_LAST_NAME, CMT_LAST_NAME);
  copies.assign(S_FIRST_NAME, CMT_FIRST_NAME);
  copies.assign(S_DAY_OF_BIRTH, CMT_DAY_OF_BIRTH);
  copies.assignUpper(S_MON_OF_BIRTH, CMT_MON_OF_BIRTH);
  copies.assign(S_YR_OF_BIRTH, CMT_YR_OF_BIRTH);
  copies.assign(S_DAY_OF_DEATH, CMT_DAY_OF_DEATH);
  copies.assignUpper(S_MON_OF_DEATH, CMT_MON_OF_DEATH);
  copies.assign(S_YR_OF_DEATH, CMT_YR_OF_DEATH);
  copies.assign(S_WAR_VETERAN, CMT_WAR_VETERAN);
  copies.assign(S_PRINT_PAGE, CMT_PRINT_PAGE);
  // The memo text is not among the declared fields, so it has an operand of its own kind.
  copies.assign(FieldOperand::memoOf(S), FieldOperand::memoOf(CMT));

  // Until a first lookup succeeds, a record with cemetery number 0 matches this start value and
  // takes the blank name without a read of CLC.
  assign(longLiteral(0), longVariable(v.LAST_CEMT_ID));
  assign(textLiteral(""), textVariable(v.LAST_CEMT_NAME));

  setSequence(S);
  while (true) {
    checkBreak();
    if (endOfFile(S)) break;
    if (nextRecord(S) == kRecordNotAvailable) break;
    increment(REC_COUNT());

    // Every field taken from S, the memo text with them; the cemetery name
    // below needs CMT:CEMETERY_NUM, and the lookup touches none of the
    // others.
    copies.run();
    // The cemetery name, from the one-entry cache or by key from CLC.
    compare(longVariable(v.LAST_CEMT_ID), CMT_CEMETERY_NUM());
    checkBreak();
    // With numbers 7, 7, 9, 7 and no 9 in CLC, the first 7 is read by key, the second comes from
    // the cache, 9 gets a blank name, and the last 7 is again a cache hit.
    if (comparisonResult() == 0) {
      assign(textVariable(v.LAST_CEMT_NAME), CMT_CEMT_NAME());
    } else {
      // The key is searched with the value in CLC's own buffer, so this must come before getByKey.
      assign(CMT_CEMETERY_NUM(), CLC_CEMT_ID_NUM());
      const int found = getByKey(CLC, ID_KEY);
      checkBreak();
      if (found == kOk) {
        assign(CLC_CEMT_NAME(), CMT_CEMT_NAME());
        assign(CLC_CEMT_NAME(), textVariable(v.LAST_CEMT_NAME));
        // Id and name are replaced together and only after a successful read, so the cached pair
        // belongs to one location record.
        assign(CLC_CEMT_ID_NUM(), longVariable(v.LAST_CEMT_ID));
      } else {
        assign(textLiteral(""), CMT_CEMT_NAME());
      }
    }
    SOUNDEX(CMT_LAST_NAME());
    // SOUNDEX leaves its code on top of the string stack, so nothing that uses that stack may come
    // between the two statements.
    assign(stringTop(), CMT_SOUNDEX());

    // No record may be skipped: requireEveryRecordCarried allows no refused ones here and stops
    // the run when CMT holds fewer than the live slots of S.
    appendRecord(CMT);
  }
}

}  // namespace hv::app
