// Each room's reset (resetNationalState, resetBaseState, resetValuesState,
// resetScreenState, resetProgramState) puts the room's state back as the program starts with
// it.  For each piece of state a case changes it through the room's public
// functions, sees the change, resets the room and sees the start again.  The
// state that only shows while the program ends (the exit routine, the fatal
// report, the hooks) is looked at in a child process, once without the reset
// (the change shows) and once with it (it does not).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "runtime/base/base_state.h"
#include "runtime/base/control_break.h"
#include "runtime/base/dump.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/memory_failure.h"
#include "runtime/base/options.h"
#include "runtime/base/system_info.h"
#include "runtime/national/national_state.h"
#include "runtime/program/command_tail.h"
#include "runtime/program/program_state.h"
#include "runtime/program/startup.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/busy_file_notice.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_terminal.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keyboard_script.h"
#include "runtime/screen/program_halt.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_state.h"
#include "runtime/values/arithmetic.h"
#include "runtime/values/compare.h"
#include "runtime/values/screen_field.h"
#include "runtime/values/stacks.h"
#include "runtime/values/values_state.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

using testing_support::Child;
using testing_support::exitStatusOf;
using testing_support::runChild;

// One piece of state with the function that disturbs it and the probe that recognises its start
// value. The probe must turn false after the change, or the case proves nothing.
struct StateCase {
  const char* name;
  std::function<void()> change;  // through the room's public functions
  std::function<bool()> atStart;
};

void expectResetGivesStart(const std::vector<StateCase>& cases, void (*reset)()) {
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier tests in the same process may have left the room changed, so a case begins with a
    // reset of its own.
    reset();
    EXPECT_TRUE(c.atStart()) << "before the change";
    c.change();
    // Guards against a probe that is true whatever happens; without this check such a case would
    // pass even if the reset did nothing.
    EXPECT_FALSE(c.atStart()) << "after the change";
    reset();
    EXPECT_TRUE(c.atStart()) << "after the reset";
  }
}

// A case run in a child process: body(reset) changes the state, resets the
// room when asked and then does what shows the change; the marker is in the
// child's output exactly when the change was kept.
struct ChildCase {
  const char* name;
  // The body decides where the reset falls, since it has to come after the change and before
  // whatever makes the change visible.
  std::function<void(bool reset)> body;
  std::string marker;
  // Asks runChild for a terminal, needed where the code under test writes to the display or opens
  // it.
  bool terminal = false;
};

void expectResetInChild(const std::vector<ChildCase>& cases) {
  testing_support::ScratchDir dir("hvstate");
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The run without the reset is the control: it must show the marker, so that its absence in
    // the second run can be credited to the reset.
    for (bool reset : {false, true}) {
      Child child = runChild(
          dir.path(),
          [&] {
            // Set inside the child, so the test process keeps its own TERM.
            if (c.terminal) setenv("TERM", "xterm", 1);
            c.body(reset);
          },
          c.terminal);
      // Both output streams are searched, so a case does not depend on which of them the marker
      // was written to.
      const bool shown = (child.out + child.err).find(c.marker) != std::string::npos;
      EXPECT_EQ(shown, !reset) << (reset ? "with" : "without") << " the reset; status "
                               << child.status << "\n"
                               << child.out << child.err;
    }
  }
}

TEST(RoomStateTest, NationalResetGivesBackTheBuiltInTables) {
  const std::vector<StateCase> cases = {
      {"letters", [] { letters().set("ab", "YZ"); },
       [] {
         return letters().toUpper('a') == 'A' && letters().toLower('Z') == 'z' &&
                letters().lowerList() == "abcdefghijklmnopqrstuvwxyz";
       }},
      {"collation",
       [] {
         uint8_t weights[256];
         // Reversed weights give byte 200 the weight 55, which the probe below tells from the
         // built-in 200.
         for (int c = 0; c < 256; ++c) weights[c] = static_cast<uint8_t>(255 - c);
         collatingTable().load(weights);
       },
       [] { return !collatingTable().loaded() && collatingTable().weight(200) == 200; }},
      {"national block",
       [] {
         // Writes straight into the bytes of the block, past the loader, in two separate tables;
         // the probe also reads a prompt text, which the change leaves alone.
         nationalTables().data()[NationalTables::kCollatingOffset + 'A'] = 'z';
         nationalTables().data()[NationalTables::kUpperOffset] = 'Q';
       },
       [] {
         return nationalTables().collatingWeights()['A'] == 'A' &&
                nationalTables().upperLetters() == "ABCDEFGHIJKLMNOPQRSTUVWXYZ" &&
                nationalTables().text(PromptText::kAction) == "Action:";
       }},
  };
  expectResetGivesStart(cases, resetNationalState);
}

// A field access of the screens' kind that does nothing.
class NoScreenFields : public ScreenFieldAccess {
 public:
  // The three overrides exist to make the class concrete; the test compares the address of the
  // object and does not look at what these return.
  bool isOnCurrentScreen(const ScreenFieldRef&) const override { return false; }
  void readShown(const ScreenFieldRef&, const ScreenFieldPlace&, char*) const override {}
  void draw(const ScreenFieldRef&, const ScreenFieldPlace&, std::string_view) override {}
};

TEST(RoomStateTest, ValuesResetGivesBackTheStartState) {
  // Static because registering stores its address, and because a lambda can use a static without
  // capturing it.
  static NoScreenFields fields;
  const std::vector<StateCase> cases = {
      {"comparison result", [] { (void)compare(longInline(1), longInline(2)); },
       [] { return comparisonResult() == 0; }},
      {"screen field access", [] { registerScreenFieldAccess(&fields); },
       [] { return screenFieldAccess() == nullptr; }},
      {"stacks",
       [] {
         // One value goes on either stack, and the probe wants both empty, so a reset that forgot
         // one of them would fail.
         longStack().push(7);
         conditionStack().pushBool(true);
       },
       [] { return longStack().empty() && conditionStack().empty(); }},
  };
  expectResetGivesStart(cases, resetValuesState);
  // The floating point switch shows when a result is not a number: the
  // program stops with 26 only while it is on.
  std::vector<ChildCase> stops = {
      {"floating point stops",
       [](bool reset) {
         // With the switch on, the NaN below ends the child with the error text. After the reset
         // it is off again, realResult gives 0.0 and the body returns without the marker.
         setFloatingPointStops(true);
         if (reset) resetValuesState();
         (void)realResult(std::numeric_limits<double>::quiet_NaN());
       },
       "FLOATING POINT EXCEPTION ERROR"},
  };
  expectResetInChild(stops);
}

// Counts the calls made through the break check hook. It grows over the whole test, so the probe
// compares it before and after one checkBreak instead of expecting a fixed number.
int gPulses = 0;
void countPulse() { ++gPulses; }

TEST(RoomStateTest, BaseResetGivesBackTheStartState) {
  // The two exit handler probes run in children because they would change or end the test process.
  // A handler left in place makes the child end with 7 where endProgram(3) asks for 3, and after a
  // reset the numbers handed out must begin at 1 again.
  const std::vector<StateCase> cases = {
      {"current error", [] { setCurrentError(kAccessDenied); }, [] { return currentError() == 0; }},
      {"supplied text", [] { setSuppliedErrorText("NO SUCH RECORD"); },
       [] { return errorText(kSuppliedText).empty(); }},
      {"fatal note", [] { setFatalNote("hvconv: while reading"); },
       [] { return fatalNote().empty(); }},
      {"dump file name", [] { setDumpFileName("ELSEWHERE.DMP"); },
       [] { return dumpFileName() == kDumpFileName; }},
      {"options",
       [] {
         options().slots[0].assign(1, 'Y');
         options().breakIgnored = true;
         options().sound = false;
       },
       [] {
         // Compared with a newly made Options, so the test follows the defaults wherever they are
         // defined. The three fields are the ones the change touches.
         const Options defaults;
         const Options& o = options();
         return o.slots == defaults.slots && o.breakIgnored == defaults.breakIgnored &&
                o.sound == defaults.sound;
       }},
      {"break check pulse", [] { setBreakCheckPulse(countPulse); },
       [] {
         // The hook cannot be read back, so it is found out by its effect: with it in place
         // checkBreak raises the count, without it the count stays.
         const int before = gPulses;
         checkBreak();
         return gPulses == before;
       }},
      {"open files hook",
       [] {
         // Hands out one made-up open file, enough to make openFilesForDump return a list that is
         // not empty.
         setOpenFilesHook([] {
           OpenFileInfo file;
           file.handle = 3;
           file.kind = "FILE";
           file.name = "NAMES.DBF";
           return std::vector<OpenFileInfo>{file};
         });
       },
       [] { return openFilesForDump().empty(); }},
      // In a child, which ends the program: the handlers registered.
      {"exit handlers", [] { addExitHandler([] { std::_Exit(7); }); },
       [] { return exitStatusOf([]() -> int { endProgram(3); }) == 3; }},
      {"exit handler numbers", [] { removeExitHandler(addExitHandler([] {})); },
       [] { return exitStatusOf([] { return addExitHandler([] {}) == 1 ? 0 : 1; }) == 0; }},
  };
  expectResetGivesStart(cases, resetBaseState);

  const std::vector<ChildCase> childCases = {
      {"the fatal report and the ending",
       [](bool reset) {
         // The exit routine, once the report is made, looks at what it left.
         addExitHandler(ExitStep::kRestore, [reset] {
           // The handler runs while the program is ending, when the report has already been made.
           // Resetting earlier would prove nothing, as fatalError would fill these fields again.
           if (reset) resetBaseState();
           // A single field still holding its report value is enough to write the marker, so the
           // run with the reset passes only if all of them are back at the start.
           if (fatalReportShown() || fatalReportCode() != 0 || !fatalReportText().empty() ||
               !fatalReportOperation().empty() || fatalReportSystemError() != 0 ||
               programEnding() || currentError() != 0)
             writeStandardError("REPORT STATE KEPT");
         });
         // Recorded before the fatal error so that the report has a system error to keep, one of
         // the values looked at above.
         platform::recordSystemError(2);
         fatalError("ERROR IN OPEN", 5);
       },
       "REPORT STATE KEPT"},
      {"the fatal display hook",
       [](bool reset) {
         // Writes the marker instead of showing the report, so the marker appears exactly when
         // fatalError still finds the hook.
         setFatalDisplayHook([](const std::string&) { writeStandardError("HOOK SHOWED IT"); });
         if (reset) resetBaseState();
         fatalError("ERROR IN OPEN", 5);
       },
       "HOOK SHOWED IT", /*terminal=*/true},
      {"the Program Stop hook",
       [](bool reset) {
         setProgramStopHook([](std::string_view) { writeStandardError("STOP PROMPT UP"); });
         if (reset) resetBaseState();
         programStop("Ctrl-Break", 10);
       },
       "STOP PROMPT UP", /*terminal=*/true},
      {"the allocation report in force",
       [](bool reset) {
         // The report object is still alive when the reset comes, so the reset itself has to take
         // it out of force; otherwise the failure below would name this area.
         const AllocationReport report("SCREEN SAVE AREA", kInsufficientMemory);
         if (reset) resetBaseState();
         reportAllocationFailure();
       },
       "SCREEN SAVE AREA"},
  };
  expectResetInChild(childCases);
  resetBaseState();
}

// A window of one label (element 0).
const ScreenImage& labelWindow() {
  // Built on the first call and kept for the life of the process, so openScreen and fieldRef get
  // the very same window and field references to it stay valid.
  static const ScreenImage window = [] {
    ScreenImageBuilder b(3, 20, 0x1F);
    b.label(1, 1, "NAME", 0);
    return b.build();
  }();
  return window;
}

TEST(RoomStateTest, ScreenResetGivesBackTheStartState) {
  static const ScreenImage& window = labelWindow();
  // A key scripted in the probe comes back as itself.
  static const auto keyComesBackAsItself = [] {
    // One probe serves two cases: a redefinition left in force would turn 'q' into 'w', and an
    // alert range left in force would turn it into Enter.
    ScriptedKeys keys{'q'};
    setKeySource(&keys);
    const int got = getKey();
    // The script is a local object, so it must be taken out as key source before it goes away.
    setKeySource(nullptr);
    return got == 'q';
  };
  const std::vector<StateCase> cases = {
      {"display cells", [] { display().put(3, 4, 'X', 0x1F); },
       [] {
         // The start is a blank with attribute 0x07; the change put an 'X' with 0x1F there.
         return display().cell(3, 4) == Cell{' ', 0x07};
       }},
      {"cursor", [] { display().setCursor(5, 6, true); },
       [] {
         // Row and column count from 1, and the cursor starts hidden; the change moved it and made
         // it visible.
         return display().cursorRow() == 1 && display().cursorColumn() == 1 &&
                !display().cursorVisible();
       }},
      {"insert mode", [] { setInsertMode(false); }, [] { return insertMode(); }},
      {"extended keyboard", [] { setEnhancedKeyboard(true); }, [] { return !keySeen(key::f(11)); }},
      {"key source",
       [] {
         // Static, unlike the local scripts of the other cases, because this one stays set as key
         // source after the lambda has returned.
         static ScriptedKeys keys;
         setKeySource(&keys);
       },
       [] { return keySource() == nullptr; }},
      {"sound", [] { setSoundOn(false); }, [] { return soundOn(); }},
      {"beeps", [] { beep(); }, [] { return beepCount() == 0; }},
      {"blanking time", [] { setBlankingTicks(5); },
       [] { return blankingTicks() == kDefaultBlankingTicks; }},
      {"key code and alert",
       [] {
         ScriptedKeys keys{'q'};
         setKeySource(&keys);
         // With 'q' inside an alert range a single getKey changes both things the probe reads, the
         // key code and the alert flag.
         setAlertRanges({{'q', 'q'}});
         getKey();
         // The source and the ranges are undone by hand, which leaves just the traces of the key
         // itself for the reset to clear.
         setKeySource(nullptr);
         setAlertRanges({});
       },
       [] { return KEYCODE() == 0 && !alertKeyPressed(); }},
      {"key redefinitions",
       [] {
         setKeyRedefinitions({{'q', 'w'}});
       },
       keyComesBackAsItself},
      {"alert ranges",
       [] {
         // A range around 'q' and not the key alone, so the probe's key lies inside it.
         setAlertRanges({{'p', 'r'}});
       },
       keyComesBackAsItself},
      {"open screens", [] { openScreen(window); },
       [] {
         return openScreenCount() == 0 && currentScreen() == nullptr && attributeInForce() == 0x07;
       }},
      {"reference area",
       [] {
         referenceArea() = ReferenceArea{7, 9, 3};
       },
       [] {
         // The area starts at row 1, column 1 with width 0, so zeroing the structure would not
         // bring the start back.
         const ReferenceArea& r = referenceArea();
         return r.row == 1 && r.column == 1 && r.width == 0;
       }},
      {"Program Halt text", [] { showProgramHalt("ERROR CODE:5\r\n"); },
       [] { return !programHaltPending(); }},
      {"busy-file notice", [] { showBusyFileNotice("/data/NAMES.DBF"); },
       [] { return !busyFileNoticeShown(); }},
  };
  expectResetGivesStart(cases, resetScreenState);

  const std::vector<ChildCase> childCases = {
      {"the terminal",
       [](bool reset) {
         // If no terminal opens, the child writes this text and not the marker, so the run without
         // the reset fails and its output names the cause.
         if (!startTerminalDisplay()) return writeStandardError("NO TERMINAL OPENED");
         if (reset) resetScreenState();
         // Starting the display also sets a key source, so one that is still there means the
         // terminal was kept.
         if (keySource() != nullptr) writeStandardError("TERMINAL KEPT");
       },
       "TERMINAL KEPT", /*terminal=*/true},
  };
  expectResetInChild(childCases);
}

// The values room keeps the address of the screens' field access: after a
// reset it is still the one registered and answers for the screens opened
// since.
TEST(RoomStateTest, TheScreenFieldAccessOutlivesAScreenReset) {
  // Remembered and registered again at the end, so the tests that follow find the access as it
  // was.
  ScreenFieldAccess* const before = screenFieldAccess();
  // Cleared first, so the access found after openScreen has been registered anew and is no
  // leftover.
  registerScreenFieldAccess(nullptr);
  resetScreenState();
  openScreen(labelWindow());
  ScreenFieldAccess* const registered = screenFieldAccess();
  // An assertion that stops the test, because the pointer is used on the following lines.
  ASSERT_EQ(registered, &screenState().fieldAccess);
  const ScreenFieldRef label = fieldRef(labelWindow(), 0, 0);
  EXPECT_TRUE(registered->isOnCurrentScreen(label));
  resetScreenState();
  // Besides keeping the registration, the reset must leave the access object at its address, since
  // the values room would otherwise hold a dead pointer.
  EXPECT_EQ(screenFieldAccess(), registered);
  // The reset closed the window, so the same label is no longer on the current screen although the
  // access still answers.
  EXPECT_FALSE(registered->isOnCurrentScreen(label));
  openScreen(labelWindow());
  // The access looks at the screens open now and not at those present when it was registered.
  EXPECT_TRUE(registered->isOnCurrentScreen(label));
  resetScreenState();
  registerScreenFieldAccess(before);
}

TEST(RoomStateTest, ProgramResetGivesBackTheStartState) {
  static const char* const kProgram[] = {"hvconv"};
  // The program name plus kMaxArguments + 1 arguments, one more than the limit, which makes
  // start-up refuse them with a message.
  static const std::vector<const char*> kTooMany(kMaxArguments + 2, "A");
  const std::vector<ChildCase> cases = {
      {"the display start hook",
       [](bool reset) {
         // The hook runs during runProgram, before the empty program body could show anything, so
         // the marker can come from nowhere else.
         setDisplayStartHook([] { writeStandardError("DISPLAY STARTED"); });
         if (reset) resetProgramState();
         runProgram(1, kProgram, [] {});
       },
       "DISPLAY STARTED"},
      {"the start-up message",
       [](bool reset) {
         // Closing files comes before the exit routine writes the message.
         addExitHandler(ExitStep::kCloseFiles, [reset] {
           // At this point the message is stored but not yet written. A reset before runProgram
           // would come too early, as the message is made in there.
           if (reset) resetProgramState();
         });
         runProgram(static_cast<int>(kTooMany.size()), kTooMany.data(), [] {});
       },
       "Too many arguments"},
  };
  expectResetInChild(cases);
}

}  // namespace
}  // namespace hv::runtime
