// Typed values: the operands of every assignment, comparison and addition.
//
// A Value describes one operand for one statement: its ValueKind (the
// fixed codes below, which index the ConversionMatrix), where its data
// lives, and the few facts the conversions need (length, decimal digits,
// picture, screen position).  It is built on the machine stack, owns only
// its inline storage (257 bytes) and is discarded after the statement.
// Building one costs a few words: the inline storage is not cleared, since
// every inline kind writes the bytes it holds before anything reads them.
// Multi-byte numbers are little-endian, as they are stored in records.
//
// Building values (the statement layer):
//   textField(file.buffer, offset, length)   a STRING field of a record
//                                            buffer (StringRef)
//   longField(file.buffer, offset)           a LONG field (LongRef); also
//   realField / shortField / byteField / decimalField(buffer, offset, d, p)
//   textVariable(str)                        a fixed-length STRING variable
//                                            held in a std::string (its
//                                            size is the declared length),
//                                            e.g. a memo text or FROM_VERSION
//   longVariable(n)                          a LONG variable held in an int32_t
//   textLiteral("3.X"), longLiteral(0)...    read-only literals
//   shortInline(1)                           a small integer of a statement
//   longTop() / realTop() / stringTop()      the top of an evaluation stack
//   screenField(ref, place, picture)         a field of a stored screen
//                                            (ScreenString, or ScreenPicture
//                                            for a non-text picture)
//
// Typical statements:
//   assign(textField(cmo.buffer, 4, 15), textField(cmt.buffer, 30, 20));
//   assign(longField(cmo.buffer, 0), longField(cmt.buffer, 0));
//   assignUpper(textField(...), textField(...));          // value_text.h
//   assign(textLiteral(""), recCount);                     // blanks a field
//   longStack().push(n); assign(longTop(), recTotal);      // counter display
//   increment(recCount);                                   // arithmetic.h
//   compare(longVariable(lastId), longField(cmt.buffer, 0)); // compare.h
//
// Every operand is checked before use: only variables, record fields,
// literals, screen fields and the runtime's own inline and stack operands
// may be read, and all of these but literals may be written.  Reading
// anything else stops the program with internal error 1000, writing it
// with 1001; an operand that names nothing (Origin::Nothing, or a field
// outside its record buffer) with 1011.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/values/picture.h"
#include "runtime/values/screen_field.h"
#include "util/coding.h"

namespace hv::runtime {

enum class ValueKind : uint8_t {
  DecimalInline = 0,
  DecimalRef = 1,
  RealInline = 2,
  RealTop = 3,
  RealRef = 4,
  LongInline = 5,
  LongTop = 6,
  LongRef = 7,
  ShortInline = 8,
  ShortRef = 9,
  ByteInline = 10,
  ByteRef = 11,
  StringInline = 12,
  StringTop = 13,
  ScreenString = 14,
  StringRef = 15,
  ScreenPicture = 16,
  PictureRef = 17,
};

constexpr int kValueKindCount = 18;

constexpr int kindCode(ValueKind kind) { return static_cast<int>(kind); }

// What an operand was made from; decides whether it may be read or written.
enum class Origin : uint8_t {
  Nothing,      // names nothing: internal error 1011 on any use
  Variable,     // a memory variable
  Field,        // a field of a record buffer
  Literal,      // a constant of the program: read only
  ScreenField,  // a field of a stored screen
  Runtime,      // inline and stack operands made by the runtime
  Other,        // anything else (a file, a procedure): neither read nor written
};

// Everything a Value says of its operand but its inline data: all of a
// by-reference value, and what the ReferenceStack keeps of an element.
struct ValueDescriptor {
  ValueKind kind = ValueKind::LongInline;
  Origin origin = Origin::Runtime;
  const void* declaration = nullptr;  // what the operand was made from, if anything
  uint16_t length = 0;                // text: characters; decimal: packed bytes; numbers: width
  const Picture* picture = nullptr;   // ScreenPicture and PictureRef
  ScreenFieldRef field;               // ScreenString and ScreenPicture
  uint8_t row = 1;
  uint8_t column = 1;
  uint8_t attribute = 0x07;
  uint8_t integerDigits = 0;  // decimals
  uint8_t decimalPlaces = 0;
  uint8_t* address = nullptr;  // the data of a by-reference kind; inline data when null
};

struct Value : ValueDescriptor {
  static constexpr size_t kInlineSize = 257;

  Value() = default;
  // A by-reference value from its descriptor.
  explicit Value(const ValueDescriptor& d) : ValueDescriptor(d) {}

  uint8_t storage[kInlineSize];  // written by the inline kinds before use (not cleared)

  uint8_t* bytes() { return address ? address : storage; }
  const uint8_t* bytes() const { return address ? address : storage; }
  ScreenFieldPlace place() const { return {row, column, length, attribute}; }
};

// Inline operands.
Value decimalInline(int digits, int places, const uint8_t* packed);
Value realInline(double v);
Value stringInline(std::string_view text);  // cut to 255

// Stack tops.

// Variables and fields at an address (little-endian numbers).
Value decimalAt(uint8_t* p, int digits, int places, Origin origin = Origin::Variable);
Value realAt(uint8_t* p, Origin origin = Origin::Variable);
// A STRING with a picture: a PictureRef, or a StringRef for a plain-text
// picture; its length is the picture's display length.
Value pictureAt(uint8_t* p, const Picture& picture, Origin origin = Origin::Variable);

// Fields of a record buffer (FileDeclaration::buffer).  A range outside the
// buffer gives an operand that names nothing.
Value realField(std::vector<uint8_t>& buffer, size_t offset);
Value shortField(std::vector<uint8_t>& buffer, size_t offset);
Value decimalField(std::vector<uint8_t>& buffer, size_t offset, int digits, int places);

// Memory variables held in C++ objects.  A text variable's declared length
// is the string's size, which assignments never change.
Value shortVariable(int16_t& v);
Value byteVariable(uint8_t& v);
Value realVariable(double& v);

// Literals: read-only operands of the by-reference kinds.  A text
// literal refers to the characters, which must outlive the statement.
Value realLiteral(double v);

// A field of a stored screen.  Without a picture, or with a plain-text
// picture, it is a ScreenString of place.length (or the picture's display
// length); with another picture a ScreenPicture of the picture's display
// length.
Value screenField(ScreenFieldRef ref, ScreenFieldPlace place, const Picture* picture = nullptr);

// The operand checks; each stops the program when the operand may not be
// used that way.

// assign(source, target): converts the source to the target's kind and
// stores it, by one call of the ConversionMatrix routine at row source
// kind, column target kind.  The source is read (popped, for a stack kind)
// before the target is touched.
void assign(const Value& source, Value& target);
void assign(const Value& source, Value&& target);

// Reads any operand as a number or text; shorthands for assigning it to a
// LongInline, RealInline or StringInline.
int32_t readLong(const Value& source);
double readReal(const Value& source);
std::string readText(const Value& source);

// ---------------------------------------------------------------------------
// The operands that every statement builds, and the operand checks, inline:
// each is a few stores or tests.

namespace value_detail {

inline Value make(ValueKind kind, Origin origin, uint16_t length, uint8_t* address) {
  Value v;
  v.kind = kind;
  v.origin = origin;
  v.length = length;
  v.address = address;
  return v;
}

inline bool fits(const std::vector<uint8_t>& buffer, size_t offset, size_t length) {
  return offset <= buffer.size() && length <= buffer.size() - offset;
}

// The reports of the operand checks.
[[noreturn]] void refuseRead(const Value& v);
[[noreturn]] void refuseWrite(const Value& v);

}  // namespace value_detail

inline Value longInline(int32_t x) {
  Value v = value_detail::make(ValueKind::LongInline, Origin::Runtime, 4, nullptr);
  encodeI32(v.storage, x);
  return v;
}
inline Value shortInline(int16_t x) {
  Value v = value_detail::make(ValueKind::ShortInline, Origin::Runtime, 2, nullptr);
  encodeU16(v.storage, static_cast<uint16_t>(x));
  return v;
}
inline Value byteInline(uint8_t x) {
  Value v = value_detail::make(ValueKind::ByteInline, Origin::Runtime, 1, nullptr);
  v.storage[0] = x;
  return v;
}

inline Value realTop() {
  return value_detail::make(ValueKind::RealTop, Origin::Runtime, 8, nullptr);
}
inline Value longTop() {
  return value_detail::make(ValueKind::LongTop, Origin::Runtime, 4, nullptr);
}
inline Value stringTop() {
  return value_detail::make(ValueKind::StringTop, Origin::Runtime, 0, nullptr);
}

inline Value longAt(uint8_t* p, Origin origin = Origin::Variable) {
  return value_detail::make(ValueKind::LongRef, origin, 4, p);
}
inline Value shortAt(uint8_t* p, Origin origin = Origin::Variable) {
  return value_detail::make(ValueKind::ShortRef, origin, 2, p);
}
inline Value byteAt(uint8_t* p, Origin origin = Origin::Variable) {
  return value_detail::make(ValueKind::ByteRef, origin, 1, p);
}
inline Value textAt(uint8_t* p, uint16_t length, Origin origin = Origin::Variable) {
  return value_detail::make(ValueKind::StringRef, origin, length, p);
}

inline Value textField(std::vector<uint8_t>& buffer, size_t offset, size_t length) {
  if (!value_detail::fits(buffer, offset, length) || length > 0xFFFF)
    return value_detail::make(ValueKind::StringRef, Origin::Nothing, 0, nullptr);
  return textAt(buffer.data() + offset, static_cast<uint16_t>(length), Origin::Field);
}
inline Value longField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!value_detail::fits(buffer, offset, 4))
    return value_detail::make(ValueKind::LongRef, Origin::Nothing, 0, nullptr);
  return longAt(buffer.data() + offset, Origin::Field);
}
inline Value byteField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!value_detail::fits(buffer, offset, 1))
    return value_detail::make(ValueKind::ByteRef, Origin::Nothing, 0, nullptr);
  return byteAt(buffer.data() + offset, Origin::Field);
}

inline Value textVariable(std::string& text) {
  if (text.size() > 0xFFFF)
    return value_detail::make(ValueKind::StringRef, Origin::Nothing, 0, nullptr);
  return textAt(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
}
inline Value longVariable(int32_t& x) { return longAt(reinterpret_cast<uint8_t*>(&x)); }

inline Value textLiteral(std::string_view text) {
  // A literal is never written (checkWritable refuses it), so its
  // characters are only read through this address.
  uint8_t* p = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  return textAt(p, static_cast<uint16_t>(text.size() < 0xFFFF ? text.size() : 0xFFFF),
                Origin::Literal);
}
inline Value longLiteral(int32_t x) {
  Value v = value_detail::make(ValueKind::LongRef, Origin::Literal, 4, nullptr);
  encodeI32(v.storage, x);
  return v;
}
inline Value shortLiteral(int16_t x) {
  Value v = value_detail::make(ValueKind::ShortRef, Origin::Literal, 2, nullptr);
  encodeU16(v.storage, static_cast<uint16_t>(x));
  return v;
}
inline Value byteLiteral(uint8_t x) {
  Value v = value_detail::make(ValueKind::ByteRef, Origin::Literal, 1, nullptr);
  v.storage[0] = x;
  return v;
}

// The operand checks; each stops the program when the operand may not be
// used that way.
inline void checkReadable(const Value& v) {
  if (v.origin == Origin::Nothing || v.origin == Origin::Other) value_detail::refuseRead(v);
}
inline void checkWritable(const Value& v) {
  if (v.origin == Origin::Nothing || v.origin == Origin::Other || v.origin == Origin::Literal)
    value_detail::refuseWrite(v);
}

}  // namespace hv::runtime
