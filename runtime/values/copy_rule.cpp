#include "runtime/values/copy_rule.h"

#include "runtime/national/letters.h"
#include "runtime/values/decimal.h"

namespace hv::runtime {
namespace {

bool readable(const Value& v) { return v.origin != Origin::Nothing && v.origin != Origin::Other; }
bool writable(const Value& v) { return readable(v) && v.origin != Origin::Literal; }

// The width in bytes of a number kept at an address, copied unchanged by
// the routine of its own kind's column; 0 for every other kind.
uint16_t numberWidth(ValueKind kind) {
  switch (kind) {
    case ValueKind::LongRef: return 4;
    case ValueKind::ShortRef: return 2;
    case ValueKind::ByteRef: return 1;
    default: return 0;
  }
}

bool overlap(const Value& a, const Value& b) {
  const uint8_t* a0 = a.address;
  const uint8_t* b0 = b.address;
  return a0 < b0 + b.length && b0 < a0 + a.length;
}

CopyRule bytes(CopyWay way, uint16_t copied, uint16_t padded) {
  CopyRule rule;
  rule.way = way;
  rule.copied = copied;
  rule.padded = padded;
  return rule;
}

}  // namespace

CopyRule copyRule(const Value& source, const Value& target, bool upper) {
  if (!readable(source) || !writable(target)) return {};
  // Inline and stack kinds have no place of their own to copy from or to.
  if (source.address == nullptr || target.address == nullptr) return {};
  const bool texts = source.kind == ValueKind::StringRef && target.kind == ValueKind::StringRef;
  if (upper) {
    // assignUpper upper-cases the source's characters into a text of its
    // length, which is then stored by the target's rule.
    if (!texts || overlap(source, target)) return {};
    const uint16_t n = source.length < target.length ? source.length : target.length;
    return bytes(CopyWay::kUpperBytes, n, static_cast<uint16_t>(target.length - n));
  }
  if (texts) {
    const uint16_t n = source.length < target.length ? source.length : target.length;
    return bytes(CopyWay::kBytes, n, static_cast<uint16_t>(target.length - n));
  }
  if (source.kind == target.kind) {
    if (const uint16_t width = numberWidth(source.kind)) return bytes(CopyWay::kBytes, width, 0);
    if (source.kind == ValueKind::DecimalRef && source.integerDigits == target.integerDigits &&
        source.decimalPlaces == target.decimalPlaces)
      return bytes(CopyWay::kBytes,
                   static_cast<uint16_t>(decimalSize(target.integerDigits, target.decimalPlaces)),
                   0);
  }
  return {};
}

void copyUpperByRule(const CopyRule& rule, const uint8_t* source, uint8_t* target) {
  const uint8_t* upper = letters().upperTable();
  for (uint16_t i = 0; i < rule.copied; ++i) target[i] = upper[source[i]];
}

}  // namespace hv::runtime
