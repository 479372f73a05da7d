/*
 * Keeps a stack of open screens and carries out the screen statements on the top one. Opening
 * places a screen, saves or clears the cells beneath it, lists its numbered fields, works out its
 * attributes and draws it; closing undoes this for the top screen. The field statements move
 * values between variables and displayed fields through operands of the values layer, whose reads
 * and writes come back here by way of the registered field access. Fields are identified by the
 * address of their element, so an image must stay in place while it is open. The stack, change
 * counter, attribute in force and reference area are shared through the screen state.
 */
#include "runtime/screen/screen.h"

#include <algorithm>

#include "runtime/base/error.h"
#include "runtime/base/memory_failure.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_attribute.h"
#include "runtime/screen/screen_state.h"

namespace hv::runtime {
namespace {

OpenScreens& state() { return screenState().screens; }

// Gives at least 1: a count of 0 is taken as 1, and an element outside a repeat group, or whose
// group index is out of range, has one copy. With 3 down and 2 across the result is 6, so copy
// numbers run from 0 to 5.
int copiesOf(const ScreenImage& image, const ScreenElement& e) {
  if (e.group < 0 || static_cast<size_t>(e.group) >= image.elements.size()) return 1;
  const ScreenElement& g = image.elements[static_cast<size_t>(e.group)];
  if (g.kind != kRepeatGroup) return 1;
  int down = g.countDown > 0 ? g.countDown : 1;
  int across = g.countAcross > 0 ? g.countAcross : 1;
  return down * across;
}

// Identifies an element by address alone: a declaration from a different image, or a null one,
// falls outside the array and gives -1. This relies on the image's elements not being moved after
// references to them were made.
int elementIndex(const ScreenImage& image, const void* declaration) {
  const ScreenElement* e = static_cast<const ScreenElement*>(declaration);
  if (image.elements.empty() || e < image.elements.data() ||
      e >= image.elements.data() + image.elements.size())
    return -1;
  return static_cast<int>(e - image.elements.data());
}

// An index of -1 has no operand, so a window without a stored row or column reaches the placement
// rule with no number rather than with -1.
std::optional<int> numberOperand(const ScreenImage& image, int16_t index) {
  const ScreenOperand* op = image.operand(index);
  if (op == nullptr || op->kind != OperandKind::Number) return std::nullopt;
  return op->number;
}

// Empty for a pause field, or for a field bound to no variable.
std::string variableText(const ScreenImage& image, const ScreenElement& e) {
  Value v;
  if (!fieldVariable(image, e, &v)) return std::string();
  return readText(v);
}

// Lists the entry fields (each copy of a repeat group member is a field of
// its own) and the items of each choice field with their links.
void listFields(OpenScreen& s) {
  const ScreenImage& image = *s.image;
  for (size_t i = 0; i < image.elements.size(); ++i) {
    const ScreenElement& e = image.elements[i];
    if (!e.isEntryField()) continue;
    int copies = copiesOf(image, e);
    for (int k = 0; k < copies; ++k) {
      OpenField f;
      f.element = static_cast<int>(i);
      f.copy = k;
      f.row = s.elementRow(f.element, k);
      f.column = s.elementColumn(f.element, k);
      f.length = image.fieldLength(e);
      // The variable belongs to the element, not to the copy, so each copy of a repeated field
      // starts with the same value.
      f.value = variableText(image, e);
      if (e.kind == kChoiceField) {
        // Items are recognised by position: the scan begins right after the field and stops at the
        // first element of another kind, or once itemCount items are found. An item placed after
        // some other element would not be listed.
        for (size_t j = i + 1; j < image.elements.size() && f.items.size() < e.itemCount; ++j) {
          const ScreenElement& item = image.elements[j];
          if (item.kind != kChoiceItem) break;
          OpenItem oi;
          oi.element = static_cast<int>(j);
          oi.row = s.elementRow(oi.element, k);
          oi.column = s.elementColumn(oi.element, k);
          oi.length = image.fieldLength(item);
          f.items.push_back(oi);
        }
        // Linking waits until the list is complete, since it works on the positions of the items
        // together.
        linkChoiceItems(f.items, (e.flags & kChoiceWraps) != 0);
      }
      s.fields.push_back(std::move(f));
    }
  }
}

// Must run after the area has been cleared and before the elements are drawn, because an element
// may take its attribute from the display as it then stands.
void computeAttributes(OpenScreen& s) {
  const ScreenImage& image = *s.image;
  Display& d = display();
  s.normal.assign(image.elements.size(), 0);
  s.highlight.assign(image.elements.size(), 0);
  for (size_t i = 0; i < image.elements.size(); ++i) {
    const ScreenElement& e = image.elements[i];
    int index = static_cast<int>(i);
    uint8_t normal = e.attribute;
    // Only the cell under copy 0 is looked at, and its attribute serves for all copies. On a
    // cleared area that is the fill attribute; on a screen drawn over, it is whatever was there
    // before.
    if (e.flags & kElementTakeAttribute)
      normal = d.cell(s.elementRow(index, 0), s.elementColumn(index, 0)).attribute;
    normal = applyAttributeFlags(normal, e.flags);
    s.normal[i] = normal;
    // Kinds excluded here keep a highlight of 0.
    bool hasHighlight =
        e.kind != kRepeatGroup && e.kind != kTextElement && e.kind != kPictureField && e.kind != 54;
    if (hasHighlight)
      s.highlight[i] =
          (e.flags & kElementReverseHighlight) ? reverseAttribute(normal) : e.highlight;
  }
}

// Uses the attributes from computeAttributes, so that must come first. Elements are drawn in
// stored order, which lets a later one overwrite an earlier one where they overlap.
void drawElements(const OpenScreen& s) {
  const ScreenImage& image = *s.image;
  Display& d = display();
  for (size_t i = 0; i < image.elements.size(); ++i) {
    const ScreenElement& e = image.elements[i];
    if (e.kind == kRepeatGroup) continue;
    int index = static_cast<int>(i);
    int copies = copiesOf(image, e);
    uint8_t attribute = s.normal[i];
    if (e.hasConstantText()) {
      std::string text = image.constantText(e);
      for (int k = 0; k < copies; ++k)
        writeText(s.elementRow(index, k), s.elementColumn(index, k), text, attribute);
    } else {
      // Without constant text only the attributes are set; the characters already in the cells
      // stay until a statement writes the field.
      int length = image.fieldLength(e);
      for (int k = 0; k < copies; ++k) {
        int row = s.elementRow(index, k);
        int column = s.elementColumn(index, k);
        for (int c = 0; c < length; ++c) d.setAttribute(row, column + c, attribute);
      }
    }
  }
}

// The fields numbered first to last (-1, -1: all), as indexes.
bool fieldRange(const OpenScreen& s, int first, int last, size_t* from, size_t* to) {
  if (s.fields.empty()) return false;
  int count = static_cast<int>(s.fields.size());
  if (first == -1 && last == -1) {
    first = 1;
    last = count;
  }
  // Numbers beyond either end are clamped, then turned into indexes. With 3 fields, 2 to 9 gives
  // indexes 1 and 2, while 5 to 9 becomes 5 to 3 and is refused as empty. Only the pair -1, -1
  // means all: 2 to -1 is also empty.
  if (first < 1) first = 1;
  if (last > count) last = count;
  if (first > last) return false;
  *from = static_cast<size_t>(first - 1);
  *to = static_cast<size_t>(last - 1);
  return true;
}

Value openFieldValue(const OpenScreen& s, const OpenField& f) {
  return fieldValue(*s.image, f.element, f.copy);
}

// Calls visit(screen, field, element) for each field numbered first to last
// (-1, -1: all) of the current screen; false when there is none.
template <class Visit>
bool forEachField(int first, int last, Visit visit) {
  OpenScreen* s = currentScreen();
  size_t from = 0;
  size_t to = 0;
  if (s == nullptr || !fieldRange(*s, first, last, &from, &to)) return false;
  // The upper index is included; fieldRange has already kept it below the number of fields.
  for (size_t i = from; i <= to; ++i) {
    const OpenField& f = s->fields[i];
    visit(*s, f, s->image->elements[static_cast<size_t>(f.element)]);
  }
  return true;
}

ScreenFields& screenFields() { return screenState().fieldAccess; }

// A window that was cleared has its cells in saved. One that was drawn over has none, so its
// rectangle is taken from the copy of the whole display instead. That copy is stored row by row
// from row 1, column 1: with 80 columns, row 2, column 3 is at index 82. A full screen restores
// nothing here.
void restoreUnder(const OpenScreen& s) {
  if (!s.saved.empty()) {
    restoreArea(s.saved);
  } else if (!s.keptDisplay.empty() && !s.fullScreen) {
    Display& d = display();
    for (int r = s.top; r < s.top + s.rows; ++r)
      for (int c = s.left; c < s.left + s.columns; ++c)
        if (Display::inside(r, c))
          d.putCell(r, c,
                    s.keptDisplay[static_cast<size_t>(r - 1) * Display::kColumns +
                                  static_cast<size_t>(c - 1)]);
  }
}

}  // namespace

// Rows count from 1 both in the screen and on the display, hence the -1: top 5 and element row 2
// give 6. Copies run down first, so with 3 down and a row step of 2, copy 4 is at 4 mod 3 = 1
// step, row 8.
int OpenScreen::elementRow(int element, int copy) const {
  const ScreenElement& e = image->elements[static_cast<size_t>(element)];
  int row = top + e.row - 1;
  if (copy > 0 && e.group >= 0) {
    const ScreenElement& g = image->elements[static_cast<size_t>(e.group)];
    int down = g.countDown > 0 ? g.countDown : 1;
    row += g.rowStep * (copy % down);
  }
  return row;
}

// The column moves on only after a full run downwards: with 3 down, copies 0 to 2 share a column
// and copy 4 is 4 / 3 = 1 column step to the right.
int OpenScreen::elementColumn(int element, int copy) const {
  const ScreenElement& e = image->elements[static_cast<size_t>(element)];
  int column = left + e.column - 1;
  if (copy > 0 && e.group >= 0) {
    const ScreenElement& g = image->elements[static_cast<size_t>(e.group)];
    int down = g.countDown > 0 ? g.countDown : 1;
    column += g.columnStep * (copy / down);
  }
  return column;
}

// Accepts text and long variables only, and only when their pointer is set. On false, out is left
// untouched, so callers must test the result before using it.
bool fieldVariable(const ScreenImage& image, const ScreenElement& e, Value* out) {
  if (e.kind == kPauseField) return false;  // its operand is the prompt
  const ScreenOperand* op = image.operand(e.variable);
  if (op == nullptr) return false;
  if (op->kind == OperandKind::TextVariable && op->textVariable != nullptr) {
    *out = textVariable(*op->textVariable);
    return true;
  }
  if (op->kind == OperandKind::LongVariable && op->longVariable != nullptr) {
    *out = longVariable(*op->longVariable);
    return true;
  }
  return false;
}

bool ScreenFields::isOnCurrentScreen(const ScreenFieldRef& field) const {
  return fieldOnCurrentScreen(field);
}

// Reads at the given place without checking that the field is on the current screen; that is up to
// the caller, as is room in out for place.length characters.
void ScreenFields::readShown(const ScreenFieldRef&, const ScreenFieldPlace& place,
                             char* out) const {
  display().copyText(place.row, place.column, place.length, out);
}

// Cuts the text to the field but does not pad it, so a shorter text leaves the remaining cells as
// they were. writeField pads before calling this; ScreenCounter passes a text of full length.
void ScreenFields::draw(const ScreenFieldRef&, const ScreenFieldPlace& place,
                        std::string_view text) {
  Display& d = display();
  const size_t n = place.length > 0 ? static_cast<size_t>(place.length) : 0;
  d.putText(place.row, place.column, text.substr(0, n), place.attribute);
  d.presentSoon();
}

// An access object registered earlier is kept, which also makes repeated calls harmless.
void installScreenFieldAccess() {
  if (screenFieldAccess() == nullptr) registerScreenFieldAccess(&screenFields());
}

// Opening a screen:
// - flag bit 4 or 15: keep a copy of the whole display;
// - a full screen closes every open screen and takes the whole display;
//   a window is pushed and placed against the reference area;
// - the effective fill attribute (the attribute in force with flag bit 0,
//   then blinking, bright, reverse) becomes the attribute in force;
// - the display (full screen) or the window's rectangle, saved first, is
//   cleared with it, unless flag bit 4 says to draw over;
// - the entry fields and choice items are listed, the items linked;
// - each element's normal and highlight attributes are computed;
// - the elements are drawn in order;
// - the current field becomes 1.
void openScreen(const ScreenImage& image) {
  // The open-screen record, its saved cells and its field lists.
  const AllocationReport report("OPEN SCREEN", kInsufficientMemory);
  installScreenFieldAccess();
  OpenScreens& st = state();
  Display& d = display();
  // The screen is built outside the stack and pushed last, so until then currentScreen() does not
  // return it.
  auto s = std::make_unique<OpenScreen>();
  // Kept by address: closeScreen compares this pointer, and fields are found through it, so the
  // image must outlive the open screen.
  s->image = &image;
  const ScreenRecord& rec = image.record;

  // Copied before anything is cleared or drawn. Drawing over needs the copy too, because no
  // separate save of the window's cells is made in that case and restoreUnder falls back on this
  // one.
  if (rec.flags & (kScreenDrawOver | kScreenKeepDisplay)) {
    s->keptDisplay.reserve(static_cast<size_t>(Display::kRows) * Display::kColumns);
    for (int r = 1; r <= Display::kRows; ++r)
      for (int c = 1; c <= Display::kColumns; ++c) s->keptDisplay.push_back(d.cell(r, c));
  }

  s->fullScreen = rec.rows == 0;
  if (s->fullScreen) {
    // The dropped windows are not restored, as the new screen takes the whole display. This counts
    // as a change of its own, so opening a full screen raises the counter by two.
    st.stack.clear();
    ++st.changes;
    s->top = 1;
    s->left = 1;
    s->rows = Display::kRows;
    s->columns = Display::kColumns;
  } else {
    s->rows = rec.rows;
    s->columns = rec.columns == 0 ? Display::kColumns : rec.columns;
    WindowPlace place =
        placeWindow(st.reference, s->rows, s->columns, numberOperand(image, rec.row),
                    numberOperand(image, rec.column));
    s->top = place.top;
    s->left = place.left;
  }

  // The old attribute in force has to be read here, before it is replaced below by this screen's
  // own.
  uint8_t attribute = (rec.flags & kScreenTakeAttribute) ? st.attributeInForce : rec.attribute;
  attribute = applyAttributeFlags(attribute, rec.flags);
  s->attribute = attribute;
  st.attributeInForce = attribute;
  s->borderColour = rec.borderColour;
  st.borderColour = rec.borderColour;

  if (!(rec.flags & kScreenDrawOver)) {
    // Saving must precede the fill, or closing the window would bring back blanks.
    if (!s->fullScreen) s->saved = saveArea(Rect{s->top, s->left, s->rows, s->columns});
    d.fill(s->top, s->left, s->rows, s->columns, ' ', attribute);
  }

  // These steps need top and left to be settled, since every position is derived from them.
  listFields(*s);
  computeAttributes(*s);
  drawElements(*s);

  // Set even when the screen has no fields, so FIELD() then gives 1 rather than 0.
  s->currentField = 1;
  s->finish = false;
  st.stack.push_back(std::move(s));
  ++st.changes;
  d.present();
}

void closeScreen(const ScreenImage& image) {
  OpenScreens& st = state();
  // Only the top screen can be closed, and only by the very image it was opened from; any other
  // call does nothing. An image opened twice as a window needs two closes.
  if (st.stack.empty() || st.stack.back()->image != &image) return;
  // Taken off the stack but kept alive, because its saved cells are still needed below.
  std::unique_ptr<OpenScreen> s = std::move(st.stack.back());
  st.stack.pop_back();
  ++st.changes;
  Display& d = display();
  restoreUnder(*s);
  // openScreen empties the stack before pushing a full screen, so if any screen remains, the one
  // just closed was a window.
  if (!st.stack.empty()) {
    st.attributeInForce = st.stack.back()->attribute;
    st.borderColour = st.stack.back()->borderColour;
  } else if (s->fullScreen) {
    d.fill(1, 1, Display::kRows, Display::kColumns, ' ', st.attributeInForce);
  }
  d.present();
}

// Copies variables to the display. Fields without a variable are passed over, and all copies of a
// repeated field receive the same value.
void display(int first, int last) {
  bool any = forEachField(first, last,
                          [](const OpenScreen& s, const OpenField& f, const ScreenElement& e) {
                            Value variable;
                            if (fieldVariable(*s.image, e, &variable))
                              assign(variable, openFieldValue(s, f));
                          });
  if (any) display().presentSoon();
}

void eraseFields(int first, int last) {
  bool any = forEachField(first, last,
                          [](const OpenScreen& s, const OpenField& f, const ScreenElement& e) {
                            // The explicit test is needed because the field itself is written
                            // before its variable is looked up; fieldVariable alone would protect
                            // only the variable.
                            if (e.kind == kPauseField) return;
                            assign(textLiteral(""), openFieldValue(s, f));
                            Value variable;
                            if (fieldVariable(*s.image, e, &variable))
                              assign(textLiteral(""), variable);
                          });
  if (any) display().presentSoon();
}

// The opposite direction to display(), from the characters shown to the variables, so nothing
// needs presenting. Copies of a repeated field share one variable and are visited in order, so the
// last copy in the range decides its value.
void update(int first, int last) {
  forEachField(first, last, [](const OpenScreen& s, const OpenField& f, const ScreenElement& e) {
    Value variable;
    if (fieldVariable(*s.image, e, &variable)) assign(openFieldValue(s, f), variable);
  });
}

// A number outside the screen's fields is ignored and leaves the earlier selection in place; -1
// sets finish without touching the selection.
void select(int field) {
  OpenScreen* s = currentScreen();
  if (s == nullptr) return;
  if (field == -1) {
    s->finish = true;
    return;
  }
  if (field >= 1 && field <= static_cast<int>(s->fields.size())) s->selectedField = field;
}

int FIELD() {
  OpenScreen* s = currentScreen();
  return s == nullptr ? 0 : s->currentField;
}

// The pointer stays good while further windows are pushed, but not after its screen is closed or
// the stack is cleared.
OpenScreen* currentScreen() {
  OpenScreens& st = state();
  return st.stack.empty() ? nullptr : st.stack.back().get();
}

int openScreenCount() { return static_cast<int>(state().stack.size()); }

// ScreenCounter compares this with the value it remembered, to tell whether its cached field place
// still holds.
uint64_t screenChanges() { return state().changes; }

uint8_t attributeInForce() { return state().attributeInForce; }
// Does not alter any open screen's own attribute; a later close that uncovers a screen replaces
// this value with that screen's.
void setAttributeInForce(uint8_t attribute) { state().attributeInForce = attribute; }
uint8_t borderColourInForce() { return state().borderColour; }

ReferenceArea& referenceArea() { return state().reference; }

// An element out of range leaves the declaration unset. The copy number is not checked here but in
// fieldOnCurrentScreen.
ScreenFieldRef fieldRef(const ScreenImage& screen, int element, int copy) {
  ScreenFieldRef ref;
  if (element >= 0 && static_cast<size_t>(element) < screen.elements.size())
    ref.declaration = &screen.elements[static_cast<size_t>(element)];
  ref.index = copy;
  return ref;
}

// A field of a lower screen gives false even if its cells are visible. When one image is open
// twice, the field is taken as the upper one's.
bool fieldOnCurrentScreen(const ScreenFieldRef& field) {
  const OpenScreen* s = currentScreen();
  if (s == nullptr) return false;
  int index = elementIndex(*s->image, field.declaration);
  if (index < 0) return false;
  const ScreenElement& e = s->image->elements[static_cast<size_t>(index)];
  return field.index >= 0 && field.index < copiesOf(*s->image, e);
}

ScreenFieldPlace fieldPlace(const ScreenFieldRef& field) {
  ScreenFieldPlace place;
  const OpenScreen* s = currentScreen();
  if (s != nullptr && fieldOnCurrentScreen(field)) {
    int index = elementIndex(*s->image, field.declaration);
    const ScreenElement& e = s->image->elements[static_cast<size_t>(index)];
    place.row = s->elementRow(index, field.index);
    place.column = s->elementColumn(index, field.index);
    place.length = s->image->fieldLength(e);
    place.attribute = s->normal[static_cast<size_t>(index)];
    return place;
  }
  // Off the current screen only the stored values are available: the position is relative to the
  // screen, the attribute lacks the computed changes, and the length is the element's raw one.
  if (field.declaration != nullptr) {
    const ScreenElement& e = *static_cast<const ScreenElement*>(field.declaration);
    place.row = e.row;
    place.column = e.column;
    place.length = e.length;
    place.attribute = e.attribute;
  }
  return place;
}

Value fieldValue(const ScreenImage& screen, int element, int copy) {
  ScreenFieldRef ref = fieldRef(screen, element, copy);
  ScreenFieldPlace place = fieldPlace(ref);
  const Picture* picture = nullptr;
  if (ref.declaration != nullptr) {
    const ScreenElement& e = screen.elements[static_cast<size_t>(element)];
    // Replaces the raw length that fieldPlace may have given, so the operand has the same length
    // whether or not the screen is current.
    place.length = screen.fieldLength(e);
    picture = screen.pictureOf(e);
  }
  return screenField(ref, place, picture);
}

// With a length of 5, "AB" is drawn followed by three blanks and "ABCDEFG" as "ABCDE". Padding
// matters because draw would otherwise leave old characters at the end.
void writeField(std::string_view text, const ScreenFieldRef& field) {
  if (!fieldOnCurrentScreen(field)) return;
  ScreenFieldPlace place = fieldPlace(field);
  std::string shown(text.substr(0, static_cast<size_t>(place.length)));
  shown.resize(static_cast<size_t>(place.length), ' ');
  screenFields().draw(field, place, shown);
}

std::string readField(const ScreenFieldRef& field) {
  ScreenFieldPlace place = fieldPlace(field);
  if (!fieldOnCurrentScreen(field)) return std::string(static_cast<size_t>(place.length), ' ');
  return display().text(place.row, place.column, place.length);
}

// The position comes from the item as listFields worked it out for its copy; only the text is
// looked up in the image.
void drawItem(const OpenScreen& screen, const OpenItem& item, uint8_t attribute) {
  const ScreenElement& e = screen.image->elements[static_cast<size_t>(item.element)];
  writeText(item.row, item.column, screen.image->constantText(e), attribute);
}

// Drops the screens without restoring what lay under them. The change is counted, so a
// ScreenCounter will not go on using a place on a dropped screen.
void resetScreens() {
  OpenScreens& st = state();
  st.stack.clear();
  ++st.changes;
  st.attributeInForce = 0x07;
  st.borderColour = 0;
  st.reference = ReferenceArea{};
}

}  // namespace hv::runtime
