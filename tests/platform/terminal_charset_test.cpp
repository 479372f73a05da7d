// How the cells' characters are drawn on a terminal whose character set is
// not UTF-8: every line and block of the PC character set as one of the
// terminal's line-drawing characters (double and mixed lines as the single
// line of the same shape), the letters as the locale's bytes, and what the
// locale cannot show as '?' or, for a few signs, as a line-drawing
// character.
#include "platform/terminal_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace hv::platform {
namespace {

using LD = LineDrawing;

// The box characters by their Unicode forms, so that a wrong code in the
// character set's table shows as a wrong shape.
struct BoxCase {
  char32_t box;
  LineDrawing shape;
};
constexpr BoxCase kBoxes[] = {
    {U'│', LD::kVertical},   {U'║', LD::kVertical},   {U'─', LD::kHorizontal},
    {U'═', LD::kHorizontal}, {U'┌', LD::kUpperLeft},  {U'╔', LD::kUpperLeft},
    {U'╒', LD::kUpperLeft},  {U'╓', LD::kUpperLeft},  {U'┐', LD::kUpperRight},
    {U'╗', LD::kUpperRight}, {U'╕', LD::kUpperRight}, {U'╖', LD::kUpperRight},
    {U'└', LD::kLowerLeft},  {U'╚', LD::kLowerLeft},  {U'╘', LD::kLowerLeft},
    {U'╙', LD::kLowerLeft},  {U'┘', LD::kLowerRight}, {U'╝', LD::kLowerRight},
    {U'╛', LD::kLowerRight}, {U'╜', LD::kLowerRight}, {U'├', LD::kLeftTee},
    {U'╠', LD::kLeftTee},    {U'╞', LD::kLeftTee},    {U'╟', LD::kLeftTee},
    {U'┤', LD::kRightTee},   {U'╣', LD::kRightTee},   {U'╡', LD::kRightTee},
    {U'╢', LD::kRightTee},   {U'┬', LD::kTopTee},     {U'╦', LD::kTopTee},
    {U'╤', LD::kTopTee},     {U'╥', LD::kTopTee},     {U'┴', LD::kBottomTee},
    {U'╩', LD::kBottomTee},  {U'╧', LD::kBottomTee},  {U'╨', LD::kBottomTee},
    {U'┼', LD::kCross},      {U'╬', LD::kCross},      {U'╪', LD::kCross},
    {U'╫', LD::kCross},
};

TEST(TerminalCharset, EveryBoxCharacterIsDrawnAsTheSingleLineOfItsShape) {
  for (const BoxCase& c : kBoxes) {
    const int character = unicodeToCp437(c.box);
    ASSERT_GE(character, 0) << static_cast<uint32_t>(c.box);
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(character)), c.shape)
        << "U+" << std::hex << static_cast<uint32_t>(c.box);
  }
  // The cases are every box character the set has.
  for (int character = 0; character < 256; ++character) {
    const char32_t u = cp437ToUnicode(static_cast<uint8_t>(character));
    if (u < U'\u2500' || u > U'\u257F') continue;
    bool listed = false;
    for (const BoxCase& c : kBoxes) listed = listed || c.box == u;
    EXPECT_TRUE(listed) << "the box character " << character << " has no case";
  }
}

TEST(TerminalCharset, BlocksAndSignsHaveTheirLineDrawingCharacters) {
  const BoxCase cases[] = {
      {U'░', LD::kCheckerboard}, {U'▒', LD::kCheckerboard}, {U'▓', LD::kCheckerboard},
      {U'█', LD::kBlock},        {U'▄', LD::kBlock},        {U'▌', LD::kBlock},
      {U'▐', LD::kBlock},        {U'▀', LD::kBlock},        {U'■', LD::kBlock},
      {U'°', LD::kDegree},       {U'±', LD::kPlusMinus},    {U'•', LD::kBullet},
      {U'∙', LD::kBullet},       {U'·', LD::kBullet},       {U'≤', LD::kLessEqual},
      {U'≥', LD::kGreaterEqual}, {U'π', LD::kPi},           {U'£', LD::kSterling},
      {U'♦', LD::kDiamond},      {U'↑', LD::kArrowUp},      {U'▲', LD::kArrowUp},
      {U'↓', LD::kArrowDown},    {U'▼', LD::kArrowDown},    {U'←', LD::kArrowLeft},
      {U'◄', LD::kArrowLeft},    {U'→', LD::kArrowRight},   {U'►', LD::kArrowRight},
  };
  for (const BoxCase& c : cases) {
    const int character = unicodeToCp437(c.box);
    ASSERT_GE(character, 0) << static_cast<uint32_t>(c.box);
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(character)), c.shape)
        << "U+" << std::hex << static_cast<uint32_t>(c.box);
  }
}

TEST(TerminalCharset, LettersAndOtherCharactersAreNoLineDrawing) {
  // The letters that stand for lines in the terminals' line-drawing set too.
  for (char c : std::string("Aazjklmnqtuvwx0 #+-|`~"))
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(c)), LD::kNone) << c;
  // The accented letters (and the currency signs among them, the pound
  // sign but one), the Greek letters but pi, the faces and suits.
  for (int c = 0x80; c <= 0xA8; ++c) {
    if (c == 0x9C) continue;
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(c)), LD::kNone) << c;
  }
  for (int c = 0xE0; c <= 0xEF; ++c) {
    if (c == 0xE3) continue;
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(c)), LD::kNone) << c;
  }
  for (int c : {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0xFF})
    EXPECT_EQ(lineDrawingOf(static_cast<uint8_t>(c)), LD::kNone) << c;
}

// Sets LC_CTYPE for one test and puts the one before back.
class CharacterType {
 public:
  explicit CharacterType(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CharacterType() { std::setlocale(LC_CTYPE, before_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

struct NarrowCase {
  uint8_t character;
  LineDrawing lineDrawing;
  char byte;  // when lineDrawing is kNone
};

void expectNarrowForms(const NarrowCase* begin, const NarrowCase* end) {
  for (const NarrowCase* c = begin; c != end; ++c) {
    const NarrowForm form = narrowFormOf(c->character);
    EXPECT_EQ(form.lineDrawing, c->lineDrawing) << static_cast<int>(c->character);
    if (c->lineDrawing == LD::kNone) {
      EXPECT_EQ(static_cast<uint8_t>(form.byte), static_cast<uint8_t>(c->byte))
          << static_cast<int>(c->character);
    }
  }
}

TEST(TerminalCharset, InAnAsciiLocaleWhatItCannotShowIsAQuestionMark) {
  CharacterType ascii("C");
  ASSERT_TRUE(ascii.ok());
  const NarrowCase cases[] = {
      {'A', LD::kNone, 'A'},        {'~', LD::kNone, '~'},      {0x00, LD::kNone, ' '},
      {0xFF, LD::kNone, ' '},       {0x82, LD::kNone, '?'},     {0xE1, LD::kNone, '?'},
      {0x15, LD::kNone, '?'},       {0x01, LD::kNone, '?'},     {0xC9, LD::kUpperLeft, 0},
      {0xB1, LD::kCheckerboard, 0}, {0xF8, LD::kDegree, 0},     {0x9C, LD::kSterling, 0},
      {0xE3, LD::kPi, 0},           {0x1A, LD::kArrowRight, 0},
  };
  expectNarrowForms(std::begin(cases), std::end(cases));
}

// Locales of one byte, made for the test: the letters and signs they have
// are their bytes; the lines and blocks are line-drawing characters even
// where the locale has bytes for them (KOI8-R has ╔ and █).
TEST(TerminalCharset, InOneByteLocalesTheLettersAndSignsAreTheirBytes) {
  struct LocaleCase {
    const char* source;
    const char* charmap;
    std::vector<NarrowCase> cases;
  };
  const LocaleCase locales[] = {
      {"en_US",
       "ISO-8859-1",
       {
           {'A', LD::kNone, 'A'},
           {0x82, LD::kNone, '\xE9'},  // é
           {0x99, LD::kNone, '\xD6'},  // Ö
           {0xE1, LD::kNone, '\xDF'},  // ß
           {0x15, LD::kNone, '\xA7'},  // §
           {0xF8, LD::kNone, '\xB0'},  // °
           {0xF1, LD::kNone, '\xB1'},  // ±
           {0x9C, LD::kNone, '\xA3'},  // £
           {0xFA, LD::kNone, '\xB7'},  // ·
           {0x01, LD::kNone, '?'},     // ☺
           {0xC9, LD::kUpperLeft, 0},
           {0xDB, LD::kBlock, 0},
           {0xE3, LD::kPi, 0},  // signs the character set lacks
           {0xF3, LD::kLessEqual, 0},
       }},
      {"ru_RU",
       "KOI8-R",
       {
           {'A', LD::kNone, 'A'},
           {0xF8, LD::kNone, '\x9C'},  // °
           {0xF3, LD::kNone, '\x98'},  // ≤
           {0xF9, LD::kNone, '\x95'},  // ∙
           {0xFB, LD::kNone, '\x96'},  // √
           {0x82, LD::kNone, '?'},     // é
           {0xC9, LD::kUpperLeft, 0},  // ╔, 0xA5 in KOI8-R
           {0xDB, LD::kBlock, 0},      // █, 0x8D
           {0xFE, LD::kBlock, 0},      // ■, 0x94
           {0xF1, LD::kPlusMinus, 0},
           {0xE3, LD::kPi, 0},
       }},
  };
  testing_support::ScratchDir dir("hvlocale");
  for (const LocaleCase& locale : locales) {
    const std::string name = std::string(locale.source) + "." + locale.charmap;
    SCOPED_TRACE(name);
    const std::string make = std::string("localedef -i ") + locale.source + " -f " +
                             locale.charmap + " '" + dir.path() + "/" + name + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << name;
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    CharacterType type(name.c_str());
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(type.ok());
    expectNarrowForms(locale.cases.data(), locale.cases.data() + locale.cases.size());
  }
}

}  // namespace
}  // namespace hv::platform
