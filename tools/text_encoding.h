// The code pages the system's texts were typed in, and their UTF-8 forms.
//
// Old databases were typed on machines with different national code pages,
// so the bytes of a text field mean different letters from one installation
// to the next: code page 437 (the PC character set, the default), code page
// 850 (the multilingual one) or ISO 8859-1.  Bytes 0 to 127 are ASCII in all
// three, control characters included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::tools {

enum class CodePage : uint8_t { k437, k850, kLatin1 };

// "cp437", "cp850" or "latin1" (any letter case; "437", "850", "iso-8859-1"
// too).  False for any other name.
bool codePageNamed(std::string_view name, CodePage* out);
const char* codePageName(CodePage page);

// The Unicode character a byte stands for in the code page.
char32_t unicodeOf(CodePage page, uint8_t byte);

// Turns bytes of a code page into UTF-8 through a table made once per code
// page, so that a text costs one table look-up per byte.
class TextDecoder {
 public:
  explicit TextDecoder(CodePage page = CodePage::k437);
  CodePage page() const { return page_; }
  // Appends the UTF-8 form of n bytes.
  void append(const uint8_t* bytes, size_t n, std::string* out) const;
  std::string decode(std::string_view bytes) const;
  // The UTF-8 form of one byte.
  std::string_view form(uint8_t byte) const {
    return std::string_view(forms_[byte].bytes, forms_[byte].length);
  }

 private:
  struct Form {
    char bytes[4];
    uint8_t length;
  };
  CodePage page_;
  Form forms_[256];
};

}  // namespace hv::tools
