/*
 * Each pass of the loop ends with one completed field, and FIELD and KEYCODE then tell whether the
 * operator has confirmed. Every test goes through condition(), so a pending Ctrl-Break is noticed
 * even while nothing is confirmed.
 */
#include "app/conv_from.h"

#include "app/program_variables.h"
#include "app/screens.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/values/value.h"

#include "runtime/base/control_break.h"

namespace hv::app {
namespace {

// A condition of the procedure: a pending Ctrl-Break is acted on at every
// condition test.
bool condition(bool value) {
  runtime::checkBreak();
  return value;
}

}  // namespace

void CONV_FROM() {
  // Stored before the display, so the screen already shows it as the answer.
  runtime::assign(runtime::textLiteral("3.X"),
                  runtime::textVariable(programVariables().FROM_VERSION));
  runtime::openScreen(VERSION_SCREEN());
  runtime::display(-1, -1);
  bool confirmed = false;
  while (condition(!confirmed)) {
    runtime::accept();
    if (condition(runtime::FIELD() == kConfirmField)) {
      if (condition(runtime::KEYCODE() == runtime::key::kF10)) {
        runtime::closeScreen(VERSION_SCREEN());
        confirmed = true;
      } else {
        runtime::select(kReleaseField);
      }
    }
  }
}

}  // namespace hv::app
