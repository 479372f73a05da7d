/*
 * Runs one ACCEPT on the current screen: it picks a starting field, calls the handler for that
 * field's kind, and goes round again as long as handlers end backwards. Field numbers count from
 * 1, so 0 can mean "none" and indexing subtracts one. The screen record carries the selection and
 * the last completed field from one call to the next.
 */
#include "runtime/screen/accept.h"

#include "runtime/base/error.h"
#include "runtime/screen/accept_handlers.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen_state.h"

namespace hv::runtime {
namespace {

// True when ACCEPT stops at the field (an entry field with a picture, a
// choice or a pause field).
bool canBeEntered(const OpenScreen& s, const OpenField& f) {
  const ScreenElement& e = s.image->elements[static_cast<size_t>(f.element)];
  switch (e.kind) {
    case kChoiceField:
    case kPauseField: return true;
    case kEntryField: return s.image->pictureOf(e) != nullptr;
    default: return false;  // the screen engine's further kinds are not used
  }
}

FieldEnd runHandler(OpenScreen& s, OpenField& f) {
  const ScreenElement& e = s.image->elements[static_cast<size_t>(f.element)];
  // This test also guarantees that an entry field reaching the default branch has a picture, which
  // is dereferenced there without a check.
  if (!canBeEntered(s, f)) return FieldEnd::Forward;
  switch (e.kind) {
    case kChoiceField: return acceptChoiceField(s, f);
    case kPauseField: return acceptPauseField(s, f);
    default: {
      const Picture* picture = s.image->pictureOf(e);
      return acceptTextField(s, f, !picture->isPlainText());
    }
  }
}

// The field that moving back from field n goes to, or 0 when there is none.
int previousField(const OpenScreen& s, int n) {
  const OpenField& f = s.fields[static_cast<size_t>(n - 1)];
  const ScreenElement& e = s.image->elements[static_cast<size_t>(f.element)];
  const ScreenOperand* op = s.image->operand(e.previous);
  int count = static_cast<int>(s.fields.size());
  // The operand's field is taken as it stands, even one later than n; a number outside 1 to count
  // falls through to the search.
  if (op != nullptr && op->kind == OperandKind::Number && op->number >= 1 && op->number <= count)
    return op->number;
  for (int k = n - 1; k >= 1; --k)
    if (canBeEntered(s, s.fields[static_cast<size_t>(k - 1)])) return k;
  return 0;
}

}  // namespace

bool insertMode() { return screenState().insertMode; }
void setInsertMode(bool on) { screenState().insertMode = on; }

void accept() {
  OpenScreen* s = currentScreen();
  if (s == nullptr) fatalError("ERROR IN ACCEPT", kNoOpenScreen);
  if (s->fields.empty()) {
    s->currentField = 0;
    return;
  }
  int count = static_cast<int>(s->fields.size());
  int n;
  if (s->selectedField != 0) {
    n = s->selectedField;
    // Clearing the selection makes it serve for one ACCEPT.
    s->selectedField = 0;
  } else {
    // With three fields, a last completed field of 0 or 3 starts at 1, and 1 starts at 2.
    n = s->lastCompleted == 0 || s->lastCompleted >= count ? 1 : s->lastCompleted + 1;
  }
  for (;;) {
    OpenField& f = s->fields[static_cast<size_t>(n - 1)];
    // Set inside the loop so that the reference area follows a move back.
    referenceArea() = ReferenceArea{f.row, f.column, f.length};
    if (runHandler(*s, f) == FieldEnd::Forward) {
      s->currentField = n;
      s->lastCompleted = n;
      return;
    }
    int back = previousField(*s, n);
    if (back == 0) {
      // n is unchanged, so the same field's handler starts again.
      beep();
    } else {
      n = back;
    }
  }
}

uint8_t activeAttribute(const OpenScreen& screen, const OpenField& field) {
  uint8_t h = screen.highlight[static_cast<size_t>(field.element)];
  return h != 0 ? h : screen.normal[static_cast<size_t>(field.element)];
}

bool fieldVariable(const OpenScreen& screen, const OpenField& field, Value* out) {
  return fieldVariable(*screen.image, screen.image->elements[static_cast<size_t>(field.element)],
                       out);
}

}  // namespace hv::runtime
