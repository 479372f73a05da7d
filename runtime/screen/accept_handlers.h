// The field handlers that ACCEPT runs, one per kind of entry field.
#pragma once

#include <string>

#include "runtime/screen/screen.h"

namespace hv::runtime {

enum class FieldEnd { Forward, Backward };

FieldEnd acceptChoiceField(OpenScreen& screen, OpenField& field);
FieldEnd acceptPauseField(OpenScreen& screen, OpenField& field);
// Text entry (plain-text picture) and picture entry (any other picture,
// edited as its formatted characters with numbers only).
FieldEnd acceptTextField(OpenScreen& screen, OpenField& field, bool pictureEntry);

// The attribute a field shows in while it is active: its highlight, or its
// normal attribute when it has none.
uint8_t activeAttribute(const OpenScreen& screen, const OpenField& field);

// The field's variable as an operand; false when it has none.
bool fieldVariable(const OpenScreen& screen, const OpenField& field, Value* out);

}  // namespace hv::runtime
