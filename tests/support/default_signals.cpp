// Every test program starts the signals the program acts on (SIGINT,
// SIGTERM, SIGHUP) at their defaults, whatever the shell or harness that
// started it ignores: a background job of a shell without job control
// starts with SIGINT ignored, a run under nohup with SIGHUP ignored, and
// the program keeps an ignore it inherits.  The tests of the break
// handlers, and of runs stopped by a signal, then see what an operator's
// terminal gives them.  Linked into each test program itself, not the
// support library, so that the start-up step is never left out.
#include <signal.h>

#include <initializer_list>

namespace {

const bool kSignalsAtDefault = [] {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) (void)signal(s, SIG_DFL);
  return true;
}();

}  // namespace
