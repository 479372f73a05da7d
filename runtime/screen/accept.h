// ACCEPT: the operator fills in the fields of the current screen.
//
// ACCEPT starts at the field chosen by select(), otherwise at the field
// after the one the previous ACCEPT completed (the first field right after
// the screen was opened, and again after the last), makes that field's
// position and width the reference area for window placement, and runs its
// handler: choice field, pause field, text entry field (a plain-text
// picture) or picture entry field (any other picture).  An entry field
// without a picture is not entered: it counts as completed at once.  A
// handler ends forwards, which ends ACCEPT with FIELD set to the field, or
// backwards, which goes to the field's previous-field operand or else the
// nearest earlier field that can be entered (at the first such field it
// stays there and beeps) and goes on.  With the screen's finish flag set
// (select(-1)) pause and choice fields act as if Enter was pressed.
//
// With no screen open ACCEPT stops the program with error 58 "NO OPEN
// SCREEN"; a screen without entry fields makes it return at once with
// field number 0.
#pragma once

namespace hv::runtime {

void accept();

// The insert mode shared by all text fields (Ins toggles it).
bool insertMode();
void setInsertMode(bool on);

}  // namespace hv::runtime
