#include "layouts/soundex.h"

#include <cstdint>
#include <cstring>

#include "runtime/national/letters.h"

namespace hv::layouts {

void soundexBody(SoundexVariables& v) {
  std::string& nameText = v.SDX_NAME;
  std::string& code = v.SDX_CODE;
  const uint8_t* upper = runtime::letters().upperTable();
  // Character i (1-based) of a variable as the BYTE code a subscript gives.
  auto at = [](const std::string& text, int32_t i) {
    return static_cast<uint8_t>(text[static_cast<size_t>(i - 1)]);
  };

  // Start code, upper case, length.
  // SDX_CODE keeps its five characters; they are written in place.
  static constexpr char kStartCode[] = "A0000";
  code.resize(sizeof kStartCode - 1);
  std::memcpy(code.data(), kStartCode, code.size());
  // The blanks after the name stay blanks in upper case where the table
  // keeps a blank a blank; only the characters before them are looked up.
  const size_t end = upper[' '] == ' ' ? nameText.find_last_not_of(' ') + 1 : nameText.size();
  for (size_t i = 0; i < end; ++i)
    nameText[i] = static_cast<char>(upper[static_cast<uint8_t>(nameText[i])]);
  int32_t length = static_cast<int32_t>(end);
  while (length > 0 && nameText[static_cast<size_t>(length - 1)] == ' ') --length;
  v.length = length;

  // The first character is copied whatever it is.
  code[0] = nameText[0];

  v.outputPosition = 2;
  for (v.position = 2; v.position <= v.length; ++v.position) {
    v.character = at(nameText, v.position);

    // Of a run of equal characters only the last is examined.  After the
    // thirtieth character the name is taken to go on with a blank.
    const int32_t next = v.position < static_cast<int32_t>(nameText.size())
                             ? at(nameText, v.position + 1)
                             : int32_t{' '};
    if (v.character == next) continue;

    v.letterNumber = v.character - 65 + 1;
    if (v.letterNumber < 1 || v.letterNumber > 26) continue;
    v.digit = at(v.SDX_TABLE, v.letterNumber);
    if (v.digit != '0') {
      code[static_cast<size_t>(v.outputPosition - 1)] = static_cast<char>(v.digit);
      ++v.outputPosition;
    }
    if (v.outputPosition == 6) break;
  }
}

std::string soundexCode(std::string_view name) {
  SoundexVariables v;
  v.SDX_NAME.assign(name.substr(0, v.SDX_NAME.size()));
  v.SDX_NAME.resize(30, ' ');
  soundexBody(v);
  return v.SDX_CODE;
}

}  // namespace hv::layouts
