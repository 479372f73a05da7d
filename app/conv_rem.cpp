/*
 * Fills RMX from RMT in one sequential pass, with RMX's record buffer as the workplace: the name
 * is copied there first, then scanned and coded in place. SOUNDEX leaves its result on the string
 * stack, where the next statement fetches it.
 */
#include "app/conv_rem.h"

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/screens.h"
#include "app/soundex.h"
#include "app/run_state.h"
#include "datafile/records.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/compare.h"

namespace hv::app {

using namespace runtime;
using datafile::FileDeclaration;

namespace {
constexpr int16_t kComma = 44;
// Must equal the declared length of NAME; a larger value would let the scan run on into SOUNDEX,
// the next field of RMX.
constexpr int16_t kNameLength = 37;
}  // namespace

ConvRemVariables& convRemVariables() { return runState().rem; }

void CONV_REM() {
  FileDeclarations& f = files();
  ConvRemVariables& v = convRemVariables();
  FileDeclaration& RMT = f.RMT;
  FileDeclaration& RMX = f.RMX;
  const size_t name = RMX.fields[fieldIndex(RMX, "NAME")].offset;
  // The fields of the statements below, each looked up once.
  const FieldOperand RMT_NAME(RMT, "NAME"), RMT_REC_NUM(RMT, "REC_NUM");
  const FieldOperand RMX_NAME(RMX, "NAME"), RMX_REC_NUM(RMX, "REC_NUM"),
      RMX_SOUNDEX(RMX, "SOUNDEX");

  datafile::setSequence(RMT);
  while (true) {
    checkBreak();
    if (datafile::endOfFile(RMT)) break;
    if (datafile::nextRecord(RMT) == kRecordNotAvailable) break;
    increment(REC_COUNT());

    assign(RMT_NAME(), RMX_NAME());
    assign(RMT_REC_NUM(), RMX_REC_NUM());

    // The first comma of the name, character by character.
    assign(longLiteral(0), longVariable(v.COMMA_POS));
    // Both variables outlive the record, so a name without a comma would otherwise inherit the
    // position found in an earlier one.
    assign(longLiteral(1), longVariable(v.POSITION));
    while (true) {
      compare(longVariable(v.POSITION), kNameLength);
      checkBreak();
      if (comparisonResult() > 0) break;
      compare(byteField(RMX.buffer, name + static_cast<size_t>(v.POSITION) - 1), kComma);
      checkBreak();
      if (comparisonResult() == 0) {
        assign(longVariable(v.POSITION), longVariable(v.COMMA_POS));
        break;
      }
      increment(longVariable(v.POSITION));
    }

    // The surname is what stands before the comma, blanks included.
    compare(longVariable(v.COMMA_POS), 1);
    checkBreak();
    // For "SMITH, JOHN" COMMA_POS is 6 and the first 5 characters are coded. The test also keeps 0
    // away from the subtraction below, where an unsigned length would wrap to a huge value.
    if (comparisonResult() <= 0)
      SOUNDEX(textLiteral(""));
    else
      SOUNDEX(textField(RMX.buffer, name, static_cast<size_t>(v.COMMA_POS) - 1));
    assign(stringTop(), RMX_SOUNDEX());

    datafile::appendRecord(RMX);
  }
}

}  // namespace hv::app
