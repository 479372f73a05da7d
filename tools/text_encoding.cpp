/*
 * Maps single bytes of three code pages to Unicode and, through that, to UTF-8. A page name is
 * first resolved to a CodePage, which then selects the mapping in unicodeOf. TextDecoder runs that
 * mapping for the 256 byte values when it is constructed, so decoding afterwards only copies
 * prepared forms and needs no further conversion. Its table is not changed after construction.
 */
#include "tools/text_encoding.h"

#include <cctype>

#include "platform/terminal_charset.h"

namespace hv::tools {
namespace {

// Code page 850, bytes 128 to 255.  Its first half keeps most of code page
// 437's letters; box drawing gives way to more accented capitals.
constexpr char16_t k850High[128] = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8,
    0x00A3, 0x00D8, 0x00D7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x00A4,
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588,
    0x2584, 0x00A6, 0x00CC, 0x2580,
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4,
    // 0xF0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9,
    0x00B3, 0x00B2, 0x25A0, 0x00A0};

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a byte above 0x7F gives where char is signed.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool codePageNamed(std::string_view name, CodePage* out) {
  const std::string n = lowered(name);
  if (n == "cp437" || n == "437" || n == "ibm437") {
    *out = CodePage::k437;
  } else if (n == "cp850" || n == "850" || n == "ibm850") {
    *out = CodePage::k850;
  } else if (n == "latin1" || n == "iso-8859-1" || n == "iso8859-1") {
    *out = CodePage::kLatin1;
  } else {
    // *out keeps its former value here, so a caller's default survives an unknown name.
    return false;
  }
  return true;
}

const char* codePageName(CodePage page) {
  switch (page) {
    case CodePage::k437: return "cp437";
    case CodePage::k850: return "cp850";
    case CodePage::kLatin1: return "latin1";
  }
  return "cp437";
}

char32_t unicodeOf(CodePage page, uint8_t byte) {
  // Besides serving ASCII, this keeps the index into k850High from going below zero.
  if (byte < 0x80) return byte;
  switch (page) {
    case CodePage::k437:
      // The display's table; its last character, which the screen shows
      // as a blank, is the no-break space in a text.
      return byte == 0xFF ? U'\u00A0' : platform::cp437ToUnicode(byte);
    // The table starts at byte 0x80: 0xE1 gives index 0x61, which holds U+00DF.
    case CodePage::k850: return k850High[byte - 0x80];
    // ISO 8859-1 coincides with the first 256 Unicode code points, so the byte is the answer.
    case CodePage::kLatin1: return byte;
  }
  return byte;
}

TextDecoder::TextDecoder(CodePage page) : page_(page) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    std::string form;
    platform::appendUtf8(unicodeOf(page, static_cast<uint8_t>(b)), &form);
    Form& f = forms_[b];
    f.length = static_cast<uint8_t>(form.size());
    // Four bytes hold any UTF-8 character; no terminator is stored, so readers must go by length.
    for (size_t i = 0; i < form.size(); ++i) f.bytes[i] = form[i];
  }
}

void TextDecoder::append(const uint8_t* bytes, size_t n, std::string* out) const {
  // Runs of ASCII, the most of any text, go in whole.
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && bytes[j] < 0x80) ++j;
    out->append(reinterpret_cast<const char*>(bytes + i), j - i);
    // One of the two inner loops always advances j, so the outer loop ends. With code page 850, 61
    // 81 62 appends 61, then C3 BC, then 62.
    for (; j < n && bytes[j] >= 0x80; ++j)
      out->append(forms_[bytes[j]].bytes, forms_[bytes[j]].length);
    i = j;
  }
}

std::string TextDecoder::decode(std::string_view bytes) const {
  std::string out;
  // A lower bound, since each byte yields at least one; accented letters take two and box drawing
  // three, so the string may still grow.
  out.reserve(bytes.size());
  append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  return out;
}

}  // namespace hv::tools
