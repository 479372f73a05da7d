// ScreenImage: one stored screen, a screen record followed by its elements
// in drawing order, with the constant texts and operands they refer to.
//
// Screen record (field widths in bits):
//   kind 8 (49) | flags 16 | attribute 8 | reserved 8 (0) | rows 8 (0: the
//   whole display) | columns 8 (0: 80) | row 16 and column 16 (operands
//   giving the window's top row and left column, -1: none) | reserved 16
//   (-1) | border colour 8 | element count 16
// Screen flags: bit 0 take the attribute in force instead of the record's;
//   bit 1 blinking; bit 2 reverse; bit 3 bright; bit 4 do not clear the
//   area (draw over what is there); bit 15 keep a copy of the whole display.
//
// Element header:
//   kind 8 | flags 16 | attribute 8 | effective attribute 8 (0 as stored) |
//   row 8 and column 8 (within the screen, 1 = its first row or column) |
//   group 16 (the repeat group the element belongs to, -1: none)
// Element flags: bit 0 take the attribute already on the display (for a
//   choice field also: its item links and selection wrap around); bit 1
//   blinking; bit 2 reverse; bit 3 bright; bit 4 (choice field) a selection
//   character also assigns and completes the field; bit 5 the element
//   carries constant text; bit 6 its highlight is the reverse of its
//   attribute; bit 7 the constant text is repeat-encoded.  A text entry
//   field also reads bit 8 (raise letters to upper case) and bit 9 (numbers
//   only).
//
// Element kinds and their own fields:
//   9  repeat group   count down 8 | count across 8 | row step 8 | column
//                     step 8; copy k (from 0) of each member is drawn at
//                     row + row step * (k mod count down) and column +
//                     column step * (k div count down)
//   10 choice item    highlight 8 | effective highlight 8 (0 as stored) |
//                     4 reserved words (-1) | length 16 | text offset 16;
//                     the items of a choice field follow it directly
//   11 text element   length 8 | with flag bit 5: reserved 8 and text
//                     offset 16 (a label); without: an unformatted field
//   12 picture field  picture 16 (operand); length = its display length
//   50 entry field    highlight 8 | effective highlight 8 | help 16 (-1) |
//                     picture 16 | previous field 16 (operand: the field
//                     number that moving back goes to, -1: the nearest
//                     earlier one) | variable 16
//   51 choice field   as 50, then item count 16
//   52 pause field    as 50, with the prompt (a text operand) in place of
//                     the variable
//
// Constant texts live in the screen's constant block and are addressed by
// offset.  A repeat-encoded text is a byte string in which 0xFF, c, n
// stands for n copies of c (n from 1 to 255); every other byte stands for
// itself.  The character 0 (also inside a run) leaves its cell unchanged.
//
// Operands are numbered entries of the screen's operand table: a number,
// a text constant, a picture or a variable.
//
// A stored image is never changed by opening it: the computed attributes
// that the stored form receives in its effective fields are kept in the
// OpenScreen (screen.h) instead, so one image can be open more than once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/values/picture.h"

namespace hv::runtime {

constexpr uint8_t kScreenRecordKind = 49;

enum ScreenFlag : uint16_t {
  kScreenTakeAttribute = 0x0001,
  kScreenBlinking = 0x0002,
  kScreenReverse = 0x0004,
  kScreenBright = 0x0008,
  kScreenDrawOver = 0x0010,
  kScreenKeepDisplay = 0x8000,
};

enum ElementKind : uint8_t {
  kRepeatGroup = 9,
  kChoiceItem = 10,
  kTextElement = 11,
  kPictureField = 12,
  kEntryField = 50,
  kChoiceField = 51,
  kPauseField = 52,
};

enum ElementFlag : uint16_t {
  kElementTakeAttribute = 0x0001,  // also: a choice field wraps around
  kElementBlinking = 0x0002,
  kElementReverse = 0x0004,
  kElementBright = 0x0008,
  kElementSelectAssigns = 0x0010,  // choice field
  kElementConstantText = 0x0020,
  kElementReverseHighlight = 0x0040,
  kElementRepeatEncoded = 0x0080,
  kElementUpperCase = 0x0100,    // text entry field
  kElementNumbersOnly = 0x0200,  // text entry field
};
constexpr uint16_t kChoiceWraps = kElementTakeAttribute;
constexpr uint16_t kEntryRequired = kElementTakeAttribute;  // text entry: not left blank
constexpr uint16_t kEntryLeftJustify = kElementReverse;     // text entry: stored left-justified

constexpr int16_t kNoOperand = -1;

struct ScreenRecord {
  uint8_t kind = kScreenRecordKind;
  uint16_t flags = 0;
  uint8_t attribute = 0x07;
  uint8_t reserved = 0;
  uint8_t rows = 0;
  uint8_t columns = 0;
  int16_t row = kNoOperand;
  int16_t column = kNoOperand;
  int16_t reserved2 = -1;
  uint8_t borderColour = 0;
  uint16_t elementCount = 0;
};

struct ScreenElement {
  // Header.
  uint8_t kind = kTextElement;
  uint16_t flags = 0;
  uint8_t attribute = 0;
  uint8_t effectiveAttribute = 0;
  uint8_t row = 1;
  uint8_t column = 1;
  int16_t group = -1;
  // Repeat group.
  uint8_t countDown = 0;
  uint8_t countAcross = 0;
  uint8_t rowStep = 0;
  uint8_t columnStep = 0;
  // Choice items and fields.
  uint8_t highlight = 0;
  uint8_t effectiveHighlight = 0;
  int16_t reserved[4] = {-1, -1, -1, -1};
  // Choice items (16 bits) and text elements (8 bits).
  uint16_t length = 0;
  uint16_t textOffset = 0;
  // Entry, choice and pause fields.
  int16_t help = kNoOperand;
  int16_t picture = kNoOperand;
  int16_t previous = kNoOperand;
  int16_t variable = kNoOperand;  // the prompt of a pause field
  uint16_t itemCount = 0;

  bool hasConstantText() const { return (flags & kElementConstantText) != 0; }
  bool isEntryField() const { return kind >= kEntryField && kind <= 55; }
};

enum class OperandKind : uint8_t { Number, Text, Picture, TextVariable, LongVariable };

struct ScreenOperand {
  OperandKind kind = OperandKind::Number;
  int number = 0;
  std::string text;
  const Picture* picture = nullptr;
  std::string* textVariable = nullptr;  // fixed length: the string's size
  int32_t* longVariable = nullptr;
};

struct ScreenImage {
  ScreenRecord record;
  std::vector<ScreenElement> elements;
  std::string constants;
  std::vector<ScreenOperand> operands;

  const ScreenOperand* operand(int16_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= operands.size()) return nullptr;
    return &operands[static_cast<size_t>(index)];
  }
  // The constant text of a label or item, as stored (possibly
  // repeat-encoded).
  std::string_view storedText(const ScreenElement& element) const;
  // The element's constant text as it is drawn: expanded when
  // repeat-encoded.
  std::string constantText(const ScreenElement& element) const;
  const Picture* pictureOf(const ScreenElement& element) const;
  // Cells a field covers: the picture's display length for picture, entry
  // and choice fields, the prompt's length for a pause field, the length of
  // a text element or item.
  int fieldLength(const ScreenElement& element) const;
};

// Expands a repeat-encoded text: 0xFF, c, n becomes n copies of c.  A run
// cut short at the end of the text is dropped.
std::string expandRepeatText(std::string_view encoded);

// Builds a ScreenImage element by element, in drawing order.  Each call
// returns the new element's index; texts go into the constant block and
// numbers, pictures and variables into the operand table.
class ScreenImageBuilder {
 public:
  // A full screen (rows 0) or a window of rows x columns.
  ScreenImageBuilder(int rows, int columns, uint8_t attribute, uint16_t flags = 0);

  // The window's top row and left column as operands.
  ScreenImageBuilder& position(int row, int column);
  ScreenImageBuilder& borderColour(uint8_t colour);

  // A fixed label; with repeatEncoded the bytes are a repeat-encoded text.
  int label(int row, int column, std::string_view text, uint16_t flags = 0,
            bool repeatEncoded = false);
  // An unformatted display field of the given length.
  int textField(int row, int column, int length, uint16_t flags = 0);
  int pictureField(int row, int column, const Picture* picture, uint16_t flags = 0);
  int entryField(int row, int column, const Picture* picture, std::string* variable,
                 uint16_t flags = 0);
  // A choice field followed by its items, each with its position and text.
  struct Item {
    int row;
    int column;
    std::string_view text;
  };
  int choiceField(int row, int column, const Picture* picture, std::string* variable,
                  const std::vector<Item>& items, uint16_t flags = 0);
  int pauseField(int row, int column, std::string_view prompt, uint16_t flags = 0);
  int repeatGroup(int row, int column, int countDown, int countAcross, int rowStep, int columnStep);
  // Makes the element a member of the repeat group.
  ScreenImageBuilder& inGroup(int element, int group);
  // The field number that moving back from an entry field goes to.
  ScreenImageBuilder& previousField(int element, int fieldNumber);
  // Attribute details of one element.
  ScreenImageBuilder& attribute(int element, uint8_t attribute);
  ScreenImageBuilder& highlight(int element, uint8_t highlight);

  ScreenImage build() const;

 private:
  int add(const ScreenElement& e);
  uint16_t addText(std::string_view text);
  int16_t addOperand(const ScreenOperand& operand);

  ScreenImage image_;
};

}  // namespace hv::runtime
