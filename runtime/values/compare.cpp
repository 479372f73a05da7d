/*
 * Compares two runtime values, or tests one, and leaves the outcome as -1, 0 or 1 in the shared
 * values state. A comparison maps each operand's kind to a class, and the pair of classes picks a
 * routine that reads both operands in a common form and orders them. The condition pushes read the
 * stored outcome afterwards, so they must run before another comparison or test replaces it.
 * Reading a stack operand consumes it, so the routines that can meet one read left before right.
 */
#include "runtime/values/compare.h"

#include "runtime/national/collating.h"
#include "runtime/values/conversion.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value_storage.h"
#include "runtime/values/values_state.h"

namespace hv::runtime {
namespace {

// Uses only <, so a NaN on either side makes both tests false and gives 0, the same as equal.
template <typename T>
ComparisonResult order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

double asReal(const Value& v) { return convertToReal(v); }
int32_t asLong(const Value& v) { return convertToLong(v); }
int16_t asShort(const Value& v) { return convertToShort(v); }

// A text as StringInline (at most 255 characters) kept in `holder`.
std::string_view asInlineText(const Value& v, Value& holder) {
  // The matrix picks its routine by the target's kind, so the holder must already be a
  // StringInline. The returned view points into the holder, which must outlive it.
  holder = stringInline("");
  conversionMatrix().convert(v, holder);
  return std::string_view(reinterpret_cast<const char*>(holder.storage), holder.length);
}

// The kind classes of the comparison table.
enum Class { kReal, kLong, kSmall, kInlineText, kStoredText, kClassCount };

// Indexed by kindCode, so the entries must stay in the order of the ValueKind codes.
constexpr Class kClassOf[kValueKindCount] = {
    kReal,       kReal,       kReal,       kReal,       kReal,       kLong,
    kLong,       kLong,       kSmall,      kSmall,      kSmall,      kSmall,
    kInlineText, kInlineText, kInlineText, kStoredText, kInlineText, kStoredText,
};

using CompareRoutine = ComparisonResult (*)(const Value& left, const Value& right);

ComparisonResult reals(const Value& l, const Value& r) {
  // The left operand is read in its own statement because C++ does not fix the order in which call
  // arguments are evaluated. With both operands on the real stack, the left one is popped first
  // and so is the top entry.
  double a = asReal(l);
  return order(a, asReal(r));
}
ComparisonResult longs(const Value& l, const Value& r) {
  int32_t a = asLong(l);
  return order(a, asLong(r));
}
ComparisonResult longWithReal(const Value& l, const Value& r) {
  // A 32-bit integer fits a double exactly, so widening loses nothing: 5 against 5.5 gives -1.
  double a = asLong(l);
  return order(a, asReal(r));
}
ComparisonResult shortWithLong(const Value& l, const Value& r) {
  int32_t a = asShort(l);
  return order(a, asLong(r));
}
ComparisonResult shorts(const Value& l, const Value& r) {
  int16_t a = asShort(l);
  return order(a, asShort(r));
}
ComparisonResult shortWithReal(const Value& l, const Value& r) {
  double a = asShort(l);
  return order(a, asReal(r));
}
ComparisonResult inlineTexts(const Value& l, const Value& r) {
  // Each view needs its own holder, since a shared one would be overwritten by the second
  // conversion before the texts are compared.
  Value lh, rh;
  std::string_view a = asInlineText(l, lh);
  return compareTexts(a, asInlineText(r, rh));
}
ComparisonResult inlineWithStored(const Value& l, const Value& r) {
  Value lh;
  std::string_view a = asInlineText(l, lh);
  return compareTexts(a, storedText(r));
}
ComparisonResult storedWithInline(const Value& l, const Value& r) {
  Value rh;
  std::string_view a = storedText(l);
  return compareTexts(a, asInlineText(r, rh));
}
ComparisonResult storedTexts(const Value& l, const Value& r) {
  return compareTexts(storedText(l), storedText(r));
}

// Rows: the left operand's class; columns: the right operand's.
constexpr CompareRoutine kTable[kClassCount][kClassCount] = {
    /* real        */ {reals, reals, reals, reals, reals},
    /* long        */ {longWithReal, longs, longs, longWithReal, longWithReal},
    /* short, byte */ {shortWithReal, shortWithLong, shorts, shortWithReal, shortWithReal},
    /* inline text */ {reals, reals, reals, inlineTexts, inlineWithStored},
    /* stored text */ {reals, reals, reals, storedWithInline, storedTexts},
};

// An empty text gives false; a tab or other control character counts as non-blank.
bool hasNonBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ') return true;
  return false;
}

}  // namespace

ComparisonResult comparisonResult() { return valuesState().comparisonResult; }

ComparisonResult compareTexts(std::string_view a, std::string_view b) {
  size_t k = a.size() < b.size() ? a.size() : b.size();
  const CollatingTable& table = collatingTable();
  const bool collate = table.loaded();
  for (size_t i = 0; i < k; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]);
    uint8_t y = static_cast<uint8_t>(b[i]);
    if (collate) {
      // Different bytes with equal weights count as equal, and the scan goes on.
      x = table.weight(x);
      y = table.weight(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  const bool aLonger = a.size() > b.size();
  std::string_view excess = aLonger ? a.substr(k) : b.substr(k);
  // Example: "ab!" against "ab" leaves '!' (33), which gives 1; with the operands swapped the sign
  // flips to -1. A tab (9) in place of '!' gives -1, and 1 when swapped.
  for (char c : excess) {
    if (c == ' ') continue;
    int8_t s = static_cast<int8_t>(c);
    ComparisonResult longer = s > 32 ? 1 : -1;
    return aLonger ? longer : static_cast<ComparisonResult>(-longer);
  }
  return 0;
}

ComparisonResult compare(const Value& left, const Value& right) {
  // Both checks come before either operand is read, hence before a stack operand is popped.
  checkReadable(left);
  checkReadable(right);
  // Two integers kept in place compare as their 32-bit values, which is
  // what the table's routines for the LONG, SHORT and BYTE classes give.
  if (isStoredInteger(left.kind) && isStoredInteger(right.kind)) {
    valuesState().comparisonResult = order(storedInteger(left), storedInteger(right));
    return valuesState().comparisonResult;
  }
  valuesState().comparisonResult =
      kTable[kClassOf[kindCode(left.kind)]][kClassOf[kindCode(right.kind)]](left, right);
  return valuesState().comparisonResult;
}

ComparisonResult compare(const Value& left, int16_t right) {
  if (isStoredInteger(left.kind)) {
    checkReadable(left);
    valuesState().comparisonResult = order(storedInteger(left), int32_t{right});
    return valuesState().comparisonResult;
  }
  // The other overload makes its own readable check, so none is needed here. The constant falls in
  // the short class, so a text on the left is compared as a number.
  return compare(left, shortInline(right));
}

void pushIfEqual() { conditionStack().pushBool(valuesState().comparisonResult == 0); }
void pushIfLess() { conditionStack().pushBool(valuesState().comparisonResult < 0); }
void pushIfGreater() { conditionStack().pushBool(valuesState().comparisonResult > 0); }
void pushIfNotEqual() { conditionStack().pushBool(valuesState().comparisonResult != 0); }

ComparisonResult test(const Value& value) {
  checkReadable(value);
  switch (kClassOf[kindCode(value.kind)]) {
    case kReal: {
      // Tested as a real, so a fraction counts: 0.4 gives 1 where truncation would give 0. A NaN
      // gives 0.
      double x = asReal(value);
      valuesState().comparisonResult = order(x, 0.0);
      break;
    }
    case kLong:
    case kSmall: {
      int32_t x = asLong(value);
      valuesState().comparisonResult = order(x, 0);
      break;
    }
    case kInlineText: {
      Value holder;
      // A text is judged by its characters and not by its numeric value, so "0" gives 1.
      valuesState().comparisonResult = hasNonBlank(asInlineText(value, holder)) ? 1 : 0;
      break;
    }
    default: valuesState().comparisonResult = hasNonBlank(storedText(value)) ? 1 : 0; break;
  }
  // Must follow the assignments above, because it pushes from the stored result.
  pushIfNotEqual();
  return valuesState().comparisonResult;
}

}  // namespace hv::runtime
