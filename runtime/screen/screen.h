// Open screens: the stack of screens opened from ScreenImages, and the
// screen statements of the program.
//
// Opening a full screen (rows 0) closes every open screen and clears the
// whole display; opening a window pushes it, placed by the rule of
// screen_placement.h, with the cells under it saved.  The top of the stack
// is the current screen; only its fields can be written or read.  Closing
// the current screen restores what a window covered and makes the previous
// screen current again with its attribute and border colour; when the last
// screen closes and it was a full screen, the display is cleared with the
// attribute in force.
//
// The entry fields of an open screen (kinds 50 to 55) are numbered from 1
// in element order; display, eraseFields and update take a range of these
// numbers (-1, -1: all), and pass over pause fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen_image.h"
#include "runtime/screen/screen_items.h"
#include "runtime/screen/screen_placement.h"
#include "runtime/screen/window.h"
#include "runtime/values/screen_field.h"
#include "runtime/values/value.h"

namespace hv::runtime {

struct OpenField {
  int element = -1;  // index of the field's element in the screen image
  int copy = 0;      // copy number within its repeat group (0 outside one)
  int row = 1;       // display position
  int column = 1;
  int length = 0;
  std::string value;            // the variable's value when the screen was opened
  std::vector<OpenItem> items;  // choice field: its items with their links
};

struct OpenScreen {
  const ScreenImage* image = nullptr;
  bool fullScreen = false;
  int top = 1;
  int left = 1;
  int rows = 0;
  int columns = 0;
  uint8_t attribute = 0x07;  // effective fill attribute
  uint8_t borderColour = 0;
  SavedArea saved;                 // the cells under a window
  std::vector<Cell> keptDisplay;   // flags 4 and 15: the display before drawing
  std::vector<uint8_t> normal;     // per element: computed normal attribute
  std::vector<uint8_t> highlight;  // per element: computed highlight attribute
  std::vector<OpenField> fields;
  int currentField = 0;   // FIELD
  int selectedField = 0;  // set by select(): where the next ACCEPT starts
  int lastCompleted = 0;  // the field the last ACCEPT completed (0: none)
  bool finish = false;    // select(-1): pause and choice fields act as Enter

  // Display position of element (and copy) of the image.
  int elementRow(int element, int copy) const;
  int elementColumn(int element, int copy) const;
};

// Screen statements.
void openScreen(const ScreenImage& screen);
void closeScreen(const ScreenImage& screen);
void display(int first, int last);
void eraseFields(int first, int last);
void update(int first, int last);
void select(int field);
// The FIELD function: the current screen's current field number, 0 when no
// screen is open.
int FIELD();

// The current screen, nullptr when none is open.
OpenScreen* currentScreen();
int openScreenCount();
// The number of times a screen was opened or closed, or the open screens
// dropped (screen_state.h).
uint64_t screenChanges();

// The attribute in force, taken by screens with flag bit 0 and left by the
// last screen opened.
uint8_t attributeInForce();
void setAttributeInForce(uint8_t attribute);
uint8_t borderColourInForce();

// The reference area for window placement (the field last entered).
ReferenceArea& referenceArea();

// Fields of stored screens as the values layer sees them.  A field is
// named by its screen, its element index and its copy number.
ScreenFieldRef fieldRef(const ScreenImage& screen, int element, int copy = 0);
// True when the field belongs to the current screen.
bool fieldOnCurrentScreen(const ScreenFieldRef& field);
// Position, length and normal attribute of the field on the current
// screen (its place within the screen from row 1, column 1 when the screen
// is not current).
ScreenFieldPlace fieldPlace(const ScreenFieldRef& field);
// The operand (ScreenString or ScreenPicture) for a field, to assign to or
// read from with the values layer.
Value fieldValue(const ScreenImage& screen, int element, int copy = 0);

// The variable an entry field is bound to, as an operand of the values
// layer; false when it has none (a pause field's operand is its prompt).
bool fieldVariable(const ScreenImage& screen, const ScreenElement& field, Value* out);

// The screen side of ScreenString and ScreenPicture: writing draws the
// text (cut or blank-padded to the field's length) in the field's
// attribute, reading gives the characters shown; both only while the
// field is on the current screen (otherwise nothing is drawn, and reading
// gives blanks).
void writeField(std::string_view text, const ScreenFieldRef& field);
std::string readField(const ScreenFieldRef& field);

// Registers the screens with the values layer (done by the first
// openScreen as well).
void installScreenFieldAccess();

// Draws the text of a choice item in an attribute.
void drawItem(const OpenScreen& screen, const OpenItem& item, uint8_t attribute);

// Back to the state at start: no screen open, attribute in force 0x07,
// reference area at row 1, column 1, width 0.  The display is not touched.
void resetScreens();

}  // namespace hv::runtime
