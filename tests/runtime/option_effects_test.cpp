// What the options E and M change: the keys the key wait lets through and
// what becomes of a real result that is no finite number; both as start-up
// applies them from the command line.
#include "runtime/program/option_effects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "runtime/base/error.h"
#include "runtime/base/options.h"
#include "runtime/program/startup.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/value.h"
#include "runtime/values/value_storage.h"

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

Options withSlot(char letter, const char* text) {
  Options o;
  o.slots[static_cast<size_t>(optionIndex(letter))] = text;
  interpretOptions(&o);
  return o;
}

class OptionEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetKeyboard(); }
  void TearDown() override {
    applyOptionEffects(Options{});
    resetKeyboard();
  }
};

// Without E the key wait passes over F11 and F12 in every shift state, as
// the standard keyboard services never reported them; with E they come.
TEST_F(OptionEffectsTest, ExtendedKeysAreSeenOnlyWithOptionE) {
  struct Case {
    const char* slot;  // "" not given
    bool seen;
  } cases[] = {{"", false}, {" ", true}, {"Y", true}, {"y", true}, {"N", false}};
  const int extended[] = {key::f(11), key::f(12), key::shiftF(11), key::ctrlF(12), key::altF(11)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("E slot \"") + c.slot + "\"");
    applyOptionEffects(withSlot('E', c.slot));
    for (int code : extended) {
      ScriptedKeys keys{code, key::f(10)};
      ScopedKeys use(&keys);
      EXPECT_EQ(getKey(), c.seen ? code : key::f(10)) << code;
    }
    // The keys of every keyboard always come.
    for (int code : {key::f(1), key::f(10), key::kUp, int{'a'}, key::kEsc})
      EXPECT_TRUE(keySeen(code));
  }
}

// A real sum that overflows becomes 0.0 without M; the program goes on.
TEST_F(OptionEffectsTest, WithoutOptionMAFaultyRealResultBecomesZero) {
  applyOptionEffects(Options{});
  uint8_t real[8];
  encodeReal(real, 1e308);
  add(realInline(1e308), realAt(real));
  EXPECT_EQ(decodeReal(real), 0.0);
  encodeReal(real, 2.5);
  add(realInline(1.25), realAt(real));
  EXPECT_EQ(decodeReal(real), 3.75);
  EXPECT_EQ(realResult(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(realResult(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(realResult(-7.5), -7.5);
}

// With M (here from the command line as the switch group /em) the same
// overflow stops the program with code 26, exit code 255.
TEST_F(OptionEffectsTest, WithOptionMAFaultyRealResultStopsTheProgram) {
  testing_support::ScratchDir dir("hvopteff");
  const testing_support::Child c = testing_support::runChild(dir.path(), [] {
    const char* argv[] = {"hvconv", "/em", nullptr};
    runProgram(2, argv, [] {
      if (!keySeen(key::f(11))) _exit(101);  // E came too
      uint8_t real[8];
      encodeReal(real, -1e308);
      subtract(realInline(1e308), realAt(real));
      _exit(102);
    });
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_NE(c.err.find("\nFLOATING POINT\nERROR CODE:26 FLOATING POINT EXCEPTION ERROR\n"),
            std::string::npos)
      << c.err;
}

}  // namespace
}  // namespace hv::runtime
