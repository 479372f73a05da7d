// Text entry: the field's text is edited in place with the cursor on it.
// A picture entry field is edited the same way over its formatted
// characters, with numbers only; on leaving forwards the shown text goes
// into the variable through the picture and is shown again formatted.
#include <string>

#include "runtime/national/letters.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/accept_handlers.h"
#include "runtime/screen/keyboard.h"

namespace hv::runtime {
namespace {

bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A blank is not accepted, so in a numbers-only field characters are cleared with the editing
// keys, not by overtyping with the space bar.
bool numberCharacter(int c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E';
}

// Edits a copy of the field's text and writes the field itself only in leave(). Two rules hold
// during editing: text_ keeps the field's width, because each deletion adds a blank and each
// insertion drops the last character, and cursor_ stays between 0 and width - 1. Code that breaks
// either one would index outside the text.
class TextEntry {
 public:
  TextEntry(OpenScreen& s, OpenField& f, bool pictureEntry)
      : s_(s),
        f_(f),
        flags_(s.image->elements[static_cast<size_t>(f.element)].flags),
        numbersOnly_(pictureEntry || (flags_ & kElementNumbersOnly)),
        upperCase_((flags_ & kElementUpperCase) != 0) {}

  FieldEnd run();

 private:
  int width() const { return static_cast<int>(text_.size()); }
  void show() {
    writeText(f_.row, f_.column, text_, activeAttribute(s_, f_));
    display().setCursor(f_.row, f_.column + cursor_, true);
  }
  void type(int c);
  void deleteAt(int i) {
    if (i < 0 || i >= width()) return;
    text_.erase(static_cast<size_t>(i), 1);
    text_.push_back(' ');
  }
  void insertBlank(int i) {
    // Inserting before dropping the last character keeps the width; type() checks beforehand that
    // the dropped character is a blank.
    text_.insert(static_cast<size_t>(i), 1, ' ');
    text_.pop_back();
  }
  // Gives the cell after the last non-blank, held inside the field: "ab" in five cells gives 2,
  // "abcde" gives 4, and a blank text gives 0.
  int endOfText() const {
    size_t last = text_.find_last_not_of(' ');
    int end = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
    return end < width() ? end : width() - 1;
  }
  // Passes the blanks before the cursor, then the word before them, and so stops on a word's first
  // letter. In "ab cd" the cursor goes from 4 to 3, and from 3 to 0.
  void wordLeft() {
    int i = cursor_;
    while (i > 0 && text_[static_cast<size_t>(i - 1)] == ' ') --i;
    while (i > 0 && text_[static_cast<size_t>(i - 1)] != ' ') --i;
    cursor_ = i;
  }
  // In "ab cd" the cursor goes from 0 to 3; from 3 there is no further word, so it stops on the
  // last cell, 4.
  void wordRight() {
    int i = cursor_;
    while (i < width() && text_[static_cast<size_t>(i)] != ' ') ++i;
    while (i < width() && text_[static_cast<size_t>(i)] == ' ') ++i;
    cursor_ = i < width() ? i : width() - 1;
  }
  FieldEnd leave(FieldEnd end) {
    display().setCursor(f_.row, f_.column, false);
    Value field = fieldValue(*s_.image, f_.element, f_.copy);
    if (end == FieldEnd::Backward) {
      // Going back restores the text as it was on entry and leaves the variable alone.
      writeField(entered_, fieldRef(*s_.image, f_.element, f_.copy));
      return end;
    }
    std::string stored = text_;
    // Moves leading blanks to the end, keeping the length: "  ab " becomes "ab   ". An all-blank
    // text is handled apart because substr would throw on npos.
    if (flags_ & kEntryLeftJustify) {
      size_t first = stored.find_first_not_of(' ');
      stored = first == std::string::npos ? std::string(stored.size(), ' ')
                                          : stored.substr(first) + std::string(first, ' ');
    }
    writeField(stored, fieldRef(*s_.image, f_.element, f_.copy));
    Value variable;
    // The value goes to the variable and then back, so the field ends up holding what the variable
    // accepted. Without a variable the written text simply stays in the field.
    if (fieldVariable(s_, f_, &variable)) {
      assign(field, variable);
      assign(variable, fieldValue(*s_.image, f_.element, f_.copy));
    }
    return end;
  }

  OpenScreen& s_;
  OpenField& f_;
  uint16_t flags_;
  bool numbersOnly_;
  bool upperCase_;
  std::string text_;
  std::string entered_;
  int cursor_ = 0;
};

void TextEntry::type(int c) {
  // Upper case comes before the number test, which is why that test must accept E as well as e.
  if (upperCase_) c = letters().toUpper(static_cast<uint8_t>(c));
  if (numbersOnly_ && !numberCharacter(c)) {
    beep();
    return;
  }
  if (insertMode()) {
    // Inserting would push out the last character, so it is refused unless that cell is blank.
    // Typing x at position 1 of "abc " gives "axbc"; the next insertion beeps.
    if (text_.back() != ' ') {
      beep();
      return;
    }
    insertBlank(cursor_);
  }
  text_[static_cast<size_t>(cursor_)] = static_cast<char>(c);
  // On the last cell the cursor stays put, so in overtype mode further characters replace that
  // one.
  if (cursor_ < width() - 1) ++cursor_;
}

FieldEnd TextEntry::run() {
  text_ = readField(fieldRef(*s_.image, f_.element, f_.copy));
  // A field of no width is passed over, since the editing code needs at least one cell.
  if (text_.empty()) return FieldEnd::Forward;
  for (char& c : text_)
    if (c == 0) c = ' ';  // an untouched cell of the field is a blank in its text
  // Copied after zero cells became blanks, so going back writes blanks for them.
  entered_ = text_;
  for (;;) {
    show();
    int k = getKey();
    // Codes 1 to 31 and 127 are left to the switch as keys.
    if ((k >= 32 && k <= 126) || (k >= 128 && k <= 255)) {
      type(k);
      continue;
    }
    switch (k) {
      case key::kLeft:
        if (cursor_ > 0) --cursor_;
        break;
      case key::kRight:
        if (cursor_ < width() - 1) ++cursor_;
        break;
      case key::kCtrlLeft: wordLeft(); break;
      case key::kCtrlRight: wordRight(); break;
      case key::kHome: cursor_ = 0; break;
      case key::kEnd: cursor_ = endOfText(); break;
      case key::kBackspace:
        if (cursor_ > 0) {
          --cursor_;
          deleteAt(cursor_);
        }
        break;
      case key::kDel: deleteAt(cursor_); break;
      case key::kPadStar: insertBlank(cursor_); break;
      case key::kIns: setInsertMode(!insertMode()); break;
      case key::kCtrlHome:
        text_.assign(text_.size(), ' ');
        cursor_ = 0;
        break;
      case key::kCtrlEnd:
        for (int i = cursor_; i < width(); ++i) text_[static_cast<size_t>(i)] = ' ';
        break;
      case key::kCtrlBackslash: {
        uint8_t c = static_cast<uint8_t>(text_[static_cast<size_t>(cursor_)]);
        // Switches the letter's case. If upper-casing changes nothing, the character is already
        // upper case or no letter, and the lower-case form is used.
        uint8_t upper = letters().toUpper(c);
        text_[static_cast<size_t>(cursor_)] =
            static_cast<char>(upper != c ? upper : letters().toLower(c));
        break;
      }
      case key::kTab: {
        // Tab stops lie every 8 cells: from 3 to 8, and in a field of 12 cells from 8 to the last
        // cell, 11.
        int next = (cursor_ / 8 + 1) * 8;
        cursor_ = next < width() ? next : width() - 1;
        break;
      }
      // Goes to the nearest stop before the cursor: from 11 to 8, from 8 to 0.
      case key::kShiftTab: cursor_ = cursor_ > 0 ? ((cursor_ - 1) / 8) * 8 : 0; break;
      case key::kEnter:
      case key::kDown:
        // A required field holds the operator only when going forwards; Up and Esc leave it even
        // when blank.
        if ((flags_ & kEntryRequired) && isBlank(text_)) {
          beep();
          break;
        }
        return leave(FieldEnd::Forward);
      case key::kUp:
      case key::kEsc: text_ = entered_; return leave(FieldEnd::Backward);
      default: beep(); break;
    }
  }
}

}  // namespace

FieldEnd acceptTextField(OpenScreen& screen, OpenField& field, bool pictureEntry) {
  return TextEntry(screen, field, pictureEntry).run();
}

}  // namespace hv::runtime
