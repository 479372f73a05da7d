#include "app/soundex.h"
#include "app/run_state.h"

#include "runtime/values/stacks.h"
#include "runtime/values/value.h"

namespace hv::app {

using runtime::assign;
using runtime::textVariable;

SoundexVariables& soundexVariables() { return runState().soundex; }

void SOUNDEX(const runtime::Value& name) {
  SoundexVariables& v = soundexVariables();
  // The argument is taken into SDX_NAME by the value rules (any kind of
  // value, cut or filled with blanks to 30 characters); from there on the
  // body works on the characters of its own variables directly.
  assign(name, textVariable(v.SDX_NAME));
  layouts::soundexBody(v);

  // The result goes back through an inline text to the string stack.
  runtime::Value result = runtime::stringInline("");
  assign(textVariable(v.SDX_CODE), result);
  assign(result, runtime::stringTop());
}

std::string soundexOf(std::string_view name) {
  SOUNDEX(runtime::textLiteral(name));
  return runtime::stringStack().popText();
}

}  // namespace hv::app
