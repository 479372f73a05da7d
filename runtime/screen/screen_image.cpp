/*
 * Reads and builds the stored form of a screen: a record, its elements, and two pools they refer
 * to by index or offset, one of operands and one of constant text. The reading side turns an
 * element into its text, picture and shown length. The builder puts operands and text into the
 * pools, then appends the element that refers to them and hands back its index for later calls
 * such as inGroup. Indexes stay right while the vectors grow, where references would not.
 */
#include "runtime/screen/screen_image.h"

#include <algorithm>

namespace hv::runtime {

constexpr uint8_t kRunByte = 0xFF;

// A run takes three bytes: 0xFF, the character, the count. So A, 0xFF, -, 5, B gives A-----B, and
// 0xFF, 0xFF, 1 gives a single 0xFF byte. A count of 0 gives nothing.
std::string expandRepeatText(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(encoded[i]);
    if (b != kRunByte) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // A run cut short by the end of the text is dropped.
    if (i + 2 >= encoded.size()) break;
    char c = encoded[i + 1];
    size_t n = static_cast<uint8_t>(encoded[i + 2]);
    out.append(n, c);
    i += 2;
  }
  return out;
}

// The view points into constants and lasts only while that string is unchanged. A length past the
// end is cut: offset 8 and length 5 in a pool of 10 bytes give 2.
std::string_view ScreenImage::storedText(const ScreenElement& element) const {
  if (!element.hasConstantText()) return {};
  size_t offset = element.textOffset;
  if (offset >= constants.size()) return {};
  size_t length = element.length;
  return std::string_view(constants).substr(offset, std::min(length, constants.size() - offset));
}

std::string ScreenImage::constantText(const ScreenElement& element) const {
  std::string_view stored = storedText(element);
  if (element.flags & kElementRepeatEncoded) return expandRepeatText(stored);
  return std::string(stored);
}

const Picture* ScreenImage::pictureOf(const ScreenElement& element) const {
  const ScreenOperand* op = operand(element.picture);
  return op != nullptr && op->kind == OperandKind::Picture ? op->picture : nullptr;
}

// Counts what is shown, not what is stored: a three-byte run can stand for 255 characters, so
// constant text is expanded first. Kinds in the default branch take their length from the picture
// and have length 0 without one.
int ScreenImage::fieldLength(const ScreenElement& element) const {
  switch (element.kind) {
    case kTextElement:
    case kChoiceItem:
      return element.hasConstantText() ? static_cast<int>(constantText(element).size())
                                       : element.length;
    case kPauseField: {
      const ScreenOperand* prompt = operand(element.variable);
      return prompt != nullptr ? static_cast<int>(prompt->text.size()) : 0;
    }
    default: {
      const Picture* picture = pictureOf(element);
      return picture != nullptr ? picture->displayLength : 0;
    }
  }
}

// Rows and columns are held in one byte each. When the screen is opened, 0 rows make it a full
// screen, and 0 columns give a window the full width.
ScreenImageBuilder::ScreenImageBuilder(int rows, int columns, uint8_t attribute, uint16_t flags) {
  image_.record.rows = static_cast<uint8_t>(rows);
  image_.record.columns = static_cast<uint8_t>(columns);
  image_.record.attribute = attribute;
  image_.record.flags = flags;
}

// The index is an int16_t, so the pool can number operands up to 32767.
int16_t ScreenImageBuilder::addOperand(const ScreenOperand& operand) {
  image_.operands.push_back(operand);
  return static_cast<int16_t>(image_.operands.size() - 1);
}

// Equal texts are stored again each time. Offsets have 16 bits, so a text must start below 65536.
uint16_t ScreenImageBuilder::addText(std::string_view text) {
  uint16_t offset = static_cast<uint16_t>(image_.constants.size());
  image_.constants.append(text);
  return offset;
}

int ScreenImageBuilder::add(const ScreenElement& e) {
  image_.elements.push_back(e);
  image_.record.elementCount = static_cast<uint16_t>(image_.elements.size());
  return static_cast<int>(image_.elements.size() - 1);
}

ScreenImageBuilder& ScreenImageBuilder::position(int row, int column) {
  ScreenOperand r;
  r.number = row;
  ScreenOperand c;
  c.number = column;
  image_.record.row = addOperand(r);
  image_.record.column = addOperand(c);
  return *this;
}

ScreenImageBuilder& ScreenImageBuilder::borderColour(uint8_t colour) {
  image_.record.borderColour = colour;
  return *this;
}

int ScreenImageBuilder::label(int row, int column, std::string_view text, uint16_t flags,
                              bool repeatEncoded) {
  ScreenElement e;
  e.kind = kTextElement;
  e.flags = static_cast<uint16_t>(flags | kElementConstantText |
                                  (repeatEncoded ? kElementRepeatEncoded : 0));
  e.attribute = image_.record.attribute;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  // For repeat-encoded text this counts the encoded bytes, which is what storedText needs to cut
  // the right piece from the pool.
  e.length = static_cast<uint16_t>(text.size());
  e.textOffset = addText(text);
  return add(e);
}

int ScreenImageBuilder::textField(int row, int column, int length, uint16_t flags) {
  ScreenElement e;
  e.kind = kTextElement;
  e.flags = flags;
  e.attribute = image_.record.attribute;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  e.length = static_cast<uint16_t>(length);
  return add(e);
}

int ScreenImageBuilder::pictureField(int row, int column, const Picture* picture, uint16_t flags) {
  ScreenElement e;
  e.kind = kPictureField;
  e.flags = flags;
  e.attribute = image_.record.attribute;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  ScreenOperand p;
  p.kind = OperandKind::Picture;
  p.picture = picture;
  // No length is set here, since fieldLength takes it from the picture.
  e.picture = addOperand(p);
  return add(e);
}

// Picture and variable are kept as pointers and must outlive the image and its copies. A null
// picture makes the field 0 long; with a null variable, display and update pass over it.
int ScreenImageBuilder::entryField(int row, int column, const Picture* picture,
                                   std::string* variable, uint16_t flags) {
  ScreenElement e;
  e.kind = kEntryField;
  e.flags = flags;
  e.attribute = image_.record.attribute;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  if (picture != nullptr) {
    ScreenOperand p;
    p.kind = OperandKind::Picture;
    p.picture = picture;
    e.picture = addOperand(p);
  }
  if (variable != nullptr) {
    ScreenOperand v;
    v.kind = OperandKind::TextVariable;
    v.textVariable = variable;
    e.variable = addOperand(v);
  }
  return add(e);
}

int ScreenImageBuilder::choiceField(int row, int column, const Picture* picture,
                                    std::string* variable, const std::vector<Item>& items,
                                    uint16_t flags) {
  int field = entryField(row, column, picture, variable, flags);
  image_.elements[static_cast<size_t>(field)].kind = kChoiceField;
  image_.elements[static_cast<size_t>(field)].itemCount = static_cast<uint16_t>(items.size());
  // The items must follow the field without a gap, because listFields stops at the first element
  // that is not an item. With the field at index 4, three items take 5, 6 and 7.
  for (const Item& item : items) {
    ScreenElement e;
    e.kind = kChoiceItem;
    // Of the field's flags, an item takes over only these two.
    e.flags = static_cast<uint16_t>(kElementConstantText |
                                    (flags & (kElementTakeAttribute | kElementReverseHighlight)));
    e.attribute = image_.record.attribute;
    e.row = static_cast<uint8_t>(item.row);
    e.column = static_cast<uint8_t>(item.column);
    e.length = static_cast<uint16_t>(item.text.size());
    e.textOffset = addText(item.text);
    add(e);
  }
  return field;
}

int ScreenImageBuilder::pauseField(int row, int column, std::string_view prompt, uint16_t flags) {
  ScreenElement e;
  e.kind = kPauseField;
  e.flags = flags;
  e.attribute = image_.record.attribute;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  ScreenOperand p;
  p.kind = OperandKind::Text;
  p.text = std::string(prompt);
  // The prompt sits in the variable slot, which is why fieldVariable turns this kind away.
  e.variable = addOperand(p);
  return add(e);
}

// Members keep positions of their own: elementRow and elementColumn use the group's count down and
// steps, not its row and column.
int ScreenImageBuilder::repeatGroup(int row, int column, int countDown, int countAcross,
                                    int rowStep, int columnStep) {
  ScreenElement e;
  e.kind = kRepeatGroup;
  e.row = static_cast<uint8_t>(row);
  e.column = static_cast<uint8_t>(column);
  e.countDown = static_cast<uint8_t>(countDown);
  e.countAcross = static_cast<uint8_t>(countAcross);
  e.rowStep = static_cast<uint8_t>(rowStep);
  e.columnStep = static_cast<uint8_t>(columnStep);
  return add(e);
}

// The group is the index that repeatGroup returned. Putting a choice field in a group does not
// reach its items; each needs its own call.
ScreenImageBuilder& ScreenImageBuilder::inGroup(int element, int group) {
  image_.elements[static_cast<size_t>(element)].group = static_cast<int16_t>(group);
  return *this;
}

ScreenImageBuilder& ScreenImageBuilder::previousField(int element, int fieldNumber) {
  ScreenOperand n;
  n.number = fieldNumber;
  image_.elements[static_cast<size_t>(element)].previous = addOperand(n);
  return *this;
}

ScreenImageBuilder& ScreenImageBuilder::attribute(int element, uint8_t attribute) {
  image_.elements[static_cast<size_t>(element)].attribute = attribute;
  return *this;
}

ScreenImageBuilder& ScreenImageBuilder::highlight(int element, uint8_t highlight) {
  image_.elements[static_cast<size_t>(element)].highlight = highlight;
  return *this;
}

// Returns a copy, so the builder can go on being used. Field references made from the result hold
// addresses in that copy.
ScreenImage ScreenImageBuilder::build() const { return image_; }

}  // namespace hv::runtime
