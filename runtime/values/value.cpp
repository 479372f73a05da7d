/*
 * Builds the less often used operands out of line and carries out assignment between any two of
 * them. The builders start from make, which leaves the inline storage unset, and then fill in
 * either that storage or an address plus the facts the conversions need. assign checks both
 * operands and hands them to the conversion matrix; the read functions are assignments into a
 * temporary inline operand whose storage is then decoded.
 */
#include "runtime/values/value.h"

#include <bit>
#include <cstring>

#include "runtime/base/error.h"
#include "runtime/values/conversion.h"
#include "runtime/values/decimal.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value_storage.h"

namespace hv::runtime {
namespace {

// Memory variables held in C++ integers and doubles are used in place,
// so their bytes must already be in the little-endian record order.
static_assert(std::endian::native == std::endian::little);

using value_detail::fits;
using value_detail::make;

// Keeps the kind asked for, but the origin makes the operand checks stop the program before the
// null address matters.
Value nothing(ValueKind kind) { return make(kind, Origin::Nothing, 0, nullptr); }

}  // namespace

Value decimalInline(int digits, int places, const uint8_t* packed) {
  Value v = make(ValueKind::DecimalInline, Origin::Runtime,
                 static_cast<uint16_t>(decimalSize(digits, places)), nullptr);
  v.integerDigits = static_cast<uint8_t>(digits);
  v.decimalPlaces = static_cast<uint8_t>(places);
  // make leaves the storage unset, so without packed digits the bytes must be zeroed here.
  if (packed)
    std::memcpy(v.storage, packed, v.length);
  else
    std::memset(v.storage, 0, v.length);
  return v;
}

Value realInline(double x) {
  Value v = make(ValueKind::RealInline, Origin::Runtime, 8, nullptr);
  encodeReal(v.storage, x);
  return v;
}

Value stringInline(std::string_view text) {
  size_t n = text.size() < kMaxStackText ? text.size() : kMaxStackText;
  Value v = make(ValueKind::StringInline, Origin::Runtime, static_cast<uint16_t>(n), nullptr);
  std::memcpy(v.storage, text.data(), n);
  return v;
}

Value decimalAt(uint8_t* p, int digits, int places, Origin origin) {
  Value v =
      make(ValueKind::DecimalRef, origin, static_cast<uint16_t>(decimalSize(digits, places)), p);
  v.integerDigits = static_cast<uint8_t>(digits);
  v.decimalPlaces = static_cast<uint8_t>(places);
  return v;
}
Value realAt(uint8_t* p, Origin origin) { return make(ValueKind::RealRef, origin, 8, p); }
Value pictureAt(uint8_t* p, const Picture& picture, Origin origin) {
  // A plain-text picture needs no formatting, so the value becomes a StringRef and its picture
  // pointer stays null.
  if (picture.isPlainText()) return textAt(p, picture.displayLength, origin);
  Value v = make(ValueKind::PictureRef, origin, picture.displayLength, p);
  // Only the pointer is kept, so the picture must outlive the value.
  v.picture = &picture;
  return v;
}

Value realField(std::vector<uint8_t>& buffer, size_t offset) {
  // With a 10-byte buffer, offset 2 fits and offset 3 does not, since only 7 bytes remain. The
  // value points into the vector, so resizing the buffer before use would leave it dangling.
  if (!fits(buffer, offset, 8)) return nothing(ValueKind::RealRef);
  return realAt(buffer.data() + offset, Origin::Field);
}
Value shortField(std::vector<uint8_t>& buffer, size_t offset) {
  if (!fits(buffer, offset, 2)) return nothing(ValueKind::ShortRef);
  return shortAt(buffer.data() + offset, Origin::Field);
}
Value decimalField(std::vector<uint8_t>& buffer, size_t offset, int digits, int places) {
  if (!fits(buffer, offset, decimalSize(digits, places))) return nothing(ValueKind::DecimalRef);
  return decimalAt(buffer.data() + offset, digits, places, Origin::Field);
}

Value shortVariable(int16_t& x) { return shortAt(reinterpret_cast<uint8_t*>(&x)); }
Value byteVariable(uint8_t& x) { return byteAt(&x); }
Value realVariable(double& x) { return realAt(reinterpret_cast<uint8_t*>(&x)); }

Value realLiteral(double x) {
  // A by-reference kind with a null address: bytes() then falls back to the value's own storage,
  // so the number travels with the value when it is copied.
  Value v = make(ValueKind::RealRef, Origin::Literal, 8, nullptr);
  encodeReal(v.storage, x);
  return v;
}

Value screenField(ScreenFieldRef ref, ScreenFieldPlace place, const Picture* picture) {
  bool formatted = picture != nullptr && !picture->isPlainText();
  int length = picture ? picture->displayLength : place.length;
  // Keeps the length within 0 to 255: -1 becomes 0 and 300 becomes 255.
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  Value v = make(formatted ? ValueKind::ScreenPicture : ValueKind::ScreenString,
                 Origin::ScreenField, static_cast<uint16_t>(length), nullptr);
  v.declaration = ref.declaration;
  v.field = ref;
  v.row = static_cast<uint8_t>(place.row);
  v.column = static_cast<uint8_t>(place.column);
  v.attribute = place.attribute;
  v.picture = formatted ? picture : nullptr;
  return v;
}

namespace value_detail {

void refuseRead(const Value& v) {
  if (v.origin == Origin::Nothing) fatalError("OPERAND", kInternalNoOperand);
  fatalError("OPERAND", kInternalReadNotAllowed);
}

void refuseWrite(const Value& v) {
  if (v.origin == Origin::Nothing) fatalError("OPERAND", kInternalNoOperand);
  fatalError("OPERAND", kInternalWriteNotAllowed);
}

}  // namespace value_detail

void assign(const Value& source, Value& target) {
  // Both checks come before the conversion, so a refused target stops the program before a stack
  // source is popped.
  checkReadable(source);
  checkWritable(target);
  conversionMatrix().convert(source, target);
}

// A named rvalue reference is an lvalue, so this calls the overload above and not itself.
void assign(const Value& source, Value&& target) { assign(source, target); }

int32_t readLong(const Value& source) {
  // The temporary's kind selects the matrix column, here conversion to LONG. Reading a stack top
  // pops it, so a second call would read the next element.
  Value v = longInline(0);
  assign(source, v);
  return decodeI32(v.storage);
}

double readReal(const Value& source) {
  Value v = realInline(0.0);
  assign(source, v);
  return decodeReal(v.storage);
}

std::string readText(const Value& source) {
  Value v = stringInline("");
  assign(source, v);
  // The length is taken after the conversion, because the routine sets it together with the
  // characters.
  return std::string(reinterpret_cast<const char*>(v.storage), v.length);
}

}  // namespace hv::runtime
