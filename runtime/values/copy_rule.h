// What an assignment between two stored operands does in bytes, decided
// once for the pair, for the loops that make the same assignment for every
// record: the operands are looked at when the loop is planned, and each
// record only copies by the rule.
//
// A pair gets a byte rule only where the conversion routine's result is
// plain bytes of the source whatever they hold:
//   LONG, SHORT or BYTE at an address into the same kind at an address: the
//     number's bytes (2, 4 or 1);
//   DECIMAL into a DECIMAL of the same digits and places: its packed bytes;
//   a STRING at an address into a STRING at an address: the source's
//     characters cut to the target's length, then blanks up to it;
//   the same in upper case for assignUpper (the letter tables' toUpper of
//     each character), when the two do not overlap.
// Every other pair, and every operand that assign would refuse, keeps the
// conversion: the loop calls assign (or assignUpper) for it, which makes
// its reports.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/values/value.h"

namespace hv::runtime {

enum class CopyWay : uint8_t {
  kConvert,     // assign (assignUpper) itself
  kBytes,       // `copied` bytes of the source, then `padded` blanks
  kUpperBytes,  // the same with each character upper-cased
};

struct CopyRule {
  CopyWay way = CopyWay::kConvert;
  uint16_t copied = 0;
  uint16_t padded = 0;
  // The bytes of the target the rule writes.
  uint32_t targetLength() const { return uint32_t{copied} + padded; }
};

// The rule of target := source (upper: target := source in upper case).
CopyRule copyRule(const Value& source, const Value& target, bool upper);

// Writes the target's bytes by a byte rule (not kConvert) from the source's
// bytes, as the assignment the rule was made for writes them.
void copyUpperByRule(const CopyRule& rule, const uint8_t* source, uint8_t* target);
inline void copyByRule(const CopyRule& rule, const uint8_t* source, uint8_t* target) {
  if (rule.way == CopyWay::kUpperBytes)
    copyUpperByRule(rule, source, target);
  else
    std::memmove(target, source, rule.copied);
  if (rule.padded != 0) std::memset(target + rule.copied, ' ', rule.padded);
}

}  // namespace hv::runtime
