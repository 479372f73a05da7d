#include "platform/keys.h"

#include <vector>

#include "platform/terminal_charset.h"

namespace hv::platform {
namespace {

constexpr uint8_t kEscByte = 0x1B;
// A sequence longer than this is not one a terminal sends: it is dropped.
constexpr size_t kLongestSequence = 32;

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  int count() const { return shift + alt + ctrl; }
};

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
Modifiers modifiersOf(int parameter) {
  Modifiers m;
  if (parameter <= 1) return m;
  int bits = parameter - 1;
  m.shift = bits & 1;
  m.alt = bits & 2;
  m.ctrl = bits & 4;
  return m;
}

// A cursor or editing key with modifiers.  Shift gives the plain key (as
// the separate cursor keys do); Ctrl gives the codes the table has for
// Home, PgUp, Left, Right, End and PgDn; any other combination has no code.
int cursorKey(int base, Modifiers m) {
  if (m.count() == 0 || (m.shift && m.count() == 1)) return base;
  if (m.ctrl && m.count() == 1) {
    switch (base) {
      case key::kHome: return key::kCtrlHome;
      case key::kPgUp: return key::kCtrlPgUp;
      case key::kLeft: return key::kCtrlLeft;
      case key::kRight: return key::kCtrlRight;
      case key::kEnd: return key::kCtrlEnd;
      case key::kPgDn: return key::kCtrlPgDn;
      default: return key::kNone;
    }
  }
  return key::kNone;
}

int functionKey(int n, Modifiers m) {
  if (n < 1 || n > 12) return key::kNone;
  if (m.count() == 0) return key::f(n);
  if (m.count() > 1) return key::kNone;
  if (m.shift) return key::shiftF(n);
  if (m.ctrl) return key::ctrlF(n);
  return key::altF(n);
}

// A character key reported with its modifiers (the xterm forms
// "CSI 27 ; m ; c ~" and "CSI c ; m u", and Esc + character for Alt).
int characterKey(int c, Modifiers m) {
  if (m.count() == 0) return c < 128 ? keyOfByte(static_cast<uint8_t>(c)) : key::kNone;
  if (m.count() > 1) return key::kNone;
  switch (c) {
    case 13: return m.shift ? key::kShiftEnter : m.ctrl ? key::kCtrlEnter : key::kNone;
    case 27: return m.shift ? key::kShiftEsc : m.ctrl ? key::kCtrlEsc : key::kNone;
    case 8:
    case 127: return m.shift ? key::kShiftBackspace : m.ctrl ? key::kCtrlBackspace : key::kNone;
    case 9: return m.shift ? key::kShiftTab : key::kNone;
    case 32: return m.shift ? key::kShiftSpace : m.ctrl ? key::kCtrlSpace : key::kNone;
    default: break;
  }
  int upper = (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (upper >= 'A' && upper <= 'Z') {
    if (m.ctrl) return key::ctrlLetter(static_cast<char>(upper));
    if (m.alt) return key::altLetter(static_cast<char>(upper));
    return upper;  // Shift + letter
  }
  if (m.alt && ((c >= '0' && c <= '9') || c == '-' || c == '='))
    return key::altDigit(static_cast<char>(c));
  if (m.ctrl) {
    switch (c) {
      case '2':
      case '@': return key::kCtrl2;
      case '6':
      case '^': return key::kCtrl6;
      case '-':
      case '_': return key::kCtrlMinus;
      case '[': return key::kCtrlLeftBracket;
      case '\\': return key::kCtrlBackslash;
      case ']': return key::kCtrlRightBracket;
      default: return key::kNone;
    }
  }
  if (m.shift && c > 32 && c < 127) return c;
  return key::kNone;
}

std::vector<int> parameters(const std::string& text) {
  std::vector<int> out;
  int value = -1;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      value = (value < 0 ? 0 : value * 10) + (ch - '0');
      if (value > 99999) value = 99999;
    } else if (ch == ';' || ch == ':') {
      out.push_back(value);
      value = -1;
    }
  }
  out.push_back(value);
  return out;
}

// The key of an SS3 or CSI final letter (cursor keys, F1 to F4, and the
// keypad in its application mode).
int finalLetterKey(char final, Modifiers m) {
  switch (final) {
    case 'A': return cursorKey(key::kUp, m);
    case 'B': return cursorKey(key::kDown, m);
    case 'C': return cursorKey(key::kRight, m);
    case 'D': return cursorKey(key::kLeft, m);
    case 'H': return cursorKey(key::kHome, m);
    case 'F': return cursorKey(key::kEnd, m);
    case 'P': return functionKey(1, m);
    case 'Q': return functionKey(2, m);
    case 'R': return functionKey(3, m);
    case 'S': return functionKey(4, m);
    case 'Z': return m.count() <= 1 ? key::kShiftTab : key::kNone;
    case 'M':  // keypad Enter
      if (m.count() == 0) return key::kEnter;
      if (m.count() == 1 && m.shift) return key::kShiftEnter;
      if (m.count() == 1 && m.ctrl) return key::kCtrlEnter;
      return key::kNone;
    case 'j': return m.count() == 0 ? key::kPadStar : key::kNone;
    case 'm':
      if (m.count() == 0) return key::kPadMinus;
      return m.count() == 1 && m.shift ? key::kShiftPadMinus : key::kNone;
    case 'k':
      if (m.count() == 0) return key::kPadPlus;
      return m.count() == 1 && m.shift ? key::kShiftPadPlus : key::kNone;
    case 'l': return m.count() == 0 ? ',' : key::kNone;
    case 'n': return m.count() == 0 ? '.' : key::kNone;
    case 'o': return m.count() == 0 ? '/' : key::kNone;
    case 'X': return m.count() == 0 ? '=' : key::kNone;
    default:
      if (final >= 'p' && final <= 'y' && m.count() == 0) return '0' + (final - 'p');
      return key::kNone;
  }
}

// "CSI n ~" keys: editing keys and F1 to F12 of the xterm family, the
// Linux console and rxvt.
int tildeKey(int n, Modifiers m) {
  switch (n) {
    case 1:
    case 7: return cursorKey(key::kHome, m);
    case 2: return cursorKey(key::kIns, m);
    case 3: return cursorKey(key::kDel, m);
    case 4:
    case 8: return cursorKey(key::kEnd, m);
    case 5: return cursorKey(key::kPgUp, m);
    case 6: return cursorKey(key::kPgDn, m);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return functionKey(n - 10, m);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return functionKey(n - 11, m);
    case 23:
    case 24: return functionKey(n - 12, m);
    default: return key::kNone;
  }
}

}  // namespace

int keyOfByte(uint8_t byte) {
  switch (byte) {
    case 0x00: return key::kCtrlSpace;
    case 0x08:
    case 0x7F: return key::kBackspace;
    case 0x09: return key::kTab;
    case 0x0D: return key::kEnter;
    case 0x1B: return key::kEsc;
    case 0x1C: return key::kCtrlBackslash;
    case 0x1D: return key::kCtrlRightBracket;
    case 0x1E: return key::kCtrl6;
    case 0x1F: return key::kCtrlMinus;
    default: break;
  }
  if (byte < 0x20) return key::ctrlLetter(static_cast<char>('A' + byte - 1));
  if (byte < 0x7F) return byte;
  return key::kNone;
}

void KeyDecoder::feed(uint8_t byte) {
  pending_.push_back(static_cast<char>(byte));
  decodePending();
}

void KeyDecoder::flushPending() {
  if (pending_.empty()) return;
  if (pending_.size() == 1 && static_cast<uint8_t>(pending_[0]) == kEscByte) {
    emit(key::kEsc);
  } else if (static_cast<uint8_t>(pending_[0]) == kEscByte && pending_.size() == 2 &&
             (pending_[1] == 'O' || pending_[1] == 'o')) {
    // Esc O that nothing followed is Alt-O, not the start of a sequence.
    emit(key::altLetter('O'));
  } else {
    emit(key::kNone);  // an unfinished sequence or character
  }
  pending_.clear();
}

int KeyDecoder::takeKey() {
  int code = keys_.front();
  keys_.pop_front();
  return code;
}

void KeyDecoder::decodePending() {
  while (!pending_.empty()) {
    uint8_t first = static_cast<uint8_t>(pending_[0]);
    if (first == kEscByte) {
      size_t used = 0;
      int code = 0;
      if (!decodeEscape(&used, &code)) return;  // wait for more bytes
      emit(code);
      pending_.erase(0, used);
      continue;
    }
    if (first < 0x80) {
      emit(keyOfByte(first));
      pending_.erase(0, 1);
      continue;
    }
    // A UTF-8 character: delivered as its cell character when the PC
    // character set has it, as a character typed with Alt and the keypad
    // would be.
    size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length == 1) {
      emit(key::kNone);
      pending_.erase(0, 1);
      continue;
    }
    if (pending_.size() < length) return;
    char32_t c = first & (0x3F >> (length - 1));
    bool valid = true;
    for (size_t i = 1; i < length; ++i) {
      uint8_t b = static_cast<uint8_t>(pending_[i]);
      if ((b & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (b & 0x3F);
    }
    int character = valid ? unicodeToCp437(c) : -1;
    emit(character >= 128 ? character : key::kNone);
    pending_.erase(0, length);
  }
}

// Decodes the escape sequence at the start of pending_.  Returns false when
// it is not complete yet.
bool KeyDecoder::decodeEscape(size_t* used, int* code) const {
  const std::string& p = pending_;
  if (p.size() < 2) return false;
  uint8_t second = static_cast<uint8_t>(p[1]);
  if (second == '[' || second == 'O') {
    // Linux console F1 to F5: ESC [ [ A .. E.
    if (second == '[' && p.size() >= 3 && p[2] == '[') {
      if (p.size() < 4) return false;
      *used = 4;
      *code = (p[3] >= 'A' && p[3] <= 'E') ? key::f(p[3] - 'A' + 1) : key::kNone;
      return true;
    }
    size_t i = 2;
    while (i < p.size() && static_cast<uint8_t>(p[i]) >= 0x20 && static_cast<uint8_t>(p[i]) <= 0x3F)
      ++i;
    if (i >= p.size()) {
      if (p.size() > kLongestSequence) {
        *used = p.size();
        *code = key::kNone;
        return true;
      }
      return false;
    }
    char final = p[i];
    *used = i + 1;
    std::vector<int> params = parameters(p.substr(2, i - 2));
    auto param = [&](size_t k, int fallback) {
      return k < params.size() && params[k] >= 0 ? params[k] : fallback;
    };
    if (static_cast<uint8_t>(final) < 0x40 || static_cast<uint8_t>(final) > 0x7E) {
      *code = key::kNone;  // not a sequence; the byte after it is dropped too
      return true;
    }
    if (second == 'O') {
      // SS3: the modifier, when a terminal sends one, is the only parameter.
      *code = finalLetterKey(final, modifiersOf(param(0, 1)));
      return true;
    }
    if (final == '~') {
      int n = param(0, 0);
      if (n == 27) {
        *code = characterKey(param(2, 0), modifiersOf(param(1, 1)));
      } else {
        *code = tildeKey(n, modifiersOf(param(1, 1)));
      }
      return true;
    }
    if (final == 'u') {
      *code = characterKey(param(0, 0), modifiersOf(param(1, 1)));
      return true;
    }
    if ((final >= 'A' && final <= 'Z') && final != 'M' && final != 'X') {
      *code = finalLetterKey(final, modifiersOf(param(1, 1)));
      return true;
    }
    *code = key::kNone;
    return true;
  }
  if (second == kEscByte) {
    // Esc Esc: the first is the Esc key; the second starts afresh.
    *used = 1;
    *code = key::kEsc;
    return true;
  }
  *used = 2;
  if (second >= 0x80) {
    *used = 1;
    *code = key::kEsc;
    return true;
  }
  Modifiers alt;
  alt.alt = true;
  *code = second >= 0x20 && second < 0x7F ? characterKey(second, alt) : key::kNone;
  return true;
}

}  // namespace hv::platform
