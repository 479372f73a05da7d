/*
 * Reaches the program variables inside the run state, so resetRunState() blanks them as well.
 */
#include "app/program_variables.h"
#include "app/run_state.h"

namespace hv::app {

ProgramVariables& programVariables() { return runState().program; }

}  // namespace hv::app
