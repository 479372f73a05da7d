/*
 * Builds the operand descriptors and carries out assignments between them. The builders record a
 * kind, an origin, a length and either an address or inline data; a null address makes bytes()
 * fall back on the value's own storage. A builder given a bad range does not stop the program: it
 * returns an operand of origin Nothing, and the error appears when assign checks it. assign hands
 * accepted operands to the conversion matrix, and the read functions are assignments to an inline
 * target that is then decoded.
 */
#include "runtime/value.h"

#include <bit>
#include <cstring>

#include "runtime/conversion.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/stacks.h"
#include "runtime/value_storage.h"

namespace hv::runtime {
namespace {

// Memory variables held in C++ integers and doubles are used in place,
// so their bytes must already be in the little-endian record order.
static_assert(std::endian::native == std::endian::little);

Value make(ValueKind kind, Origin origin, uint16_t length, uint8_t* address) {
  Value v;
  v.kind = kind;
  v.origin = origin;
  v.length = length;
  v.address = address;
  return v;
}

// Keeps the kind the caller asked for, but the operand checks look only at the origin, so any use
// through assign is refused.
Value nothing(ValueKind kind) {
  Value v = make(kind, Origin::Nothing, 0, nullptr);
  return v;
}

// Compares by subtraction because offset + length could wrap round for a huge offset. With a
// 100-byte buffer, offset 98 and length 4, the test is 4 <= 2 and fails; offset 100 with length 0
// passes.
bool fits(const std::vector<uint8_t>& buffer, size_t offset, size_t length) {
  return offset <= buffer.size() && length <= buffer.size() - offset;
}

}  // namespace

// packed must supply decimalSize(digits, places) bytes; when it is null the storage keeps its
// initial zero bytes.
Value decimalInline(int digits, int places, const uint8_t* packed) {
  Value v = make(ValueKind::DecimalInline, Origin::Runtime,
                 static_cast<uint16_t>(decimalSize(digits, places)), nullptr);
  v.integerDigits = static_cast<uint8_t>(digits);
  v.decimalPlaces = static_cast<uint8_t>(places);
  if (packed) std::memcpy(v.storage, packed, v.length);
  return v;
}

Value realInline(double x) {
  Value v = make(ValueKind::RealInline, Origin::Runtime, 8, nullptr);
  encodeReal(v.storage, x);
  return v;
}

Value longInline(int32_t x) {
  Value v = make(ValueKind::LongInline, Origin::Runtime, 4, nullptr);
  encodeI32(v.storage, x);
  return v;
}

Value shortInline(int16_t x) {
  Value v = make(ValueKind::ShortInline, Origin::Runtime, 2, nullptr);
  encodeI16(v.storage, x);
  return v;
}

Value byteInline(uint8_t x) {
  Value v = make(ValueKind::ByteInline, Origin::Runtime, 1, nullptr);
  v.storage[0] = x;
  return v;
}

// The length kept is that of the cut text, so the conversions do not see the characters that were
// dropped.
Value stringInline(std::string_view text) {
  size_t n = text.size() < kMaxStackText ? text.size() : kMaxStackText;
  Value v = make(ValueKind::StringInline, Origin::Runtime, static_cast<uint16_t>(n), nullptr);
  std::memcpy(v.storage, text.data(), n);
  return v;
}

// The stack tops carry neither an address nor inline data: the kind alone tells the conversion to
// go to the stack. The number or text must therefore be pushed before the operand is used, not
// before it is built.
Value realTop() { return make(ValueKind::RealTop, Origin::Runtime, 8, nullptr); }
Value longTop() { return make(ValueKind::LongTop, Origin::Runtime, 4, nullptr); }
Value stringTop() { return make(ValueKind::StringTop, Origin::Runtime, 0, nullptr); }

Value decimalAt(uint8_t* p, int digits, int places, Origin origin) {
  Value v = make(ValueKind::DecimalRef, origin, static_cast<uint16_t>(decimalSize(digits, places)), p);
  v.integerDigits = static_cast<uint8_t>(digits);
  v.decimalPlaces = static_cast<uint8_t>(places);
  return v;
}
Value realAt(uint8_t* p, Origin origin) { return make(ValueKind::RealRef, origin, 8, p); }
Value longAt(uint8_t* p, Origin origin) { return make(ValueKind::LongRef, origin, 4, p); }
Value shortAt(uint8_t* p, Origin origin) { return make(ValueKind::ShortRef, origin, 2, p); }
Value byteAt(uint8_t* p, Origin origin) { return make(ValueKind::ByteRef, origin, 1, p); }
Value textAt(uint8_t* p, uint16_t length, Origin origin) {
  return make(ValueKind::StringRef, origin, length, p);
}
// A plain-text picture is dropped here and the operand becomes an ordinary StringRef. Otherwise
// the value keeps a pointer to the caller's picture, which must outlive it.
Value pictureAt(uint8_t* p, const Picture& picture, Origin origin) {
  if (picture.isPlainText()) return textAt(p, picture.displayLength, origin);
  Value v = make(ValueKind::PictureRef, origin, picture.displayLength, p);
  v.picture = &picture;
  return v;
}

// Lengths above 0xFFFF are refused rather than narrowed: 65537 would otherwise become a field of
// length 1. The operand points into the vector's storage, so the buffer must not be reallocated
// while the operand is in use; the same holds for the other field builders.
Value textField(std::vector<uint8_t>& buffer, size_t offset, size_t length) {
  if (!fits(buffer, offset, length) || length > 0xFFFF) return nothing(ValueKind::StringRef);
  return textAt(buffer.data() + offset, static_cast<uint16_t>(length), Origin::Field);
}
Value longField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!fits(buffer, offset, 4)) return nothing(ValueKind::LongRef);
  return longAt(buffer.data() + offset, Origin::Field);
}
Value realField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!fits(buffer, offset, 8)) return nothing(ValueKind::RealRef);
  return realAt(buffer.data() + offset, Origin::Field);
}
Value shortField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!fits(buffer, offset, 2)) return nothing(ValueKind::ShortRef);
  return shortAt(buffer.data() + offset, Origin::Field);
}
Value byteField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!fits(buffer, offset, 1)) return nothing(ValueKind::ByteRef);
  return byteAt(buffer.data() + offset, Origin::Field);
}
// The range checked is the packed size that decimalSize derives from the digits and places, not
// the number of digits.
Value decimalField(std::vector<uint8_t>& buffer, size_t offset, int digits, int places) {
  if (!fits(buffer, offset, decimalSize(digits, places))) return nothing(ValueKind::DecimalRef);
  return decimalAt(buffer.data() + offset, digits, places, Origin::Field);
}

// The operand aliases the string's characters, so an assignment writes straight into them.
// Resizing the string while the operand lives can leave the address dangling.
Value textVariable(std::string& text) {
  if (text.size() > 0xFFFF) return nothing(ValueKind::StringRef);
  return textAt(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
}
Value longVariable(int32_t& x) { return longAt(reinterpret_cast<uint8_t*>(&x)); }
Value shortVariable(int16_t& x) { return shortAt(reinterpret_cast<uint8_t*>(&x)); }
Value byteVariable(uint8_t& x) { return byteAt(&x); }
Value realVariable(double& x) { return realAt(reinterpret_cast<uint8_t*>(&x)); }

// Unlike textVariable, a text that is too long is cut to 65535 characters instead of naming
// nothing.
Value textLiteral(std::string_view text) {
  // A literal is never written (checkWritable refuses it), so its
  // characters are only read through this address.
  uint8_t* p = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  return textAt(p, static_cast<uint16_t>(text.size() < 0xFFFF ? text.size() : 0xFFFF), Origin::Literal);
}
// A by-reference kind with a null address: bytes() finds the number in the value's own storage. No
// pointer to that storage is kept, so a copied literal reads its own copy; the other numeric
// literals work the same way.
Value longLiteral(int32_t x) {
  Value v = make(ValueKind::LongRef, Origin::Literal, 4, nullptr);
  encodeI32(v.storage, x);
  return v;
}
Value shortLiteral(int16_t x) {
  Value v = make(ValueKind::ShortRef, Origin::Literal, 2, nullptr);
  encodeI16(v.storage, x);
  return v;
}
Value byteLiteral(uint8_t x) {
  Value v = make(ValueKind::ByteRef, Origin::Literal, 1, nullptr);
  v.storage[0] = x;
  return v;
}
Value realLiteral(double x) {
  Value v = make(ValueKind::RealRef, Origin::Literal, 8, nullptr);
  encodeReal(v.storage, x);
  return v;
}

Value screenField(ScreenFieldRef ref, ScreenFieldPlace place, const Picture* picture) {
  bool formatted = picture != nullptr && !picture->isPlainText();
  int length = picture ? picture->displayLength : place.length;
  // The length is held between 0 and 255 whichever source it came from: -3 becomes 0 and 300
  // becomes 255.
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  Value v = make(formatted ? ValueKind::ScreenPicture : ValueKind::ScreenString, Origin::ScreenField,
                 static_cast<uint16_t>(length), nullptr);
  v.declaration = ref.declaration;
  v.field = ref;
  v.row = static_cast<uint8_t>(place.row);
  v.column = static_cast<uint8_t>(place.column);
  v.attribute = place.attribute;
  v.picture = formatted ? picture : nullptr;
  return v;
}

// The cases have no break because fatalError does not return; if it did, Nothing would run on into
// the next case.
void checkReadable(const Value& v) {
  switch (v.origin) {
    case Origin::Nothing:
      fatalError("OPERAND", kInternalNoOperand);
    case Origin::Other:
      fatalError("OPERAND", kInternalReadNotAllowed);
    default:
      return;
  }
}

// Literals are refused here though checkReadable accepts them. textLiteral casts away const, so
// this check is what keeps assign from writing into constant characters.
void checkWritable(const Value& v) {
  switch (v.origin) {
    case Origin::Nothing:
      fatalError("OPERAND", kInternalNoOperand);
    case Origin::Other:
    case Origin::Literal:
      fatalError("OPERAND", kInternalWriteNotAllowed);
    default:
      return;
  }
}

// The source is checked first, so when both operands are bad the source's error is the one
// reported. Both checks come before the conversion, so a refused assignment changes neither
// operand.
void assign(const Value& source, Value& target) {
  checkReadable(source);
  checkWritable(target);
  conversionMatrix().convert(source, target);
}

// Lets a temporary such as longField(...) be the target; the data is written through its address
// and outlives the descriptor. Inside, target is a named lvalue, so the call picks the other
// overload and does not recurse.
void assign(const Value& source, Value&& target) { assign(source, target); }

// Reading a stack operand this way pops it, so a second call would take the next entry.
int32_t readLong(const Value& source) {
  Value v = longInline(0);
  assign(source, v);
  return decodeI32(v.storage);
}

double readReal(const Value& source) {
  Value v = realInline(0.0);
  assign(source, v);
  return decodeReal(v.storage);
}

// The length starts at 0 and is read back afterwards, so the conversion has to set it together
// with the characters.
std::string readText(const Value& source) {
  Value v = stringInline("");
  assign(source, v);
  return std::string(reinterpret_cast<const char*>(v.storage), v.length);
}

}  // namespace hv::runtime
