/*
 * Turns terminal bytes into the runtime's integer key codes and character cells of the PC set into
 * Unicode, and compares the results with fixed tables. The decode helper drives a fresh KeyDecoder
 * byte by byte, takes keys while hasKey holds and ends with flushPending, which settles whatever
 * the decoder still holds back. One test compares whole key lists, a second looks at the held
 * state between bytes, and the last takes cells through cp437ToUnicode and back through
 * unicodeToCp437.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal_charset.h"

namespace hv::platform {
namespace {

// Feeds the bytes one at a time, then tells the decoder the input went
// quiet, and returns every key it produced.
std::vector<int> decode(const std::string& bytes, bool quiet = true) {
  // A new decoder for this call keeps bytes left pending by one case from joining the start of the
  // next.
  KeyDecoder d;
  std::vector<int> out;
  for (char c : bytes) {
    // The cast keeps bytes above 0x7F, such as 0xC3 of the UTF-8 case, from turning negative where
    // char is signed.
    d.feed(static_cast<uint8_t>(c));
    while (d.hasKey()) out.push_back(d.takeKey());
  }
  // A lone Esc is also the first byte of the longer sequences, so it stays pending; without this
  // call the input "\x1b" would give an empty list instead of 256.
  if (quiet) d.flushPending();
  while (d.hasKey()) out.push_back(d.takeKey());
  return out;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  // A sequence without a code still yields one 0, so the list shows how many keys the bytes were
  // split into.
  std::vector<int> codes;
};

TEST(KeyDecoderTest, TerminalSequencesGiveTheRuntimesKeyCodes) {
  // The modifiers show as sums: F1 is 2049, with Ctrl 2049 + 512 = 2561, with Alt 2049 + 1024 =
  // 3073 and with Shift 2049 + 1536 = 3585. Ctrl-A is 512 + 'A' = 577, and Alt-x is 1024 + 'X' =
  // 1112, the same as Alt-X. Some literals are split after \x1b because a following hex digit
  // would be read as part of the escape.
  const std::vector<KeyCase> cases = {
      {"printable characters", "aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
      {"Esc alone once the input is quiet", "\x1b", {256}},
      {"Enter", "\r", {257}},
      {"Backspace as DEL and as Ctrl-H", std::string("\x7f\x08"), {258, 258}},
      {"Tab and Shift-Tab", "\t\x1b[Z", {259, 276}},
      {"cursor keys, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {262, 269, 266, 265}},
      {"cursor keys, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {262, 269, 266, 265}},
      {"Home and End in their xterm, console and rxvt forms",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {261, 268, 261, 268, 261, 268, 261, 268}},
      {"Ins, Del, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {271, 272, 263, 270}},
      {"F1 to F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {2049, 2050, 2051, 2052}},
      {"F5 to F12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {2053, 2054, 2055, 2056, 2057, 2058, 2059, 2060}},
      {"F1 to F5 of the Linux console", "\x1b[[A\x1b[[E", {2049, 2053}},
      {"F1 to F4 of older xterms", "\x1b[11~\x1b[14~", {2049, 2052}},
      {"Shift, Ctrl and Alt with F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {3585, 2561, 3073}},
      {"Shift, Ctrl and Alt with F12", "\x1b[24;2~\x1b[24;5~\x1b[24;3~", {3596, 2572, 3084}},
      {"Ctrl with the cursor keys that have codes",
       "\x1b[1;5H\x1b[5;5~\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~",
       {283, 284, 285, 286, 287, 288}},
      {"Shift with a cursor key is the plain key", "\x1b[1;2D", {265}},
      {"combinations without a code",
       "\x1b[1;5A\x1b[1;3D\x1b[1;6P\x1b[E\x1b[1;3E",
       {0, 0, 0, 0, 0}},
      {"Ctrl-letters", "\x01\x11\x1a", {577, 593, 602}},
      {"Ctrl-J", "\n", {586}},
      {"Ctrl-\\, Ctrl-], Ctrl-6, Ctrl--, Ctrl-Space",
       std::string("\x1c\x1d\x1e\x1f\0", 5),
       {604, 605, 566, 557, 290}},
      {"Alt-letters in both cases",
       "\x1bx\x1bX\x1b"
       "a",
       {1112, 1112, 1089}},
      {"Alt-digits, Alt-- and Alt-=",
       "\x1b"
       "1\x1b"
       "9\x1b"
       "0\x1b-\x1b=",
       {1073, 1081, 1072, 1069, 1085}},
      {"Alt-O alone is not the start of a sequence", "\x1bO", {1103}},
      {"Esc Esc is two Esc keys", "\x1b\x1b", {256, 256}},
      {"keypad in application mode",
       "\x1bOj\x1bOm\x1bOk\x1bOM\x1bOp\x1bOy",
       {260, 264, 267, 257, '0', '9'}},
      {"Shift and Ctrl with Enter, Esc, Backspace, Space (modifyOtherKeys)",
       "\x1b[27;2;13~\x1b[27;5;13~\x1b[27;2;27~\x1b[27;5;27~\x1b[27;2;127~\x1b[27;5;127~"
       "\x1b[27;2;32~\x1b[27;5;32~",
       {274, 280, 273, 279, 275, 281, 289, 290}},
      {"the CSI u form", "\x1b[13;2u\x1b[27;5u\x1b[97;5u\x1b[97;3u", {274, 279, 577, 1089}},
      {"a PC character typed as UTF-8", "\xc3\xa9\xe2\x95\x90", {130, 0xCD}},
      {"a character the PC set lacks", "\xe2\x82\xac", {0}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoderTest, AnEscapeSequenceWaitsForItsLastByteAndALoneEscDoesNot) {
  KeyDecoder d;
  // These four bytes are F10 without its final '~', so the decoder must hold them and report no
  // key yet.
  for (char c : std::string("\x1b[21")) d.feed(static_cast<uint8_t>(c));
  EXPECT_FALSE(d.hasKey());
  EXPECT_TRUE(d.hasPending());
  d.feed('~');
  ASSERT_TRUE(d.hasKey());
  EXPECT_EQ(d.takeKey(), key::kF10);
  EXPECT_FALSE(d.hasPending());

  // The same decoder goes on, which also shows that the finished F10 left nothing behind to join
  // this Esc.
  d.feed(0x1b);
  EXPECT_FALSE(d.hasKey());
  d.flushPending();
  ASSERT_TRUE(d.hasKey());
  EXPECT_EQ(d.takeKey(), key::kEsc);

  // An unfinished sequence that goes quiet is dropped as a key without code.
  EXPECT_EQ(decode("\x1b[1;5"), std::vector<int>{0});
}

TEST(TerminalCharsetTest, BoxDrawingAndTheRestOfTheSetShowAsTheirUnicodeForms) {
  // The cell is an int so that a failure prints its hex number; a uint8_t would be streamed as a
  // character.
  const std::vector<std::pair<int, char32_t>> cases = {
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'}, {0xBA, U'\u2551'}, {0xC8, U'\u255A'},
      {0xBC, U'\u255D'}, {0xC7, U'\u255F'}, {0xC4, U'\u2500'}, {0xB6, U'\u2562'}, {0xC2, U'\u252C'},
      {0xC1, U'\u2534'}, {0xB3, U'\u2502'}, {0x00, U' '},      {'A', U'A'},       {0x01, U'\u263A'},
      {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
  };
  for (const auto& [cell, unicode] : cases)
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(cell)), unicode) << std::hex << cell;
  // Every character but 0 and 255 (both blanks) maps back to itself.
  for (int c = 1; c < 255; ++c)
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(c))), c) << c;
  // The euro sign has no place in the set, so the answer is -1; the decoder gives 0 for the same
  // character.
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace hv::platform
