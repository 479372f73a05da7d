// The run's data file declarations: the twelve declarations and the file of
// refused locations (layouts/declarations.h), their variable disk names the
// program variables DATA_FILE_NAME, REMARKS_FILE_NAME and LOCATION_FILE_NAME.
#pragma once

#include "layouts/declarations.h"

namespace hv::app {

using layouts::fieldIndex;
using layouts::FileDeclarations;
using layouts::initialiseBuffers;
using layouts::keyIndex;
using layouts::kNoField;
using layouts::kRefusedLocationsExtension;

// The declarations of the run.
FileDeclarations& files();
// A fresh set, with buffers as at start (closed, with their own state).
FileDeclarations makeFileDeclarations();

}  // namespace hv::app
