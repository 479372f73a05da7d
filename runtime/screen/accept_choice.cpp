// The choice field: the operator picks one of the field's items with the
// arrow keys, Tab, Home, End or an item's selection character; Enter
// assigns the item's text to the field's variable.
#include <string>

#include "runtime/national/letters.h"
#include "runtime/screen/accept_handlers.h"
#include "runtime/screen/keyboard.h"

namespace hv::runtime {
namespace {

// Lets a blank-padded variable match an item's shorter text; leading blanks still count.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One visit to a choice field. current_ is the index of the highlighted item and changes through
// moveTo() once the items are drawn. From then on each way out passes through finish(), which
// returns that item to its normal attribute. The object holds references to the screen, the field
// and its items, so it must not outlive them.
class ChoiceEntry {
 public:
  ChoiceEntry(OpenScreen& s, OpenField& f)
      : s_(s),
        f_(f),
        items_(f.items),
        flags_(s.image->elements[static_cast<size_t>(f.element)].flags) {}

  FieldEnd run();

 private:
  std::string itemText(int i) const {
    const OpenItem& item = items_[static_cast<size_t>(i)];
    return s_.image->constantText(s_.image->elements[static_cast<size_t>(item.element)]);
  }
  uint8_t normalOf(int i) const {
    return s_.normal[static_cast<size_t>(items_[static_cast<size_t>(i)].element)];
  }
  uint8_t highlightOf(int i) const {
    uint8_t h = s_.highlight[static_cast<size_t>(items_[static_cast<size_t>(i)].element)];
    return h != 0 ? h : normalOf(i);
  }
  void moveTo(int i) {
    if (i == current_) return;
    drawItem(s_, items_[static_cast<size_t>(current_)], normalOf(current_));
    current_ = i;
    drawItem(s_, items_[static_cast<size_t>(current_)], highlightOf(current_));
  }
  // Follows one kind of link from the current item to the far end.
  int farEnd(int OpenItem::*link) const {
    int i = current_;
    // The walk stops at a missing link or on coming back to the current item. The step limit ends
    // it as well when the links form a ring that bypasses the current item.
    for (size_t steps = 0; steps < items_.size(); ++steps) {
      int next = items_[static_cast<size_t>(i)].*link;
      if (next < 0 || next == current_) break;
      i = next;
    }
    return i;
  }
  void assignCurrent() {
    Value variable;
    // A field without a variable stores nothing. Otherwise the text goes into the variable first
    // and from there into the field, so the field takes the value in the form the variable gave
    // it.
    if (!fieldVariable(s_, f_, &variable)) return;
    std::string text = itemText(current_);
    assign(textLiteral(text), variable);
    assign(variable, fieldValue(*s_.image, f_.element, f_.copy));
  }
  // The item's selection character: the first character of its text in
  // upper case, never a blank.
  int selectionCharacter(int i) const {
    std::string text = itemText(i);
    // No typed character matches -1, so such an item can be reached by the movement keys but not
    // by its text.
    if (text.empty() || text[0] == ' ') return -1;
    return letters().toUpper(static_cast<uint8_t>(text[0]));
  }
  FieldEnd finish(FieldEnd end) {
    drawItem(s_, items_[static_cast<size_t>(current_)], normalOf(current_));
    return end;
  }

  OpenScreen& s_;
  OpenField& f_;
  const std::vector<OpenItem>& items_;
  uint16_t flags_;
  int current_ = 0;
};

FieldEnd ChoiceEntry::run() {
  // Must come first, since the code below indexes the items with current_.
  if (items_.empty()) return FieldEnd::Forward;
  Value variable;
  // Starts on the first item whose text equals the variable's value; with no variable or no match
  // it stays on item 0.
  if (fieldVariable(s_, f_, &variable)) {
    std::string value = trimmed(readText(variable));
    for (size_t i = 0; i < items_.size(); ++i) {
      if (trimmed(itemText(static_cast<int>(i))) == value) {
        current_ = static_cast<int>(i);
        break;
      }
    }
  }
  for (size_t i = 0; i < items_.size(); ++i)
    drawItem(
        s_, items_[i],
        static_cast<int>(i) == current_ ? highlightOf(current_) : normalOf(static_cast<int>(i)));
  // The items are already drawn at this point, so the screen shows the field even though no key is
  // awaited.
  if (s_.finish) {
    assignCurrent();
    return finish(FieldEnd::Forward);
  }
  bool wraps = (flags_ & kChoiceWraps) != 0;
  int last = static_cast<int>(items_.size()) - 1;
  for (;;) {
    int k = getKey();
    const OpenItem& item = items_[static_cast<size_t>(current_)];
    switch (k) {
      case key::kEnter: assignCurrent(); return finish(FieldEnd::Forward);
      case key::kEsc: return finish(FieldEnd::Backward);
      // At the end of a row the move goes round to its other end, whatever the wrap flag says.
      // With items 0, 1 and 2 in a row, Left on 0 follows the right links to 2.
      case key::kLeft: moveTo(item.left >= 0 ? item.left : farEnd(&OpenItem::right)); break;
      case key::kRight: moveTo(item.right >= 0 ? item.right : farEnd(&OpenItem::left)); break;
      case key::kUp:
        // Leaving backwards never assigns, so the variable keeps its value.
        if (item.up < 0) return finish(FieldEnd::Backward);
        moveTo(item.up);
        break;
      case key::kDown:
        // Down without a lower neighbour leaves forwards either way, but the choice is stored only
        // when the wrap flag is set.
        if (item.down < 0) {
          if (wraps) assignCurrent();
          return finish(FieldEnd::Forward);
        }
        moveTo(item.down);
        break;
      case key::kTab:
        // Tab and Shift-Tab go by item number, not by the links the arrows follow. The wrap flag
        // decides whether they go round at either end or leave the field.
        if (current_ < last) {
          moveTo(current_ + 1);
        } else if (wraps) {
          moveTo(0);
        } else {
          return finish(FieldEnd::Forward);
        }
        break;
      case key::kShiftTab:
        if (current_ > 0) {
          moveTo(current_ - 1);
        } else if (wraps) {
          moveTo(last);
        } else {
          return finish(FieldEnd::Backward);
        }
        break;
      case key::kHome: moveTo(0); break;
      case key::kEnd: moveTo(last); break;
      default: {
        // Codes outside 1 to 255 are not characters; refusing them here keeps the cast below from
        // cutting a key code down to some letter.
        if (k <= 0 || k > 255) {
          beep();
          break;
        }
        int wanted = letters().toUpper(static_cast<uint8_t>(k));
        int found = -1;
        // The search starts after the current item and comes to it last, so repeating a character
        // cycles through the items that share it. With four items where 0 and 2 begin with S,
        // pressing S on 0 goes to 2, and again to 0. When the current item is the sole match, it
        // is found without a beep.
        for (size_t step = 1; step <= items_.size(); ++step) {
          int i = static_cast<int>((static_cast<size_t>(current_) + step) % items_.size());
          if (selectionCharacter(i) == wanted) {
            found = i;
            break;
          }
        }
        if (found < 0) {
          beep();
          break;
        }
        moveTo(found);
        // With this flag a selection character does the work of Enter as well.
        if (flags_ & kElementSelectAssigns) {
          assignCurrent();
          return finish(FieldEnd::Forward);
        }
        break;
      }
    }
  }
}

}  // namespace

FieldEnd acceptChoiceField(OpenScreen& screen, OpenField& field) {
  return ChoiceEntry(screen, field).run();
}

FieldEnd acceptPauseField(OpenScreen& screen, OpenField& field) {
  if (screen.finish) return FieldEnd::Forward;
  const ScreenElement& e = screen.image->elements[static_cast<size_t>(field.element)];
  // A pause field's variable operand supplies its prompt. Without one the text is empty, but a key
  // is still awaited.
  const ScreenOperand* prompt = screen.image->operand(e.variable);
  std::string text = prompt != nullptr ? prompt->text : std::string();
  // The one row under the prompt is saved before writing and put back after the key, so the prompt
  // leaves nothing behind.
  SavedArea under = saveArea(Rect{field.row, field.column, 1, static_cast<int>(text.size())});
  writeText(field.row, field.column, text, activeAttribute(screen, field));
  int k = getKey();
  restoreArea(under);
  display().present();
  return k == key::kEsc || k == key::kUp ? FieldEnd::Backward : FieldEnd::Forward;
}

}  // namespace hv::runtime
