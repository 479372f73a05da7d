#include "app/conv_rem.h"

#include <cstring>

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

namespace hv::app {

using namespace runtime;
using datafile::FileDeclaration;

namespace {
constexpr uint8_t kComma = 44;
constexpr int16_t kNameLength = 37;

// The position (from 1) of the first comma of the name's 37 characters; 0
// when there is none.
int32_t firstComma(const uint8_t* nameField) {
  const void* at = std::memchr(nameField, kComma, kNameLength);
  return at == nullptr ? 0 : static_cast<int32_t>(static_cast<const uint8_t*>(at) - nameField) + 1;
}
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
  // The copies from RMT into RMX, made for every record as the statements
  // say, each pair's way of copying decided here once.
  FieldCopies copies;
  copies.assign(RMT_NAME, RMX_NAME);
  copies.assign(RMT_REC_NUM, RMX_REC_NUM);

  setSequence(RMT);
  while (true) {
    checkBreak();
    if (endOfFile(RMT)) break;
    if (nextRecord(RMT) == kRecordNotAvailable) break;
    increment(REC_COUNT());

    copies.run();

    // The first comma of the name: one search over its 37 characters, which
    // leaves COMMA_POS and POSITION as a look character by character does
    // (POSITION one past the name when there is no comma).
    const int32_t comma = firstComma(RMX.buffer.data() + name);
    assign(longLiteral(comma), longVariable(v.COMMA_POS));
    assign(longLiteral(comma == 0 ? kNameLength + 1 : comma), longVariable(v.POSITION));

    // The surname is what stands before the comma, blanks included.
    compare(longVariable(v.COMMA_POS), 1);
    checkBreak();
    if (comparisonResult() <= 0)
      SOUNDEX(textLiteral(""));
    else
      SOUNDEX(textField(RMX.buffer, name, static_cast<size_t>(v.COMMA_POS) - 1));
    assign(stringTop(), RMX_SOUNDEX());

    appendRecord(RMX);
  }
}

}  // namespace hv::app
