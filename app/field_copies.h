// The field copies of a conversion loop, planned once before the loop: the
// statements
//   FieldCopies copies;
//   copies.assign(S_ADD_NUM, CMT_ADD_NUM);
//   copies.assignUpper(S_LAST_NAME, CMT_LAST_NAME);
// are then made for each record by copies.run(), in the order given, each
// writing exactly what assign(S_ADD_NUM(), CMT_ADD_NUM()) and
// assignUpper(S_LAST_NAME(), CMT_LAST_NAME()) write.  Each pair's rule is
// decided when it is given (runtime/values/copy_rule.h): a plain byte copy
// where that is what the assignment does, the assignment itself otherwise.
// A pair whose operands are no longer where they were planned (a buffer of
// another size) is made by the assignment too, which reports what it must.
#pragma once

#include <vector>

#include "app/conv_data.h"
#include "runtime/values/copy_rule.h"

namespace hv::app {

class FieldCopies {
 public:
  void assign(const FieldOperand& source, const FieldOperand& target);
  void assignUpper(const FieldOperand& source, const FieldOperand& target);
  void run() const;

 private:
  struct Copy {
    FieldOperand source;
    FieldOperand target;
    bool upper;
    runtime::CopyRule rule;
  };
  void add(const FieldOperand& source, const FieldOperand& target, bool upper);
  std::vector<Copy> copies_;
};

}  // namespace hv::app
