#include "runtime/values/picture.h"

#include <cstring>

namespace hv::runtime {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number text read as digits: the significant digits (no leading zeros)
// and where the decimal point falls among them.
struct DigitNumber {
  static constexpr int kMaxDigits = 1024;
  bool negative = false;
  char digits[kMaxDigits];
  int count = 0;
  int point = 0;  // number of digits before the decimal point; may be < 0 or > count
  bool zero() const { return count == 0; }
};

// Left-justifies the text, drops trailing blanks and reads sign, integer
// digits, fraction digits and an optional exponent, stopping at the first
// character that does not fit.
void readDigitNumber(std::string_view text, DigitNumber* n) {
  size_t i = 0;
  size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    n->negative = text[i] == '-';
    ++i;
  }
  bool seenNonZero = false;
  auto take = [&](char c, bool beforePoint) {
    if (!seenNonZero && c == '0') {
      if (!beforePoint) --n->point;  // a leading zero after the point shifts it
      return;
    }
    seenNonZero = true;
    if (n->count < DigitNumber::kMaxDigits) n->digits[n->count++] = c;
    if (beforePoint) ++n->point;
  };
  bool anyDigit = false;
  while (i < end && isDigit(text[i])) {
    take(text[i++], true);
    anyDigit = true;
  }
  if (i < end && text[i] == '.') {
    ++i;
    while (i < end && isDigit(text[i])) {
      take(text[i++], false);
      anyDigit = true;
    }
  }
  if (anyDigit && i < end && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < end && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    if (j < end && isDigit(text[j])) {
      int exponent = 0;
      while (j < end && isDigit(text[j])) {
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        ++j;
      }
      n->point += expNegative ? -exponent : exponent;
    }
  }
  // Trailing zeros of the significant digits change nothing.
  while (n->count > 0 && n->digits[n->count - 1] == '0') --n->count;
  if (n->count == 0) n->point = 0;
}

// A whole number written as digits alone (a record counter) in a picture
// of digit positions only: the digits right-aligned, the leading positions
// filled, as the general formatting below places them.  False, with
// nothing written, when the text or the picture is of another form, or the
// number is a zero that shows.
bool formatWholeDigits(std::string_view text, const Picture& picture, char* out) {
  const int length = picture.displayLength;
  if (text.empty() || picture.decimalPlaces != 0) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  for (int i = 0; i < length; ++i)
    if (picture.positions[i].positionClass != PositionClass::Digit) return false;
  size_t first = 0;
  while (first < text.size() && text[first] == '0') ++first;
  const size_t count = text.size() - first;
  if (count == 0) {
    if (!picture.blankWhenZero()) return false;
    std::memset(out, ' ', static_cast<size_t>(length));
    return true;
  }
  if (count > static_cast<size_t>(length)) {
    std::memset(out, '*', static_cast<size_t>(length));
    return true;
  }
  const char fill = picture.fillLeading() ? picture.fillCharacter : ' ';
  const size_t lead = static_cast<size_t>(length) - count;
  std::memset(out, fill, lead);
  std::memcpy(out + lead, text.data() + first, count);
  return true;
}

void formatNumeric(std::string_view text, const Picture& picture, char* out) {
  if (formatWholeDigits(text, picture, out)) return;
  const int length = picture.displayLength;
  // The template: only literal positions show their characters.
  int digitPositions = 0;
  for (int i = 0; i < length; ++i) {
    const PicturePosition& pos = picture.positions[i];
    out[i] = pos.positionClass == PositionClass::Literal ? pos.literal : ' ';
    if (pos.positionClass == PositionClass::Digit) ++digitPositions;
  }

  DigitNumber number;
  readDigitNumber(text, &number);
  if (number.zero() && picture.blankWhenZero()) return;

  const int places =
      picture.decimalPlaces < digitPositions ? picture.decimalPlaces : digitPositions;
  const int integerPositions = digitPositions - places;
  auto overflow = [&] { std::memset(out, '*', length); };
  if (number.point > integerPositions + 1) return overflow();

  // The kept digits: the integer part and `places` fraction digits, then
  // rounded half up on the first dropped digit.
  const int integerCount = number.point > 0 ? number.point : 0;
  const int offset = number.point < 0 ? -number.point : 0;
  auto digitAt = [&](int j) {
    int m = j - offset;
    return (m >= 0 && m < number.count) ? number.digits[m] : '0';
  };
  char kept[2 * Picture::kMaxLength + 2];
  int keptCount = integerCount + places;
  for (int j = 0; j < keptCount; ++j) kept[j + 1] = digitAt(j);
  kept[0] = '0';
  if (digitAt(keptCount) >= '5') {
    int j = keptCount;
    while (j > 0 && kept[j] == '9') kept[j--] = '0';
    kept[j] = static_cast<char>(kept[j] + 1);
  }
  // Integer digits without leading zeros.
  const char* intDigits = kept;
  int intCount = integerCount + 1;
  while (intCount > 0 && *intDigits == '0') {
    ++intDigits;
    --intCount;
  }
  if (intCount > integerPositions) return overflow();
  const char* fraction = kept + 1 + integerCount;
  bool anyNonZero = intCount > 0;
  for (int j = 0; j < places; ++j) anyNonZero = anyNonZero || fraction[j] != '0';
  // A zero integer part still shows one 0 before the point.
  if (intCount == 0 && integerPositions > 0) {
    intDigits = "0";
    intCount = 1;
  }

  // Place the digits right to left: fraction first, then the integer part,
  // then fill the unused leading digit positions.
  const char fill = picture.fillLeading() ? picture.fillCharacter : ' ';
  int fractionLeft = places;
  int intLeft = intCount;
  for (int i = length - 1; i >= 0; --i) {
    if (picture.positions[i].positionClass != PositionClass::Digit) continue;
    if (fractionLeft > 0) {
      out[i] = fraction[--fractionLeft];
    } else if (intLeft > 0) {
      out[i] = intDigits[--intLeft];
    } else {
      out[i] = fill;
    }
  }
  int currencyIndex = 0;
  for (int i = 0; i < length; ++i) {
    const PicturePosition& pos = picture.positions[i];
    switch (pos.positionClass) {
      case PositionClass::DecimalPoint: out[i] = pos.literal; break;
      case PositionClass::Sign:
        out[i] = (number.negative && anyNonZero) ? picture.signCharacter : ' ';
        break;
      case PositionClass::Currency:
        out[i] = currencyIndex < 4 ? picture.currency[currencyIndex++] : ' ';
        break;
      default: break;
    }
  }
}

}  // namespace

Picture numericPicture(const NumericPictureLayout& layout) {
  Picture p;
  int length = 0;
  auto add = [&](PositionClass c, char literal) {
    if (length < static_cast<int>(Picture::kMaxLength)) p.positions[length++] = {c, literal};
  };
  p.kindAndFlags = static_cast<uint8_t>(PictureKind::Numeric) |
                   (layout.blankWhenZero ? kPictureBlankWhenZero : 0);
  p.integerDigits = static_cast<uint8_t>(layout.integerDigits);
  p.decimalPlaces = static_cast<uint8_t>(layout.decimalPlaces);
  p.signCharacter = layout.signCharacter;
  p.fillCharacter = layout.fillCharacter;
  p.flags = layout.fillLeading ? kPictureFillLeading : 0;
  if (layout.leadingSign) {
    add(PositionClass::Sign, ' ');
    p.signPosition = static_cast<uint8_t>(length);
  }
  for (size_t i = 0; i < layout.currency.size() && i < 4; ++i) {
    p.currency[i] = layout.currency[i];
    add(PositionClass::Currency, ' ');
  }
  for (int i = 0; i < layout.integerDigits; ++i) add(PositionClass::Digit, ' ');
  if (layout.decimalPlaces > 0) {
    add(PositionClass::DecimalPoint, '.');
    for (int i = 0; i < layout.decimalPlaces; ++i) add(PositionClass::Digit, ' ');
  }
  if (layout.trailingSign) {
    add(PositionClass::Sign, ' ');
    p.signPosition = static_cast<uint8_t>(length);
  }
  p.displayLength = static_cast<uint8_t>(length);
  return p;
}

Picture plainTextPicture(int length) {
  Picture p;
  p.kindAndFlags = static_cast<uint8_t>(PictureKind::PlainText);
  if (length < 0) length = 0;
  if (length > static_cast<int>(Picture::kMaxLength)) length = Picture::kMaxLength;
  p.displayLength = static_cast<uint8_t>(length);
  return p;
}

void formatPicture(std::string_view text, const Picture& picture, char* out) {
  if (picture.isNumeric()) return formatNumeric(text, picture, out);
  size_t n = text.size() < picture.displayLength ? text.size() : picture.displayLength;
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', picture.displayLength - n);
}

std::string formatPicture(std::string_view text, const Picture& picture) {
  std::string out(picture.displayLength, ' ');
  formatPicture(text, picture, out.data());
  return out;
}

size_t stripPicture(std::string_view text, const Picture& picture, char* out) {
  if (!picture.isNumeric()) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  size_t n = 0;
  bool negative = false;
  char body[Picture::kMaxLength + 1];
  size_t bodyCount = 0;
  size_t length = text.size() < picture.displayLength ? text.size() : picture.displayLength;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    switch (picture.positions[i].positionClass) {
      case PositionClass::Digit:
        if (isDigit(c)) body[bodyCount++] = c;
        break;
      case PositionClass::DecimalPoint:
        if (c != ' ') body[bodyCount++] = '.';
        break;
      case PositionClass::Sign:
        if (c == '-' || (c == picture.signCharacter && c != ' ')) negative = true;
        break;
      default: break;
    }
  }
  if (negative) out[n++] = '-';
  std::memcpy(out + n, body, bodyCount);
  return n + bodyCount;
}

std::string stripPicture(std::string_view text, const Picture& picture) {
  char buffer[Picture::kMaxLength + 2];
  std::string out;
  if (!picture.isNumeric()) return std::string(text);
  size_t n = stripPicture(text, picture, buffer);
  out.assign(buffer, n);
  return out;
}

}  // namespace hv::runtime
