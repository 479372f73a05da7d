#include "app/program_variables.h"

namespace hv::app {

ProgramVariables& programVariables() {
  static ProgramVariables vars;
  return vars;
}

}  // namespace hv::app
