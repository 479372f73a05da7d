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

}  // namespace hv::platform
