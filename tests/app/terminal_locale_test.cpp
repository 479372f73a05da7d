// The real program on a terminal whose locale is not UTF-8 (LC_ALL=C, a
// VT100): build/hvconv in a pseudo-terminal of 80 x 25, in a one-database
// 2.X demo installation.  The screens' frames are drawn with the
// terminal's line-drawing character set, double lines as single ones; not
// one byte the program sends is outside ASCII; and the release chosen
// converts the installation as on any terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/keys.h"
#include "tests/app/pty_harness.h"
#include "tests/support/scratch_dir.h"

namespace hv::app {
namespace {

namespace key = platform::key;
constexpr int kWait = 20000;  // a deadline only: nothing measures time

// The release screen (rows 7 to 18, from column 26) as a terminal's
// line-drawing set shows it.
// clang-format off
constexpr const char* kReleaseScreen[] = {
    "┌────────────────────────────┐",
    "│         HALDERVALE         │",
    "│   FILE CONVERSION PROGRAM  │",
    "├────────────────────────────┤",
    "│    WHICH VERSION ARE YOU   │",
    "│      CONVERTING FROM?      │",
    "├──────────┬─────────────────┤",
    "│ SELECTED │     CHOICES     │",
    "│    3.X   │     2.X  3.X    │",
    "├──────────┴─────────────────┤",
    "│                            │",
    "└────────────────────────────┘",
};
// clang-format on

TEST(TerminalLocale, WithoutUtf8TheFramesAreTheTerminalsLineDrawingCharacters) {
  testing_support::ScratchDir dir("hvlocale");
  const std::string make = std::string(HV_BINARY_DIR) + "/hvdat mkdemo " + dir.path() +
                           " --release 2.X --databases 1 --records 30 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);

  testing::PtySession pty;
  testing::PtySession::Options o;
  o.argv = {std::string(HV_BINARY_DIR) + "/hvconv"};
  o.directory = dir.path();
  o.environment = {"LC_ALL=C", "TERM=vt100"};
  ASSERT_TRUE(pty.start(o));
  const testing::VtScreen& s = pty.screen();
  auto releaseScreenShown = [](const testing::VtScreen& v) {
    for (int i = 0; i < 12; ++i)
      if (v.text(7 + i, 26, 30) != kReleaseScreen[i]) return false;
    return true;
  };
  ASSERT_TRUE(pty.waitUntil(releaseScreenShown, kWait)) << pty.output();
  EXPECT_TRUE(s.contains("HALDERVALE"));

  pty.pressKey(key::kLeft);
  pty.pressKey(key::kEnter);
  ASSERT_TRUE(pty.waitForText("PRESS 'F10' IF CORRECT", kWait)) << pty.output();
  EXPECT_EQ(s.text(15, 31, 3), "2.X");
  EXPECT_EQ(s.text(17, 26, 30), "│   PRESS 'F10' IF CORRECT   │");
  pty.pressKey(key::kF10);
  ASSERT_EQ(pty.waitExit(kWait), 0) << pty.output();

  // Everything sent, the progress screens and the summary included.
  const std::string& sent = pty.output();
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_LT(static_cast<uint8_t>(sent[i]), 0x80) << "byte " << i << " of\n" << sent;
  EXPECT_NE(sent.find("CONVERTING RECORDS TO NEW FORMAT"), std::string::npos) << sent;
}

}  // namespace
}  // namespace hv::app
