/*
 * Performs the arithmetic of typed operands and finds the elements of arrays. Both directions of
 * counter arithmetic meet in one routine, which checks the operands, computes in a kind chosen by
 * the target and stores through the conversions. Long stack operations work directly on the shared
 * stack. Subscripting leaves an element reference on another shared stack, from which a later pop
 * takes it, so the two calls belong in pairs.
 */
#include "runtime/values/arithmetic.h"

#include <cmath>

#include "runtime/base/error.h"
#include "runtime/values/conversion.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value_storage.h"
#include "runtime/values/values_state.h"

namespace hv::runtime {
namespace {

// "FLOATING POINT EXCEPTION ERROR"
constexpr int kFloatingPointException = 26;

[[noreturn]] void stop(int code) {
  setCurrentError(code);
  fatalError("SUBSCRIPT", code);
}

enum class Working { Long, Short, Real };

// Relies on the numeric order of ValueKind: codes 5 to 7 are longs, 8 to 11 shorts and bytes.
// Renumbering the kinds would change the arithmetic.
Working workingKindOf(ValueKind target) {
  int code = kindCode(target);
  if (code >= kindCode(ValueKind::LongInline) && code <= kindCode(ValueKind::LongRef))
    return Working::Long;
  if (code >= kindCode(ValueKind::ShortInline) && code <= kindCode(ValueKind::ByteRef))
    return Working::Short;
  return Working::Real;
}

// The target is read before the source, which matters when both are stack tops: with 10 below 3 on
// the long stack, subtracting gives 3 - 10 = -7.
void combine(const Value& source, Value& target, int sign) {
  checkReadable(source);
  checkWritable(target);
  // A LONG kept at its address with an integer kept in place: the sum is
  // stored as the LONG column's routine stores it.
  if (target.kind == ValueKind::LongRef && isStoredInteger(source.kind)) {
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined:
    // 2147483647 + 1 becomes -2147483648.
    uint32_t t = static_cast<uint32_t>(storedLong(target));
    uint32_t s = static_cast<uint32_t>(storedInteger(source));
    storeLongAt(target, static_cast<int32_t>(sign > 0 ? t + s : t - s));
    return;
  }
  const ConversionMatrix& matrix = conversionMatrix();
  switch (workingKindOf(target.kind)) {
    case Working::Long: {
      uint32_t t = static_cast<uint32_t>(convertToLong(target));
      uint32_t s = static_cast<uint32_t>(convertToLong(source));
      uint32_t r = sign > 0 ? t + s : t - s;
      matrix.convert(longInline(static_cast<int32_t>(r)), target);
      break;
    }
    case Working::Short: {
      uint16_t t = static_cast<uint16_t>(convertToShort(target));
      uint16_t s = static_cast<uint16_t>(convertToShort(source));
      // The operands are promoted to int, so the cast cuts the result back to 16 bits: 32767 + 1
      // is stored as -32768.
      uint16_t r = static_cast<uint16_t>(sign > 0 ? t + s : t - s);
      matrix.convert(shortInline(static_cast<int16_t>(r)), target);
      break;
    }
    // Negating in 64 bits keeps -2147483648 representable. When the digit picture routine
    // declines, the sum goes through reals.
    case Working::Real: {
      // A whole number added to a counter shown in a picture of digits.
      if (isStoredInteger(source.kind) &&
          addToDigitPicture(
              target, sign > 0 ? int64_t{storedInteger(source)} : -int64_t{storedInteger(source)}))
        return;
      double t = convertToReal(target);
      double s = convertToReal(source);
      matrix.convert(realInline(realResult(sign > 0 ? t + s : t - s)), target);
      break;
    }
  }
}

}  // namespace

// Infinities and NaN both count as failures.
double realResult(double value) {
  if (std::isfinite(value)) return value;
  if (valuesState().floatingPointStops) {
    setCurrentError(kFloatingPointException);
    fatalError("FLOATING POINT", kFloatingPointException);
  }
  return 0.0;
}

void setFloatingPointStops(bool stops) { valuesState().floatingPointStops = stops; }

void add(const Value& source, Value& target) { combine(source, target, 1); }
void add(const Value& source, Value&& target) { combine(source, target, 1); }
void subtract(const Value& source, Value& target) { combine(source, target, -1); }
void subtract(const Value& source, Value&& target) { combine(source, target, -1); }
void increment(Value& target) { combine(shortInline(1), target, 1); }
void increment(Value&& target) { combine(shortInline(1), target, 1); }

void addLongTops() {
  uint32_t b = static_cast<uint32_t>(longStack().pop());
  uint32_t a = static_cast<uint32_t>(longStack().pop());
  longStack().push(static_cast<int32_t>(a + b));
}

void incrementLongTop() {
  int32_t& top = longStack().top();
  top = static_cast<int32_t>(static_cast<uint32_t>(top) + 1u);
}

void decrementLongTop() {
  int32_t& top = longStack().top();
  top = static_cast<int32_t>(static_cast<uint32_t>(top) - 1u);
}

// The array points into the string's own characters, so the string must outlive it and must not
// reallocate meanwhile.
ArrayDeclaration characterArray(std::string& text) {
  ArrayDeclaration array;
  array.element = byteAt(reinterpret_cast<uint8_t*>(text.data()));
  array.dimensions.push_back({static_cast<uint16_t>(text.size()), 1});
  return array;
}

// With strides 8 and 2, subscripts (2, 3) give 2 * 2 + 1 * 8 = 12 bytes from the base.
void subscript(const ArrayDeclaration& array, const Value* subscripts, size_t count) {
  if (count != array.dimensions.size()) stop(kInternalSubscriptCount);
  size_t offset = 0;
  for (size_t i = count; i-- > 0;) {
    checkReadable(subscripts[i]);
    int32_t v = convertToLong(subscripts[i]);
    const ArrayDimension& d = array.dimensions[i];
    // Checking first keeps v - 1 from going negative before the unsigned cast.
    if (v < 1 || v > static_cast<int32_t>(d.size)) stop(kSubscriptOutOfRange);
    offset += static_cast<size_t>(v - 1) * d.stride;
  }
  // Only the copy is moved to the element; the declaration keeps its base address.
  ValueDescriptor element = array.element;
  element.address = array.element.address + offset;
  referenceStack().push(element);
}

Value popReference() { return Value(referenceStack().pop()); }

}  // namespace hv::runtime
