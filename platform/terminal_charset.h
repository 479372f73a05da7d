// The PC character set (code page 437) of the display's cells and its
// Unicode forms, which a terminal shows.
#pragma once

#include <cstdint>
#include <string>

namespace hv::platform {

// The Unicode character shown for a cell character.  0 shows as a blank.
char32_t cp437ToUnicode(uint8_t character);

// The cell character for a Unicode character, or -1 when the character set
// has none.  Blank (U+0020) gives 32, never 0.
int unicodeToCp437(char32_t c);

// Appends the UTF-8 form of a Unicode character.
void appendUtf8(char32_t c, std::string* out);

// A terminal whose character set is not UTF-8 draws the set's lines,
// blocks and a few signs with its own line-drawing characters.  Double and
// mixed single/double lines are drawn as the single line of the same
// shape; the shaded blocks as the checkerboard, the solid and half blocks
// as the solid block.
enum class LineDrawing : uint8_t {
  kNone,  // not a line-drawing character
  // The lines and blocks (kVertical to kBlock), then the signs.
  kVertical,
  kHorizontal,
  kUpperLeft,
  kUpperRight,
  kLowerLeft,
  kLowerRight,
  kLeftTee,    // ├, as on a box's left side
  kRightTee,   // ┤
  kTopTee,     // ┬
  kBottomTee,  // ┴
  kCross,
  kCheckerboard,
  kBlock,
  kDegree,
  kPlusMinus,
  kBullet,
  kLessEqual,
  kGreaterEqual,
  kPi,
  kSterling,
  kDiamond,
  kArrowUp,
  kArrowDown,
  kArrowLeft,
  kArrowRight,
};

LineDrawing lineDrawingOf(uint8_t character);

// How a cell character is drawn on a terminal whose character set is not
// UTF-8, in the locale's character set (LC_CTYPE) as it stands: a line or
// a block as a line-drawing character; any other character as the one byte
// of the locale's character set that is its Unicode form (é as 0xE9 in
// ISO-8859-1; ASCII, and so blanks for 0 and 255, in every one), a sign
// without one as its line-drawing character, anything else as '?'.
struct NarrowForm {
  LineDrawing lineDrawing = LineDrawing::kNone;  // drawn as this when not kNone
  char byte = '?';                               // else as this byte
};
NarrowForm narrowFormOf(uint8_t character);

}  // namespace hv::platform
