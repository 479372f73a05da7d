// CONV_FROM: the operator chooses the release the data comes from.
//
// FROM_VERSION starts as "3.X" (the preselected answer); VERSION_SCREEN is
// opened and its fields displayed, and ACCEPT runs until the confirm field
// is completed with F10.  Completing the release field stores the choice in
// FROM_VERSION and entry goes on with the confirm field; completing the
// confirm field with any other key makes the release field the one where
// entry resumes.  After F10 the screen is closed.
#pragma once

namespace hv::app {

void CONV_FROM();

}  // namespace hv::app
