/*
 * Checks that a FieldCopies plan writes the same bytes as separate runtime assignments. The first
 * test fills two sets of file declarations alike, copies CMP to CMT by plan in one and by
 * statement in the other, then compares the whole buffers and memos. The second runs one plan
 * again after memo lengths have changed.
 */
#include "app/field_copies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/declarations.h"
#include "runtime/national/letters.h"
#include "runtime/values/value_text.h"

namespace hv::app {
namespace {

// The copies of the cemetery loop, planned once, against the statements
// made one by one, over records of every byte.
TEST(FieldCopies, ThePlannedCopiesWriteWhatTheStatementsWrite) {
  // The last pair maps \x81 to \x9A, so the uppercase copies also cover a letter outside ASCII.
  // The table is shared state, hence the reset at the end.
  runtime::letters().set("abcdefghijklmnopqrstuvwxyz\x81", "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x9A");
  FileDeclarations planned = makeFileDeclarations();
  FileDeclarations stated = makeFileDeclarations();
  for (int record = 0; record < 8; ++record) {
    SCOPED_TRACE(record);
    for (FileDeclarations* f : {&planned, &stated}) {
      // The cast wraps modulo 256: record 7, byte 0 gives 259, stored as 3.
      for (size_t i = 0; i < f->CMP.buffer.size(); ++i)
        f->CMP.buffer[i] = static_cast<uint8_t>(record * 37 + i * 11);
      for (size_t i = 0; i < f->CMP.memo.size(); ++i)
        f->CMP.memo[i] = static_cast<char>(record * 5 + i * 3);
      // Both targets start from the same filler, so a planned copy that strays outside its field
      // shows up in the buffer comparison.
      std::memset(f->CMT.buffer.data(), 0xEE, f->CMT.buffer.size());
    }
    FieldCopies copies;
    for (const char* name : {"CEMETERY_NUM", "ADD_NUM", "FIRST_NAME", "WAR_VETERAN", "PRINT_PAGE"})
      copies.assign(FieldOperand(planned.CMP, name), FieldOperand(planned.CMT, name));
    for (const char* name : {"LAST_NAME", "MON_OF_DEATH"})
      copies.assignUpper(FieldOperand(planned.CMP, name), FieldOperand(planned.CMT, name));
    copies.assign(FieldOperand::memoOf(planned.CMP), FieldOperand::memoOf(planned.CMT));
    copies.run();

    for (const char* name : {"CEMETERY_NUM", "ADD_NUM", "FIRST_NAME", "WAR_VETERAN", "PRINT_PAGE"})
      runtime::assign(field(stated.CMP, name), field(stated.CMT, name));
    for (const char* name : {"LAST_NAME", "MON_OF_DEATH"})
      runtime::assignUpper(field(stated.CMP, name), field(stated.CMT, name));
    runtime::assign(memoText(stated.CMP), memoText(stated.CMT));
    EXPECT_EQ(planned.CMT.buffer, stated.CMT.buffer);
    EXPECT_EQ(planned.CMT.memo, stated.CMT.memo);
  }
  runtime::letters().reset();
}

// A memo text of another length than when the copies were planned is
// copied by the assignment, as its statement copies it.
TEST(FieldCopies, AnOperandNoLongerAsPlannedIsAssigned) {
  FileDeclarations f = makeFileDeclarations();
  FieldCopies copies;
  copies.assign(FieldOperand::memoOf(f.CMP), FieldOperand::memoOf(f.CMT));
  f.CMP.memo = std::string(350, 'x');
  // Now shorter than the 350-character target, so the remaining 345 places must be blank-filled.
  f.CMP.memo.resize(5);
  copies.run();
  EXPECT_EQ(f.CMT.memo, std::string(5, 'x') + std::string(345, ' '));

  f.CMP.memo = std::string(350, 'y');
  // Here the target shrinks instead: the same plan must cut 350 characters to 4.
  f.CMT.memo.resize(4);
  copies.run();
  EXPECT_EQ(f.CMT.memo, "yyyy");
}

}  // namespace
}  // namespace hv::app
