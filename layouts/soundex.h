// SOUNDEX: the five-character phonetic code of a surname, kept in the
// SOUNDEX fields of the cemetery and remarks-name files.
//
// The first character of the (upper-cased, 30-character) name is copied
// unchanged; every later capital letter whose SDX_TABLE digit is not 0
// adds its digit, except a character equal to the one after it; the code
// is full after four digits and otherwise filled up with the zeros of
// "A0000".  At position 30 the character after the name is taken to be a
// blank, so the thirtieth character is always examined and nothing
// outside SDX_NAME is read.
//
// The body works on the procedure's own variables, read as byte codes (0 to
// 255), and leaves in them what the procedure leaves; the conversion keeps
// them for the whole run and calls it the program's way (app/soundex.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::layouts {

struct SoundexVariables {
  std::string SDX_NAME = std::string(30, ' ');           // STRING(30), the parameter
  std::string SDX_CODE = std::string(5, ' ');            // STRING(5), the result
  std::string SDX_TABLE = "01230120022455012623010202";  // digit of A to Z
  int32_t length = 0;          // characters of SDX_NAME up to its last non-blank
  int32_t position = 0;        // input position, 2 to length
  int32_t outputPosition = 0;  // next position of SDX_CODE, 2 to 6
  int32_t character = 0;       // code of the character at position
  int32_t letterNumber = 0;    // character - 64: 1 for A to 26 for Z
  int32_t digit = 0;           // code of the SDX_TABLE entry
};

// The body of the procedure: SDX_NAME (30 characters) upper-cased in place
// and its code in SDX_CODE.
void soundexBody(SoundexVariables& v);

// The code of a name (cut or filled with blanks to 30 characters), with
// variables of its own.
std::string soundexCode(std::string_view name);

}  // namespace hv::layouts
