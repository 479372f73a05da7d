#include "app/conv_from.h"

#include "app/program_variables.h"
#include "app/screens.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/value.h"

#if __has_include("runtime/control_break.h")
#include "runtime/control_break.h"
#define HV_HAVE_CHECK_BREAK 1
#endif

namespace hv::app {
namespace {

// A condition of the procedure: a pending Ctrl-Break is acted on at every
// condition test.
bool condition(bool value) {
#ifdef HV_HAVE_CHECK_BREAK
  runtime::checkBreak();
#endif
  return value;
}

}  // namespace

void CONV_FROM() {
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
