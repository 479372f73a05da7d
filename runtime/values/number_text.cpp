#include "runtime/values/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace hv::runtime {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first 32 characters, left-justified, without trailing blanks.
std::string_view readableText(std::string_view text) {
  if (text.size() > kNumberReadLimit) text = text.substr(0, kNumberReadLimit);
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  size_t end = text.size();
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

size_t realToText(double value, char* out) {
  char buffer[kNumberTextSize + 8];
  // A whole number below 10^14 in size is written by %.14g as its digits
  // alone (no point, no exponent); -0 goes through the format, which keeps
  // its sign.  Counters shown on the screen are such numbers.
  if (value > -1e14 && value < 1e14 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
    size_t count = static_cast<size_t>(result.ptr - buffer);
    if (count > kNumberTextSize) count = kNumberTextSize;
    for (size_t i = 0; i < count; ++i) out[i] = buffer[i];
    return count;
  }
  int n = std::snprintf(buffer, sizeof buffer, "%.14g", value);
  if (n < 0) n = 0;
  size_t count =
      static_cast<size_t>(n) < kNumberTextSize ? static_cast<size_t>(n) : kNumberTextSize;
  for (size_t i = 0; i < count; ++i) out[i] = buffer[i];
  return count;
}

size_t longToText(int32_t value, char* out) {
  auto result = std::to_chars(out, out + kNumberTextSize, value);
  return static_cast<size_t>(result.ptr - out);
}

double textToReal(std::string_view text) {
  text = readableText(text);
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  // Copy the part that reads as a number, without a plus sign.
  char number[kNumberReadLimit + 1];
  size_t n = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    if (negative) number[n++] = '-';
    ++i;
  }
  bool anyDigit = false;
  bool significant = false;
  long magnitude = 0;  // rough decimal exponent, to tell overflow from underflow
  size_t digits = 0;
  uint64_t whole = 0;
  while (i < text.size() && isDigit(text[i])) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
    if (++digits <= 15) whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    number[n++] = text[i++];
    anyDigit = true;
  }
  // A whole number of up to 15 digits is exactly the double of its value,
  // as the reading below would give it (the counters read back from the
  // screen are such numbers).
  if (anyDigit && digits <= 15 &&
      (i == text.size() || (text[i] != '.' && text[i] != 'e' && text[i] != 'E'))) {
    const double value = static_cast<double>(whole);
    return negative ? -value : value;
  }
  if (i < text.size() && text[i] == '.') {
    number[n++] = text[i++];
    while (i < text.size() && isDigit(text[i])) {
      if (!significant) {
        if (text[i] == '0')
          --magnitude;
        else
          significant = true;
      }
      number[n++] = text[i++];
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    if (j < text.size() && isDigit(text[j])) {
      long exponent = 0;
      number[n++] = 'e';
      if (expNegative) number[n++] = '-';
      while (j < text.size() && isDigit(text[j])) {
        exponent = exponent * 10 + (text[j] - '0');
        number[n++] = text[j++];
      }
      magnitude += expNegative ? -exponent : exponent;
    }
  }
  double value = 0.0;
  auto result = std::from_chars(number, number + n, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  return value;
}

int32_t textToLong(std::string_view text) {
  text = readableText(text);
  size_t point = text.find('.');
  if (point != std::string_view::npos) text = text.substr(0, point);
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  while (i < text.size() && isDigit(text[i]))
    value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace hv::runtime
