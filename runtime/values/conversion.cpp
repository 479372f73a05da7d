#include "runtime/values/conversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/values/conversion_rules.h"
#include "runtime/values/decimal.h"
#include "runtime/values/number_text.h"
#include "runtime/values/picture.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value_storage.h"

namespace hv::runtime {
namespace {

using K = ValueKind;

// ---------------------------------------------------------------------------
// Loading and storing one kind's data.  Stack kinds pop when loaded and
// push when stored; inline kinds use the value's storage; by-reference
// kinds the bytes at the value's address.

template <K Kind>
double loadReal(const Value& v) {
  // The pop changes the stack although v is const, so a caller that needs the number twice must
  // keep it in a local.
  if constexpr (Kind == K::RealTop)
    return realStack().pop();
  else
    return decodeReal(v.bytes());
}
template <K Kind>
void storeReal(Value& v, double x) {
  if constexpr (Kind == K::RealTop) {
    realStack().push(x);
  } else {
    encodeReal(v.bytes(), x);
    // An inline value carries its own byte count; the length of a referenced variable is left
    // alone.
    if constexpr (Kind == K::RealInline) v.length = 8;
  }
}

template <K Kind>
int32_t loadLong(const Value& v) {
  if constexpr (Kind == K::LongTop)
    return longStack().pop();
  else
    return storedLong(v);
}
template <K Kind>
void storeLong(Value& v, int32_t x) {
  if constexpr (Kind == K::LongTop) {
    longStack().push(x);
  } else {
    storeLongAt(v, x);
    if constexpr (Kind == K::LongInline) v.length = 4;
  }
}

template <K Kind>
int16_t loadShort(const Value& v) {
  // Shorts have no stack kind, so Kind makes no difference to the read and nothing is popped.
  return storedShort(v);
}
template <K Kind>
void storeShort(Value& v, int16_t x) {
  encodeI16(v.bytes(), x);
  if constexpr (Kind == K::ShortInline) v.length = 2;
}

template <K Kind>
uint8_t loadByte(const Value& v) {
  return storedByte(v);
}
template <K Kind>
void storeByte(Value& v, uint8_t x) {
  v.bytes()[0] = x;
  if constexpr (Kind == K::ByteInline) v.length = 1;
}

// A text source's characters.  A screen field off the current screen
// reads as blanks of its length.
template <K Kind>
std::string_view loadText(const Value& v, TextBuffer& buffer) {
  if constexpr (Kind == K::StringTop) {
    // The characters are popped into the caller's buffer and the result is a view of it, so the
    // buffer must live as long as the view is used.
    return std::string_view(buffer.chars, stringStack().pop(buffer.chars));
  } else if constexpr (Kind == K::ScreenString || Kind == K::ScreenPicture) {
    size_t n = static_cast<size_t>(screenLength(v));
    if (fieldVisible(v))
      screenFieldAccess()->readShown(v.field, v.place(), buffer.chars);
    else
      std::memset(buffer.chars, ' ', n);
    return std::string_view(buffer.chars, n);
  } else {
    // No copy into the buffer is made here, so the view may refer to the variable's own characters
    // and storeText has to allow for overlap with its target.
    return storedText(v);
  }
}

// Stores a text by the target's rule: cut or blank-padded to a fixed
// length, or taken with its own length (cut to 255) by the inline and
// stack kinds; a screen field is drawn only while it is on the current
// screen.
template <K Kind>
void storeText(Value& v, std::string_view text) {
  if constexpr (Kind == K::StringInline) {
    size_t n = text.size() < kMaxStackText ? text.size() : kMaxStackText;
    // memmove, because the text may be a view of this same storage when a value is assigned to
    // itself.
    std::memmove(v.storage, text.data(), n);
    v.length = static_cast<uint16_t>(n);
  } else if constexpr (Kind == K::StringTop) {
    stringStack().push(text);
  } else if constexpr (Kind == K::ScreenString || Kind == K::ScreenPicture) {
    // The source has already been read by now, so a stack operand is popped even when nothing is
    // drawn.
    if (!fieldVisible(v)) return;
    TextBuffer shown;
    size_t length = static_cast<size_t>(screenLength(v));
    size_t n = text.size() < length ? text.size() : length;
    std::memcpy(shown.chars, text.data(), n);
    std::memset(shown.chars + n, ' ', length - n);
    screenFieldAccess()->draw(v.field, v.place(), std::string_view(shown.chars, length));
  } else {
    static_assert(Kind == K::StringRef || Kind == K::PictureRef);
    // v.length is the variable's fixed length and is not changed. With length 4, "abcdef" is
    // stored as "abcd", and "ab" as "ab" plus two blanks.
    size_t n = text.size() < v.length ? text.size() : v.length;
    std::memmove(v.bytes(), text.data(), n);
    // The blanks go in after the move, because filling first could destroy source characters that
    // overlap the target.
    std::memset(v.bytes() + n, ' ', v.length - n);
  }
}

// ---------------------------------------------------------------------------
// Source families.  Each reads its kinds as the form a target asks for;
// every member reads the source exactly once.

enum class SourceClass { Decimal, Number, Text, Picture };

// Each form is derived from a double, so digits beyond its precision are lost; DecimalTarget
// avoids this when both decimals have the same shape.
template <K Kind>
struct DecimalSource {
  static constexpr SourceClass kClass = SourceClass::Decimal;
  static double real(const Value& s) {
    return decimalToReal(s.bytes(), s.integerDigits, s.decimalPlaces);
  }
  static int32_t asLong(const Value& s) { return ruleR32(real(s)); }
  static int16_t asShort(const Value& s) { return ruleR16(real(s)); }
  // Example: 300.5 is truncated to 300, whose low 8 bits give 44.
  static uint8_t asByte(const Value& s) { return ruleR8(real(s)); }
  static std::string_view text(const Value& s, TextBuffer& b) {
    return std::string_view(b.chars, realToText(real(s), b.chars));
  }
};

template <K Kind>
struct RealSource {
  static constexpr SourceClass kClass = SourceClass::Number;
  static double real(const Value& s) { return loadReal<Kind>(s); }
  static int32_t asLong(const Value& s) { return ruleR32(real(s)); }
  static int16_t asShort(const Value& s) { return ruleR16(real(s)); }
  static uint8_t asByte(const Value& s) { return ruleR8(real(s)); }
  static std::string_view text(const Value& s, TextBuffer& b) {
    return std::string_view(b.chars, realToText(real(s), b.chars));
  }
};

template <K Kind>
struct LongSource {
  static constexpr SourceClass kClass = SourceClass::Number;
  static double real(const Value& s) { return loadLong<Kind>(s); }
  static int32_t asLong(const Value& s) { return loadLong<Kind>(s); }
  // Example: 70000 is 0x11170; its low 15 bits are 0x1170 and its sign is clear, so the short is
  // 4464. The byte form below keeps 0x70, which is 112.
  static int16_t asShort(const Value& s) { return ruleN16(loadLong<Kind>(s)); }
  static uint8_t asByte(const Value& s) { return static_cast<uint8_t>(loadLong<Kind>(s)); }
  static std::string_view text(const Value& s, TextBuffer& b) {
    return std::string_view(b.chars, longToText(loadLong<Kind>(s), b.chars));
  }
};

template <K Kind>
struct ShortSource {
  static constexpr SourceClass kClass = SourceClass::Number;
  static double real(const Value& s) { return loadShort<Kind>(s); }
  static int32_t asLong(const Value& s) { return loadShort<Kind>(s); }
  static int16_t asShort(const Value& s) { return loadShort<Kind>(s); }
  // Keeps the low 8 bits, so -2 becomes 254.
  static uint8_t asByte(const Value& s) { return static_cast<uint8_t>(loadShort<Kind>(s)); }
  static std::string_view text(const Value& s, TextBuffer& b) {
    return std::string_view(b.chars, longToText(loadShort<Kind>(s), b.chars));
  }
};

// Bytes are unsigned, so widening never produces a negative number: 200 stays 200 as a short, long
// or real.
template <K Kind>
struct ByteSource {
  static constexpr SourceClass kClass = SourceClass::Number;
  static double real(const Value& s) { return loadByte<Kind>(s); }
  static int32_t asLong(const Value& s) { return loadByte<Kind>(s); }
  static int16_t asShort(const Value& s) { return loadByte<Kind>(s); }
  static uint8_t asByte(const Value& s) { return loadByte<Kind>(s); }
  static std::string_view text(const Value& s, TextBuffer& b) {
    return std::string_view(b.chars, longToText(loadByte<Kind>(s), b.chars));
  }
};

// Texts read as numbers through the text reading rules.
template <K Kind>
struct TextSource {
  static constexpr SourceClass kClass = SourceClass::Text;
  static std::string_view text(const Value& s, TextBuffer& b) { return loadText<Kind>(s, b); }
  static double real(const Value& s) {
    // text may return a view into this buffer, so it has to stay in scope until the number has
    // been worked out.
    TextBuffer b;
    return textToReal(text(s, b));
  }
  static int32_t asLong(const Value& s) {
    TextBuffer b;
    return textToLong(text(s, b));
  }
  // Narrows by way of the long, so rule N16 applies and not R16: a text read as 40000 gives 7232,
  // and one read as -40000 gives -7232.
  static int16_t asShort(const Value& s) { return ruleN16(asLong(s)); }
  static uint8_t asByte(const Value& s) { return static_cast<uint8_t>(asLong(s)); }
};

// Pictures are read as numbers from their stripped characters, as texts
// from their formatted characters.
template <K Kind>
struct PictureSource {
  static constexpr SourceClass kClass = SourceClass::Picture;
  static std::string_view text(const Value& s, TextBuffer& b) { return loadText<Kind>(s, b); }
  static std::string_view stripped(const Value& s, TextBuffer& b) {
    // Two buffers are needed: the formatted characters may lie in shown, which ends with this
    // function, while the result must lie in the caller's b.
    TextBuffer shown;
    std::string_view formatted = loadText<Kind>(s, shown);
    if (s.picture == nullptr) {  // a picture value made without its picture: plain text
      std::memcpy(b.chars, formatted.data(), formatted.size());
      return std::string_view(b.chars, formatted.size());
    }
    return std::string_view(b.chars, stripPicture(formatted, *s.picture, b.chars));
  }
  static double real(const Value& s) {
    TextBuffer b;
    return textToReal(stripped(s, b));
  }
  static int32_t asLong(const Value& s) {
    TextBuffer b;
    return textToLong(stripped(s, b));
  }
  static int16_t asShort(const Value& s) { return ruleN16(asLong(s)); }
  static uint8_t asByte(const Value& s) { return static_cast<uint8_t>(asLong(s)); }
};

// ---------------------------------------------------------------------------
// Target families.

template <K Kind>
struct DecimalTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    if constexpr (Source::kClass == SourceClass::Decimal) {
      // The packed layout depends on both counts, so the bytes can be copied only when both match.
      // The copy skips the trip through a double and keeps every digit.
      if (s.integerDigits == t.integerDigits && s.decimalPlaces == t.decimalPlaces) {
        std::memmove(t.bytes(), s.bytes(), decimalSize(t.integerDigits, t.decimalPlaces));
        finish(t);
        return;
      }
    }
    // The target's digits and places must be set before the conversion, as they fix the packed
    // form. Example: 123.456 into 5 digits and 2 places is printed as +00123.46 and packed as
    // 00123 and 46.
    realToDecimal(Source::real(s), t.integerDigits, t.decimalPlaces, t.bytes());
    finish(t);
  }
  static void finish(Value& t) {
    // Only the inline kind takes its length from the shape; a DecimalRef keeps the length it has.
    if constexpr (Kind == K::DecimalInline)
      t.length = static_cast<uint16_t>(decimalSize(t.integerDigits, t.decimalPlaces));
  }
};

template <K Kind>
struct RealTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    storeReal<Kind>(t, Source::real(s));
  }
};

template <K Kind>
struct LongTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    // The argument is evaluated before storeLong runs, so a RealTop source is popped before a
    // LongTop result is pushed.
    storeLong<Kind>(t, Source::asLong(s));
  }
};

template <K Kind>
struct ShortTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    storeShort<Kind>(t, Source::asShort(s));
  }
};

template <K Kind>
struct ByteTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    storeByte<Kind>(t, Source::asByte(s));
  }
};

template <K Kind>
struct TextTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    // Declared here because the view from Source::text may point into it until storeText has
    // finished.
    TextBuffer b;
    storeText<Kind>(t, Source::text(s, b));
  }
};

// Numbers are formatted through the target's picture; texts are stored
// as they are; pictures are stripped of their own picture and formatted
// through the target's.
template <K Kind>
struct PictureTarget {
  template <typename Source>
  static void from(const Value& s, Value& t) {
    TextBuffer b;
    if constexpr (Source::kClass == SourceClass::Text) {
      // The picture is not applied to a text, but storeText still cuts or pads it to the target's
      // length.
      storeText<Kind>(t, Source::text(s, b));
    } else {
      std::string_view plain;
      // The source's own picture comes off first; otherwise its formatting characters would reach
      // the target's picture as data.
      if constexpr (Source::kClass == SourceClass::Picture)
        plain = Source::stripped(s, b);
      else
        plain = Source::text(s, b);
      if (t.picture == nullptr) return storeText<Kind>(t, plain);
      TextBuffer formatted;
      formatPicture(plain, *t.picture, formatted.chars);
      // The length of the formatted text is taken from the picture; storeText then fits it to the
      // target's own length.
      storeText<Kind>(t, std::string_view(formatted.chars, t.picture->displayLength));
    }
  }
};

// ---------------------------------------------------------------------------
// The families of each kind, and the matrix made from them.

constexpr bool within(K kind, K first, K last) {
  // Relies on the codes of one family being contiguous, from its first kind to its last.
  return kindCode(kind) >= kindCode(first) && kindCode(kind) <= kindCode(last);
}

// The ranges are tried in turn, and a kind outside them all falls to PictureSource, so a kind
// added elsewhere needs a range of its own here.
template <K Kind>
using SourceFamily = std::conditional_t<
    within(Kind, K::DecimalInline, K::DecimalRef), DecimalSource<Kind>,
    std::conditional_t<
        within(Kind, K::RealInline, K::RealRef), RealSource<Kind>,
        std::conditional_t<
            within(Kind, K::LongInline, K::LongRef), LongSource<Kind>,
            std::conditional_t<
                within(Kind, K::ShortInline, K::ShortRef), ShortSource<Kind>,
                std::conditional_t<within(Kind, K::ByteInline, K::ByteRef), ByteSource<Kind>,
                                   std::conditional_t<within(Kind, K::StringInline, K::StringRef),
                                                      TextSource<Kind>, PictureSource<Kind>>>>>>>;

// Uses the same ranges as SourceFamily. The two must change together, or a kind would be read as
// one family and stored as another.
template <K Kind>
using TargetFamily = std::conditional_t<
    within(Kind, K::DecimalInline, K::DecimalRef), DecimalTarget<Kind>,
    std::conditional_t<
        within(Kind, K::RealInline, K::RealRef), RealTarget<Kind>,
        std::conditional_t<
            within(Kind, K::LongInline, K::LongRef), LongTarget<Kind>,
            std::conditional_t<
                within(Kind, K::ShortInline, K::ShortRef), ShortTarget<Kind>,
                std::conditional_t<within(Kind, K::ByteInline, K::ByteRef), ByteTarget<Kind>,
                                   std::conditional_t<within(Kind, K::StringInline, K::StringRef),
                                                      TextTarget<Kind>, PictureTarget<Kind>>>>>>>;

constexpr bool isStackKind(K kind) {
  return kind == K::RealTop || kind == K::LongTop || kind == K::StringTop;
}

template <int S, int T>
void cell(const Value& source, Value& target) {
  constexpr K from = static_cast<K>(S);
  constexpr K to = static_cast<K>(T);
  // Equal kinds that are not stack kinds still go through the families, because the two values may
  // differ in length or in decimal shape.
  if constexpr (S == T && isStackKind(from)) {
    // The value stays on its stack.
    (void)source;
    (void)target;
  } else {
    TargetFamily<to>::template from<SourceFamily<from>>(source, target);
  }
}

template <size_t... I>
constexpr ConversionMatrix makeMatrix(std::index_sequence<I...>) {
  // I / 18 is the source and I % 18 the target, the order in which the matrix's constructor reads
  // the cells: cell 41 converts kind 2 to kind 5, since 2 * 18 + 5 = 41.
  const ConversionMatrix::Cells cells = {
      &cell<static_cast<int>(I / kValueKindCount), static_cast<int>(I % kValueKindCount)>...};
  return ConversionMatrix(cells);
}

// The reading half of the routines of the LongInline, ShortInline and
// RealInline columns, one per source kind: what those routines store is
// exactly what these give, without a target value to store it in.
using LongReader = int32_t (*)(const Value&);
using ShortReader = int16_t (*)(const Value&);
using RealReader = double (*)(const Value&);

template <size_t... I>
constexpr std::array<LongReader, sizeof...(I)> makeLongReaders(std::index_sequence<I...>) {
  // The pack expands in code order, so entry i reads kind i and the array can be indexed by
  // kindCode. A family whose asLong had another signature would fail to compile here.
  return {&SourceFamily<static_cast<K>(I)>::asLong...};
}
template <size_t... I>
constexpr std::array<ShortReader, sizeof...(I)> makeShortReaders(std::index_sequence<I...>) {
  return {&SourceFamily<static_cast<K>(I)>::asShort...};
}
template <size_t... I>
constexpr std::array<RealReader, sizeof...(I)> makeRealReaders(std::index_sequence<I...>) {
  return {&SourceFamily<static_cast<K>(I)>::real...};
}

constexpr auto kLongReaders = makeLongReaders(std::make_index_sequence<kValueKindCount>());
constexpr auto kShortReaders = makeShortReaders(std::make_index_sequence<kValueKindCount>());
constexpr auto kRealReaders = makeRealReaders(std::make_index_sequence<kValueKindCount>());

}  // namespace

// constinit makes the compiler reject this definition if it cannot be initialized at compile time,
// so constructors of static objects can rely on the matrix whatever order they run in.
constinit const ConversionMatrix kConversionMatrix =
    makeMatrix(std::make_index_sequence<kValueKindCount * kValueKindCount>());

// Pops the entry when the source is a stack kind, so call it once per operand and keep the result.
int32_t convertToLong(const Value& source) { return kLongReaders[kindCode(source.kind)](source); }

// Not the same as narrowing the result of convertToLong: the real -65536.0 gives 0 here by rule
// R16, while reading it as a long and applying N16 would give -32768.
int16_t convertToShort(const Value& source) { return kShortReaders[kindCode(source.kind)](source); }

double convertToReal(const Value& source) { return kRealReaders[kindCode(source.kind)](source); }

bool isDigitPicture(const Picture& picture) {
  if (!picture.isNumeric() || picture.decimalPlaces != 0 || picture.displayLength == 0)
    return false;
  for (size_t i = 0; i < picture.displayLength; ++i)
    if (picture.positions[i].positionClass != PositionClass::Digit) return false;
  return true;
}

bool digitPictureNumber(const Picture& picture, std::string_view shown, int64_t* number) {
  // Stripping keeps the digits of the picture's digit positions; a whole
  // number of up to 15 digits reads as exactly its value (more are never a
  // sum written as digits alone).  No digit at all (a counter that shows
  // blank) is left to the general reading.
  const size_t length = std::min<size_t>(shown.size(), picture.displayLength);
  int64_t value = 0;
  int digits = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = shown[i];
    if (c < '0' || c > '9') continue;
    if (++digits > 15) return false;
    value = value * 10 + (c - '0');
  }
  if (digits == 0) return false;
  *number = value;
  return true;
}

bool digitPictureText(const Picture& picture, int64_t sum, char* out) {
  // The real sum is exact; below 10^14 in size it is written as its digits
  // alone, with a minus sign before them when it is negative.
  if (sum <= -100000000000000 || sum >= 100000000000000) return false;
  char plain[24];
  const auto written = std::to_chars(plain, plain + sizeof plain, sum);
  formatPicture(std::string_view(plain, static_cast<size_t>(written.ptr - plain)), picture, out);
  return true;
}

namespace {

// Adds delta to a picture value whose picture has digit positions only (no
// point, sign or currency): its number is the digits it shows, read as the
// picture is stripped.
template <K Kind>
bool addToDigitPictureOf(Value& target, int64_t delta) {
  const Picture& picture = *target.picture;
  TextBuffer shown;
  int64_t value = 0;
  if (!digitPictureNumber(picture, loadText<Kind>(target, shown), &value)) return false;
  TextBuffer formatted;
  if (!digitPictureText(picture, value + delta, formatted.chars)) return false;
  storeText<Kind>(target, std::string_view(formatted.chars, picture.displayLength));
  return true;
}

}  // namespace

bool addToDigitPicture(Value& target, int64_t delta) {
  if (target.picture == nullptr || !isDigitPicture(*target.picture)) return false;
  switch (target.kind) {
    case K::ScreenPicture: return addToDigitPictureOf<K::ScreenPicture>(target, delta);
    case K::PictureRef: return addToDigitPictureOf<K::PictureRef>(target, delta);
    default: return false;
  }
}

}  // namespace hv::runtime
