/*
 * Fixes a rule for each copy as it is added, then replays the list in that order on every run(),
 * fetching the operands afresh.
 */
#include "app/field_copies.h"

#include "runtime/values/value_text.h"

namespace hv::app {

void FieldCopies::add(const FieldOperand& source, const FieldOperand& target, bool upper) {
  // Both operands are evaluated here, so they must be usable before the loop starts.
  copies_.push_back({source, target, upper, runtime::copyRule(source(), target(), upper)});
}

void FieldCopies::assign(const FieldOperand& source, const FieldOperand& target) {
  add(source, target, false);
}

void FieldCopies::assignUpper(const FieldOperand& source, const FieldOperand& target) {
  add(source, target, true);
}

void FieldCopies::run() const {
  for (const Copy& c : copies_) {
    if (c.rule.way != runtime::CopyWay::kConvert) {
      const uint8_t* from = c.source.bytes();
      uint8_t* to = c.target.bytes();
      // A null from either bytes() sends this copy to the full assignment below, as kConvert does.
      if (from != nullptr && to != nullptr) {
        runtime::copyByRule(c.rule, from, to);
        continue;
      }
    }
    if (c.upper)
      runtime::assignUpper(c.source(), c.target());
    else
      runtime::assign(c.source(), c.target());
  }
}

}  // namespace hv::app
