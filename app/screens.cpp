/*
 * Builds the version, convert and build screens as images of frame lines, labels and fields, and
 * gives access to the fields the conversion writes. Each screen function builds its image at its
 * first call and hands out that same image from then on. Building the convert and build screens
 * also stores the element indexes of their fields in two shared records, from which the field
 * functions then make their operands. A field function therefore calls its screen function before
 * it reads an index.
 */
#include "app/screens.h"

#include <string>

#include "app/program_variables.h"
#include "runtime/screen/screen.h"

namespace hv::app {
namespace {

using runtime::ScreenImage;
using runtime::ScreenImageBuilder;

constexpr uint8_t kVersionColour = 0x4F;   // bright white on red
constexpr uint8_t kProgressColour = 0x1F;  // bright white on blue

// Both count from 1 on a display of 25 rows and 80 columns, and an odd remainder is rounded down:
// 12 rows by 30 columns start at row 7, column 26, and 7 by 41 at row 10, column 20.
constexpr int centredTop(int rows) { return (25 - rows) / 2 + 1; }
constexpr int centredLeft(int columns) { return (80 - columns) / 2 + 1; }

// Frame lines, repeat-encoded: 0xFF, c, n is n copies of c.  The side
// lines leave the cells between the two edges untouched (character 0).
std::string run(uint8_t c, int n) {
  // The braces make a string of exactly three characters, so a zero for c is kept and does not end
  // the text. The count travels in one byte, which limits n.
  return std::string{'\xFF', static_cast<char>(c), static_cast<char>(n)};
}
// `inner` is the width without the two edge characters: 28 for a screen of 30 columns. The result
// is five bytes long whatever the width.
std::string frameLine(uint8_t first, uint8_t fill, uint8_t last, int inner) {
  return std::string(1, static_cast<char>(first)) + run(fill, inner) +
         std::string(1, static_cast<char>(last));
}
void sides(ScreenImageBuilder& b, int row, int inner) {
  b.label(row, 1, frameLine(0xBA, 0x00, 0xBA, inner), 0, true);
}

// Fields take the screen's colour; while active they show in its reverse.
constexpr uint16_t kActiveReverse = runtime::kElementReverseHighlight;

// Element indexes of the fields that the conversion writes.
struct ConvertFields {
  // The indexes hold -1 until makeConvertScreen has run.
  int dbDesc = -1;
  int recCount = -1;
  int recTotal = -1;
  runtime::ScreenCounter recordCount;  // REC_COUNT's number
};
struct BuildFields {
  int buildWhat = -1;
};
ConvertFields gConvert;
BuildFields gBuild;

const runtime::Picture& releasePicture() {
  // Static because the screen's field is given the picture's address and the screen stays for the
  // whole run.
  static const runtime::Picture picture = runtime::plainTextPicture(3);
  return picture;
}

ScreenImage makeVersionScreen() {
  constexpr int kRows = 12;
  constexpr int kColumns = 30;
  constexpr int kInner = kColumns - 2;
  ScreenImageBuilder b(kRows, kColumns, kVersionColour);
  b.position(centredTop(kRows), centredLeft(kColumns));
  b.label(1, 1, frameLine(0xC9, 0xCD, 0xBB, kInner), 0, true);
  // Rows 4, 7 and 10 are left out because they get cross lines with edges of their own.
  for (int row : {2, 3, 5, 6, 8, 9, 11}) sides(b, row, kInner);
  b.label(2, 11, "HALDERVALE");
  b.label(3, 5, "FILE CONVERSION PROGRAM");
  b.label(4, 1, frameLine(0xC7, 0xC4, 0xB6, kInner), 0, true);
  b.label(5, 6, "WHICH VERSION ARE YOU");
  b.label(6, 8, "CONVERTING FROM?");
  // The edges, the two runs and the junction fill 1 + 10 + 1 + 17 + 1 = 30 columns. The junction
  // falls in column 12, where the divider of rows 8 and 9 stands, so a change to either run must
  // move that divider too.
  b.label(7, 1, "\xC7" + run(0xC4, 10) + "\xC2" + run(0xC4, 17) + "\xB6", 0, true);
  b.label(8, 3, "SELECTED");
  b.label(8, 12, "\xB3");
  b.label(8, 18, "CHOICES");
  b.label(9, 12, "\xB3");
  b.label(10, 1, "\xC7" + run(0xC4, 10) + "\xC1" + run(0xC4, 17) + "\xB6", 0, true);
  b.label(12, 1, frameLine(0xC8, 0xCD, 0xBC, kInner), 0, true);
  // Field 1: no variable and no picture; entry passes over it.
  b.entryField(8, 9, nullptr, nullptr);
  // Field 2: the release field; its items wrap around along their row.
  b.choiceField(9, 6, &releasePicture(), &programVariables().FROM_VERSION,
                {{9, 18, "2.X"}, {9, 23, "3.X"}}, runtime::kChoiceWraps | kActiveReverse);
  // Field 3: the confirm field.
  b.pauseField(11, 5, "PRESS 'F10' IF CORRECT", kActiveReverse);
  return b.build();
}

ScreenImage makeConvertScreen() {
  constexpr int kRows = 7;
  constexpr int kColumns = 41;
  constexpr int kInner = kColumns - 2;
  ScreenImageBuilder b(kRows, kColumns, kProgressColour);
  b.position(centredTop(kRows), centredLeft(kColumns));
  b.label(1, 1, frameLine(0xC9, 0xCD, 0xBB, kInner), 0, true);
  for (int row : {2, 4, 5, 6}) sides(b, row, kInner);
  b.label(2, 6, "CONVERTING RECORDS TO NEW FORMAT");
  b.label(3, 1, frameLine(0xC7, 0xC4, 0xB6, kInner), 0, true);
  b.label(4, 3, "DATA FILE :");
  // The builder returns each field's element index, kept here because the field functions have no
  // other way to find the field.
  gConvert.dbDesc = b.textField(4, 15, 25);
  b.label(6, 3, "RECORD    :");
  gConvert.recCount = b.pictureField(6, 15, &counterPicture());
  b.label(6, 24, "OF");
  gConvert.recTotal = b.pictureField(6, 28, &counterPicture());
  b.label(7, 1, frameLine(0xC8, 0xCD, 0xBC, kInner), 0, true);
  return b.build();
}

ScreenImage makeBuildScreen() {
  constexpr int kRows = 4;
  constexpr int kColumns = 26;
  constexpr int kInner = kColumns - 2;
  ScreenImageBuilder b(kRows, kColumns, kProgressColour);
  // A fixed place, not the centred one, which for 4 rows by 26 columns would be row 11, column 28.
  b.position(10, 29);
  b.label(1, 1, frameLine(0xC9, 0xCD, 0xBB, kInner), 0, true);
  for (int row : {2, 3}) sides(b, row, kInner);
  b.label(2, 3, "BUILDING KEY FILES FOR");
  gBuild.buildWhat = b.textField(3, 6, 17);
  b.label(4, 1, frameLine(0xC8, 0xCD, 0xBC, kInner), 0, true);
  return b.build();
}

}  // namespace

const runtime::Picture& counterPicture() {
  // One picture serves both the count and the total, so the two are always drawn alike. It is
  // static because the fields are given its address.
  static const runtime::Picture picture = [] {
    runtime::NumericPictureLayout layout;
    layout.integerDigits = 6;
    layout.decimalPlaces = 0;
    layout.blankWhenZero = true;
    layout.fillCharacter = ' ';
    return runtime::numericPicture(layout);
  }();
  return picture;
}

const ScreenImage& VERSION_SCREEN() {
  // Built at the first call and not before, since building takes the address of FROM_VERSION from
  // the program's variables.
  static const ScreenImage screen = makeVersionScreen();
  return screen;
}

const ScreenImage& CONVERT_SCREEN() {
  static const ScreenImage screen = makeConvertScreen();
  return screen;
}

const ScreenImage& BUILD_SCREEN() {
  static const ScreenImage screen = makeBuildScreen();
  return screen;
}

// The screen is built before its element indexes are read.
runtime::Value DB_DESC() {
  const ScreenImage& screen = CONVERT_SCREEN();
  return runtime::fieldValue(screen, gConvert.dbDesc);
}
// The counter lives in gConvert, so its number lasts from one call to the next. It is bound to its
// field here on each call, and callers need no step before using it.
runtime::ScreenCounter& REC_COUNT() {
  const ScreenImage& screen = CONVERT_SCREEN();
  gConvert.recordCount.bind(screen, gConvert.recCount);
  return gConvert.recordCount;
}
runtime::Value REC_TOTAL() {
  const ScreenImage& screen = CONVERT_SCREEN();
  return runtime::fieldValue(screen, gConvert.recTotal);
}
runtime::Value BUILD_WHAT() {
  // This call must come first: buildWhat is still -1 until the build screen has been made.
  const ScreenImage& screen = BUILD_SCREEN();
  return runtime::fieldValue(screen, gBuild.buildWhat);
}

}  // namespace hv::app
