// Which arguments of a command tail set an option to what it takes: the
// forms the runtime gives a meaning to, and the words it would take for
// something they do not say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/program/command_tail.h"

namespace hv::runtime {
namespace {

using Args = std::vector<std::string>;

constexpr size_t kAll = static_cast<size_t>(-1);  // every argument understood

struct Case {
  Args args;
  size_t notUnderstood;  // index of the first argument not understood, or kAll
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const size_t got = firstArgumentNotUnderstood(c.args);
    EXPECT_EQ(got, c.notUnderstood == kAll ? c.args.size() : c.notUnderstood);
  }
}

TEST(CommandTailUnderstood, SwitchGroupsOfOptionLettersOnly) {
  expectCases({
      {{"/bm"}, kAll},
      {{"/BM"}, kAll},
      {{"/b/m"}, kAll},
      {{"/xvbelsmcf"}, kAll},
      {{"/"}, 0},     // sets nothing
      {{"//"}, 0},    // nor does this
      {{"/q"}, 0},    // no option Q
      {{"/bq"}, 0},   // the q would be passed over
      {{"/x=1"}, 0},  // "=1" would be passed over
      {{"/?"}, 0},
      {{"/b", "/h"}, 1},
  });
}

TEST(CommandTailUnderstood, ALetterAloneOrWithEqualsAndAValueItTakes) {
  expectCases({
      {{"b"}, kAll},
      {{"B="}, kAll},  // as B alone
      {{"B=N"}, kAll},
      {{"b=y"}, kAll},
      {{"b=Yes"}, kAll},
      {{"S=No"}, kAll},
      {{"E=Y"}, kAll},
      {{"m"}, kAll},
      {{"c=n"}, kAll},
      {{"F=y"}, kAll},
      {{"L=N"}, kAll},
      {{"V=0"}, kAll},
      {{"v=99"}, kAll},
      {{"V=+5"}, kAll},
      {{"V=-1"}, kAll},
      {{"X"}, kAll},
      {{"x=anything"}, kAll},  // X is not used, whatever it holds
      {{"foo"}, 0},            // not F
      {{"Bob"}, 0},
      {{"SILENT"}, 0},
      {{"V5"}, 0},  // would be V alone: never blanked
      {{"verbose=1"}, 0},
      {{"V=abc"}, 0},
      {{"V=5min"}, 0},
      {{"V=-"}, 0},
      {{"B=maybe"}, 0},
      {{"E=1"}, 0},  // would be off, not on
      {{"L=a=b"}, 0},
      {{"M=", "S=x"}, 1},
  });
}

// A word that is neither a group nor a letter fills the first slot still
// free, in the order X V B E L S M C F, the letters and groups taken first
// wherever they stand.
TEST(CommandTailUnderstood, AWordByPositionIsUnderstoodInTheSlotItFills) {
  expectCases({
      {{"", "5"}, kAll},                                     // V=5
      {{"", "", "N"}, kAll},                                 // B=N
      {{"", "-5"}, kAll},                                    // V=-5
      {{"x", "5"}, kAll},                                    // X is set, so 5 is V
      {{"5", "x"}, kAll},                                    // the letter first: 5 is V
      {{"/x", "5", "n"}, kAll},                              // V=5, B=n
      {{"v=0", "", "yes"}, kAll},                            // X empty, B=yes
      {{"", "0", "y", "y", "y", "y", "y", "y", "y"}, kAll},  // every slot
      {{""}, kAll},
      {{"", "", "", "", "", "", "", "", "", "", ""}, kAll},    // empty past F too
      {{"5"}, 0},                                              // X, which is not used
      {{"help"}, 0},                                           // X
      {{"-h"}, 0},                                             // X
      {{"-x"}, 0},                                             // X
      {{"q"}, 0},                                              // X
      {{"v=0", "n"}, 1},                                       // X, not B
      {{"", "abc"}, 1},                                        // V takes a number
      {{"", "5", "1"}, 2},                                     // B takes Y or N
      {{"", "0", "y", "y", "y", "y", "y", "y", "y", "y"}, 9},  // no slot left
      {{"b", "", "y"}, 2},  // B is set, so y lands in V, which takes a number
  });
}

}  // namespace
}  // namespace hv::runtime
