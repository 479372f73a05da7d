#include "app/conv_cemt.h"

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/screens.h"
#include "app/soundex.h"
#include "datafile/records.h"
#include "runtime/arithmetic.h"
#include "runtime/compare.h"
#include "runtime/control_break.h"
#include "runtime/error.h"
#include "runtime/value_text.h"

namespace hv::app {

using namespace runtime;
using datafile::FileDeclaration;

ConvCemtVariables& convCemtVariables() {
  static ConvCemtVariables vars;
  return vars;
}

void CONV_CEMT() {
  FileDeclarations& f = files();
  ConvCemtVariables& v = convCemtVariables();
  FileDeclaration& S = from2X() ? f.CMP : f.CT3;
  FileDeclaration& CMT = f.CMT;
  FileDeclaration& CLC = f.CLC;
  const int ID_KEY = keyIndex(CLC, "ID_KEY");

  assign(longLiteral(0), longVariable(v.LAST_CEMT_ID));
  assign(textLiteral(""), textVariable(v.LAST_CEMT_NAME));

  datafile::setSequence(S);
  while (true) {
    checkBreak();
    if (datafile::endOfFile(S)) break;
    if (datafile::nextRecord(S) == kRecordNotAvailable) break;
    increment(REC_COUNT());

    assign(field(S, "CEMETERY_NUM"), field(CMT, "CEMETERY_NUM"));
    // The cemetery name, from the one-entry cache or by key from CLC.
    compare(longVariable(v.LAST_CEMT_ID), field(CMT, "CEMETERY_NUM"));
    checkBreak();
    if (comparisonResult() == 0) {
      assign(textVariable(v.LAST_CEMT_NAME), field(CMT, "CEMT_NAME"));
    } else {
      assign(field(CMT, "CEMETERY_NUM"), field(CLC, "CEMT_ID_NUM"));
      const int found = datafile::getByKey(CLC, ID_KEY);
      checkBreak();
      if (found == kOk) {
        assign(field(CLC, "CEMT_NAME"), field(CMT, "CEMT_NAME"));
        assign(field(CLC, "CEMT_NAME"), textVariable(v.LAST_CEMT_NAME));
        assign(field(CLC, "CEMT_ID_NUM"), longVariable(v.LAST_CEMT_ID));
      } else {
        assign(textLiteral(""), field(CMT, "CEMT_NAME"));
      }
    }
    assign(field(S, "ADD_NUM"), field(CMT, "ADD_NUM"));
    assignUpper(field(S, "LAST_NAME"), field(CMT, "LAST_NAME"));
    assign(field(S, "FIRST_NAME"), field(CMT, "FIRST_NAME"));
    assign(field(S, "DAY_OF_BIRTH"), field(CMT, "DAY_OF_BIRTH"));
    assignUpper(field(S, "MON_OF_BIRTH"), field(CMT, "MON_OF_BIRTH"));
    assign(field(S, "YR_OF_BIRTH"), field(CMT, "YR_OF_BIRTH"));
    assign(field(S, "DAY_OF_DEATH"), field(CMT, "DAY_OF_DEATH"));
    assignUpper(field(S, "MON_OF_DEATH"), field(CMT, "MON_OF_DEATH"));
    assign(field(S, "YR_OF_DEATH"), field(CMT, "YR_OF_DEATH"));
    assign(field(S, "WAR_VETERAN"), field(CMT, "WAR_VETERAN"));
    assign(field(S, "PRINT_PAGE"), field(CMT, "PRINT_PAGE"));
    assign(memoText(S), memoText(CMT));
    SOUNDEX(field(CMT, "LAST_NAME"));
    assign(stringTop(), field(CMT, "SOUNDEX"));

    datafile::appendRecord(CMT);
  }
}

}  // namespace hv::app
