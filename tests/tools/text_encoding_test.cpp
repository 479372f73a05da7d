// The code pages of old databases into UTF-8.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/terminal_charset.h"
#include "tools/text_encoding.h"

namespace hv::tools {
namespace {

// Bytes whose letters differ between the three code pages, and ASCII.
TEST(TextEncoding, EachCodePageGivesItsOwnLetters) {
  struct Case {
    uint8_t byte;
    const char* cp437;
    const char* cp850;
    const char* latin1;
  };
  const Case cases[] = {
      {'A', "A", "A", "A"},
      {0x09, "\t", "\t", "\t"},
      {0x81, "\u00FC", "\u00FC", "\u0081"},  // u with diaeresis; a control character
      {0x9B, "\u00A2", "\u00F8", "\u009B"},  // cent sign; o with stroke
      {0xB5, "\u2561", "\u00C1", "\u00B5"},  // box drawing; A with acute; micro sign
      {0xD5, "\u2552", "\u0131", "\u00D5"},  // box drawing; dotless i; O with tilde
      {0xE1, "\u00DF", "\u00DF", "\u00E1"},  // sharp s; a with acute
      {0xFF, "\u00A0", "\u00A0", "\u00FF"},  // no-break space; y with diaeresis
  };
  const TextDecoder d437(CodePage::k437), d850(CodePage::k850), dLatin(CodePage::kLatin1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(d437.decode(byte), c.cp437);
    EXPECT_EQ(d850.decode(byte), c.cp850);
    EXPECT_EQ(dLatin.decode(byte), c.latin1);
  }
  EXPECT_EQ(d850.decode("M\x81ller, Fran\x87ois"), "M\u00FCller, Fran\u00E7ois");
}

// Code page 437 comes from the display's table: every byte above 127 but
// the last turns back into itself there.  Code page 850 gives every byte a
// character of its own.
TEST(TextEncoding, TheTablesAreWholeAndOneToOne) {
  for (int b = 0x80; b < 0xFF; ++b)
    EXPECT_EQ(platform::unicodeToCp437(unicodeOf(CodePage::k437, static_cast<uint8_t>(b))), b) << b;
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) seen.insert(unicodeOf(CodePage::k850, static_cast<uint8_t>(b)));
  EXPECT_EQ(seen.size(), 256u);
}

TEST(TextEncoding, CodePageNames) {
  struct Case {
    const char* name;
    bool known;
    CodePage page;
  };
  const Case cases[] = {
      {"cp437", true, CodePage::k437},     {"CP850", true, CodePage::k850},
      {"latin1", true, CodePage::kLatin1}, {"ISO-8859-1", true, CodePage::kLatin1},
      {"cp1252", false, CodePage::k437},   {"", false, CodePage::k437}};
  for (const Case& c : cases) {
    CodePage page = CodePage::k437;
    EXPECT_EQ(codePageNamed(c.name, &page), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(page, c.page) << c.name;
    }
  }
}

}  // namespace
}  // namespace hv::tools
