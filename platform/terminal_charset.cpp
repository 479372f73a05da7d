/*
 * Converts cell characters to and from Unicode, encodes Unicode as UTF-8, and chooses how a cell
 * is drawn where the character set is not UTF-8. Two constant tables, kLow and kHigh, serve both
 * directions: cp437ToUnicode indexes them and unicodeToCp437 searches them. A third, kLineDrawing,
 * is expanded from kShapes and read through lineDrawingOf. narrowFormOf joins the two sides,
 * trying the line-drawing table and the locale's conversion in an order that depends on the
 * character. The only outside state used is the current LC_CTYPE locale, which narrowFormOf
 * consults at each call.
 */
#include "platform/terminal_charset.h"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace hv::platform {
namespace {

// Characters 0 to 31 and 127 are the set's pictures (faces, card suits,
// arrows, ...), 128 to 255 its accented letters, box drawing, blocks and
// mathematical signs.  0 and 255 show as blanks.
constexpr char32_t kLow[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Entry i belongs to character 128 + i, so position carries the meaning: an entry added or dropped
// shifts every character after it.
constexpr char32_t kHigh[128] = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' '};

// The characters each line-drawing character stands for.
struct Shape {
  LineDrawing lineDrawing;
  const char* characters;  // cell characters
};
// A character may stand in one row only, since a later row would overwrite an earlier one in the
// expanded table. The rows up to kBlock take in all of 0xB0 to 0xDF, and 0xFE.
constexpr Shape kShapes[] = {
    {LineDrawing::kVertical, "\xB3\xBA"},               // │ ║
    {LineDrawing::kHorizontal, "\xC4\xCD"},             // ─ ═
    {LineDrawing::kUpperLeft, "\xDA\xC9\xD5\xD6"},      // ┌ ╔ ╒ ╓
    {LineDrawing::kUpperRight, "\xBF\xBB\xB8\xB7"},     // ┐ ╗ ╕ ╖
    {LineDrawing::kLowerLeft, "\xC0\xC8\xD4\xD3"},      // └ ╚ ╘ ╙
    {LineDrawing::kLowerRight, "\xD9\xBC\xBE\xBD"},     // ┘ ╝ ╛ ╜
    {LineDrawing::kLeftTee, "\xC3\xCC\xC6\xC7"},        // ├ ╠ ╞ ╟
    {LineDrawing::kRightTee, "\xB4\xB9\xB5\xB6"},       // ┤ ╣ ╡ ╢
    {LineDrawing::kTopTee, "\xC2\xCB\xD1\xD2"},         // ┬ ╦ ╤ ╥
    {LineDrawing::kBottomTee, "\xC1\xCA\xCF\xD0"},      // ┴ ╩ ╧ ╨
    {LineDrawing::kCross, "\xC5\xCE\xD8\xD7"},          // ┼ ╬ ╪ ╫
    {LineDrawing::kCheckerboard, "\xB0\xB1\xB2"},       // ░ ▒ ▓
    {LineDrawing::kBlock, "\xDB\xDC\xDD\xDE\xDF\xFE"},  // █ ▄ ▌ ▐ ▀ ■
    {LineDrawing::kDegree, "\xF8"},                     // °
    {LineDrawing::kPlusMinus, "\xF1"},                  // ±
    {LineDrawing::kBullet, "\x07\xF9\xFA"},             // • ∙ ·
    {LineDrawing::kLessEqual, "\xF3"},                  // ≤
    {LineDrawing::kGreaterEqual, "\xF2"},               // ≥
    {LineDrawing::kPi, "\xE3"},                         // π
    {LineDrawing::kSterling, "\x9C"},                   // £
    {LineDrawing::kDiamond, "\x04"},                    // ♦
    {LineDrawing::kArrowUp, "\x18\x1E"},                // ↑ ▲
    {LineDrawing::kArrowDown, "\x19\x1F"},              // ↓ ▼
    {LineDrawing::kArrowLeft, "\x1B\x11"},              // ← ◄
    {LineDrawing::kArrowRight, "\x1A\x10"},             // → ►
};

// The rows turned round into one entry per character, so a lookup is a single index. Characters in
// no row keep the zero value, kNone. The strings end at their zero byte, so character 0 cannot be
// listed. The cast to uint8_t matters where char is signed: 0xB3 would otherwise be a negative
// index.
struct LineDrawingTable {
  LineDrawing of[256] = {};
  constexpr LineDrawingTable() {
    for (const Shape& shape : kShapes)
      for (const char* c = shape.characters; *c != 0; ++c)
        of[static_cast<uint8_t>(*c)] = shape.lineDrawing;
  }
};
constexpr LineDrawingTable kLineDrawing;

// Lines and blocks have no form in the character sets of one byte that
// terminals use, and are always drawn with the line-drawing characters.
bool lineOrBlock(LineDrawing d) {
  // Relies on the order of the enumerators: a sign placed before kBlock would count as a line, and
  // its locale byte would no longer be tried.
  return d != LineDrawing::kNone && static_cast<int>(d) <= static_cast<int>(LineDrawing::kBlock);
}

}  // namespace

char32_t cp437ToUnicode(uint8_t character) {
  if (character < 32) return kLow[character];
  // 127 lies outside both tables and needs its own case; the tests before the last line leave 128
  // to 255, which give indexes 0 to 127.
  if (character == 127) return U'\u2302';
  if (character < 127) return character;
  return kHigh[character - 128];
}

// Undoes cp437ToUnicode except for 0 and 255: both show as U+0020, which comes back as 32. Control
// characters such as U+0009 are in neither table and give -1.
int unicodeToCp437(char32_t c) {
  if (c >= 32 && c < 127) return static_cast<int>(c);
  if (c == U'\u2302') return 127;
  // The table holds a plain blank for 255, so the no-break space is matched here and the search
  // below leaves out that last entry.
  if (c == U'\u00A0') return 255;
  for (int i = 1; i < 32; ++i)
    if (kLow[i] == c) return i;
  // For example, U+00E9 is found at i = 2 and gives 130 (0x82).
  for (int i = 0; i < 127; ++i)
    if (kHigh[i] == c) return 128 + i;
  return -1;
}

void appendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC3 0xA9.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+2500 gives 0xE2 0x94 0x80.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

LineDrawing lineDrawingOf(uint8_t character) { return kLineDrawing.of[character]; }

NarrowForm narrowFormOf(uint8_t character) {
  NarrowForm form;
  const LineDrawing lineDrawing = lineDrawingOf(character);
  // Lines and blocks are settled before the locale is asked; signs such as the degree sign go on,
  // and use their line-drawing form only when the locale has no byte for them.
  if (lineOrBlock(lineDrawing)) {
    form.lineDrawing = lineDrawing;
    return form;
  }
  const auto wide = static_cast<wchar_t>(cp437ToUnicode(character));
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  // wcrtomb returns the number of bytes written, or (size_t)-1 when the locale lacks the
  // character, so comparing with 1 turns away both failures and longer sequences. The fresh state
  // makes each call independent of earlier ones.
  if (std::iswprint(static_cast<wint_t>(wide)) && std::wcrtomb(bytes, wide, &state) == 1) {
    const auto byte = static_cast<uint8_t>(bytes[0]);
    // A control byte would act on the terminal instead of drawing a cell.
    if (byte >= 0x20 && byte != 0x7F) {
      form.byte = bytes[0];
      return form;
    }
  }
  form.lineDrawing = lineDrawing;  // a sign, or kNone: '?'
  return form;
}

}  // namespace hv::platform
