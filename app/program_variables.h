// The program-wide variables of the conversion: the three disk-name
// variables, taken from the profile record of the database being converted,
// and the source release chosen on the release screen.
#pragma once

#include <string>

namespace hv::app {

struct ProgramVariables {
  std::string DATA_FILE_NAME = std::string(12, ' ');
  std::string REMARKS_FILE_NAME = std::string(12, ' ');
  std::string LOCATION_FILE_NAME = std::string(12, ' ');
  std::string FROM_VERSION = std::string(3, ' ');
};

ProgramVariables& programVariables();

}  // namespace hv::app
