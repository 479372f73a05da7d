/*
 * Builds the run's file declarations and keeps one shared set, made on the first call of files().
 */
#include "app/declarations.h"

#include "app/program_variables.h"

namespace hv::app {

FileDeclarations makeFileDeclarations() {
  layouts::DiskNameVariables names;
  // Each lambda reads its program variable when called, so a name set later still counts.
  names.data = [] { return programVariables().DATA_FILE_NAME; };
  names.remarks = [] { return programVariables().REMARKS_FILE_NAME; };
  names.location = [] { return programVariables().LOCATION_FILE_NAME; };
  return layouts::makeFileDeclarations(names);
}

FileDeclarations& files() {
  static FileDeclarations f = makeFileDeclarations();
  return f;
}

}  // namespace hv::app
