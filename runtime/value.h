// Typed values: the operands of every assignment, comparison and addition.
//
// A Value describes one operand for one statement: its ValueKind (the
// fixed codes below, which index the ConversionMatrix), where its data
// lives, and the few facts the conversions need (length, decimal digits,
// picture, screen position).  It is built on the machine stack, owns only
// its inline storage (257 bytes) and is discarded after the statement.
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

#include "runtime/picture.h"
#include "runtime/screen_field.h"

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

struct Value {
  static constexpr size_t kInlineSize = 257;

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
  uint8_t storage[kInlineSize] = {};

  uint8_t* bytes() { return address ? address : storage; }
  const uint8_t* bytes() const { return address ? address : storage; }
  ScreenFieldPlace place() const { return {row, column, length, attribute}; }
};

// Inline operands.
Value decimalInline(int digits, int places, const uint8_t* packed);
Value realInline(double v);
Value longInline(int32_t v);
Value shortInline(int16_t v);
Value byteInline(uint8_t v);
Value stringInline(std::string_view text);  // cut to 255

// Stack tops.
Value realTop();
Value longTop();
Value stringTop();

// Variables and fields at an address (little-endian numbers).
Value decimalAt(uint8_t* p, int digits, int places, Origin origin = Origin::Variable);
Value realAt(uint8_t* p, Origin origin = Origin::Variable);
Value longAt(uint8_t* p, Origin origin = Origin::Variable);
Value shortAt(uint8_t* p, Origin origin = Origin::Variable);
Value byteAt(uint8_t* p, Origin origin = Origin::Variable);
Value textAt(uint8_t* p, uint16_t length, Origin origin = Origin::Variable);
// A STRING with a picture: a PictureRef, or a StringRef for a plain-text
// picture; its length is the picture's display length.
Value pictureAt(uint8_t* p, const Picture& picture, Origin origin = Origin::Variable);

// Fields of a record buffer (FileDeclaration::buffer).  A range outside the
// buffer gives an operand that names nothing.
Value textField(std::vector<uint8_t>& buffer, size_t offset, size_t length);
Value longField(std::vector<uint8_t>& buffer, size_t offset);
Value realField(std::vector<uint8_t>& buffer, size_t offset);
Value shortField(std::vector<uint8_t>& buffer, size_t offset);
Value byteField(std::vector<uint8_t>& buffer, size_t offset);
Value decimalField(std::vector<uint8_t>& buffer, size_t offset, int digits, int places);

// Memory variables held in C++ objects.  A text variable's declared length
// is the string's size, which assignments never change.
Value textVariable(std::string& text);
Value longVariable(int32_t& v);
Value shortVariable(int16_t& v);
Value byteVariable(uint8_t& v);
Value realVariable(double& v);

// Literals: read-only operands of the by-reference kinds.  A text
// literal refers to the characters, which must outlive the statement.
Value textLiteral(std::string_view text);
Value longLiteral(int32_t v);
Value shortLiteral(int16_t v);
Value byteLiteral(uint8_t v);
Value realLiteral(double v);

// A field of a stored screen.  Without a picture, or with a plain-text
// picture, it is a ScreenString of place.length (or the picture's display
// length); with another picture a ScreenPicture of the picture's display
// length.
Value screenField(ScreenFieldRef ref, ScreenFieldPlace place, const Picture* picture = nullptr);

// The operand checks; each stops the program when the operand may not be
// used that way.
void checkReadable(const Value& v);
void checkWritable(const Value& v);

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

}  // namespace hv::runtime
