#include "app/soundex.h"

#include "runtime/arithmetic.h"
#include "runtime/compare.h"
#include "runtime/stacks.h"
#include "runtime/value_text.h"

namespace hv::app {
namespace {

using runtime::assign;
using runtime::compare;
using runtime::conditionStack;
using runtime::longVariable;
using runtime::shortInline;
using runtime::textVariable;

// The condition on top of the condition stack, taken for a branch.
bool branch() { return conditionStack().pop() != 0; }

// The element of `array` at the position held in the long variable.
runtime::Value element(const runtime::ArrayDeclaration& array, const runtime::Value& index) {
  runtime::subscript(array, index);
  return runtime::popReference();
}

}  // namespace

SoundexVariables& soundexVariables() {
  static SoundexVariables vars;
  return vars;
}

void SOUNDEX(const runtime::Value& name) {
  SoundexVariables& v = soundexVariables();
  assign(name, textVariable(v.SDX_NAME));
  // The character arrays over the variables, declared once for the run as
  // the variables are.
  static const runtime::ArrayDeclaration nameChars = runtime::characterArray(v.SDX_NAME);
  static const runtime::ArrayDeclaration codeChars = runtime::characterArray(v.SDX_CODE);
  static const runtime::ArrayDeclaration tableChars = runtime::characterArray(v.SDX_TABLE);

  // 1-3: start code, upper case, length.
  assign(runtime::textLiteral("A0000"), textVariable(v.SDX_CODE));
  runtime::assignUpper(textVariable(v.SDX_NAME), textVariable(v.SDX_NAME));
  runtime::longStack().push(runtime::clippedLength(textVariable(v.SDX_NAME)));
  assign(runtime::longTop(), longVariable(v.length));

  // The first character is copied whatever it is.
  assign(element(nameChars, shortInline(1)), element(codeChars, shortInline(1)));

  // 5.
  assign(shortInline(2), longVariable(v.outputPosition));
  assign(shortInline(2), longVariable(v.position));

  // 6.
  for (;;) {
    compare(longVariable(v.position), longVariable(v.length));
    runtime::pushIfGreater();
    if (branch()) break;

    assign(element(nameChars, longVariable(v.position)), longVariable(v.character));

    // Of a run of equal characters only the last is examined.  After the
    // thirtieth character the name is taken to go on with a blank.
    compare(longVariable(v.position), static_cast<int16_t>(v.SDX_NAME.size()));
    runtime::pushIfLess();
    if (branch()) {
      runtime::longStack().push(v.position);
      runtime::incrementLongTop();
      compare(longVariable(v.character), element(nameChars, runtime::longTop()));
    } else {
      compare(longVariable(v.character), runtime::byteLiteral(' '));
    }
    runtime::pushIfEqual();
    if (!branch()) {
      assign(longVariable(v.character), longVariable(v.letterNumber));
      runtime::subtract(shortInline(65), longVariable(v.letterNumber));
      runtime::increment(longVariable(v.letterNumber));

      compare(longVariable(v.letterNumber), 1);
      runtime::pushIfLess();
      compare(longVariable(v.letterNumber), 26);
      runtime::pushIfGreater();
      conditionStack().logicalOr();
      if (!branch()) {
        assign(element(tableChars, longVariable(v.letterNumber)), longVariable(v.digit));
        compare(longVariable(v.digit), 48);
        runtime::pushIfNotEqual();
        if (branch()) {
          assign(longVariable(v.digit), element(codeChars, longVariable(v.outputPosition)));
          runtime::increment(longVariable(v.outputPosition));
        }
        compare(longVariable(v.outputPosition), 6);
        runtime::pushIfEqual();
        if (branch()) break;
      }
    }
    runtime::increment(longVariable(v.position));
  }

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
