/*
 * Lays a modal prompt over whatever the display shows and reads keys until one ends the program or
 * lets it go on. The covered cells are saved before drawing, and both ways out put them back and
 * present the display.
 */
#include "runtime/screen/window_program_stop.h"

#include <string>

#include "runtime/base/exit.h"
#include "runtime/screen/display.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

constexpr Rect kWindow{10, 16, 7, 50};
constexpr int kTextLeft = 18;
constexpr int kTextRight = 63;
constexpr std::string_view kVersion = "Version 2.1 Release 2105";
constexpr std::string_view kQuestion = "Press Esc to quit program, Enter to continue";

void centred(int row, std::string_view text) {
  writeText(row, centredColumn(kTextLeft, kTextRight, static_cast<int>(text.size())), text,
            kRuntimeWindowAttribute);
}

}  // namespace

void programStopPrompt(std::string_view text) {
  SavedArea under = saveArea(withShadow(kWindow));
  std::string title = "Program Stop  " + std::string(kVersion);
  drawFrame(kWindow, kRuntimeWindowAttribute, title, true);
  centred(13, text);
  // The question has 44 characters, so it starts at 18 + (63 - 18 + 2 - 44) / 2 = 19.
  centred(15, kQuestion);
  Display& d = display();
  bool cursor = d.cursorVisible();
  int cursorRow = d.cursorRow();
  int cursorColumn = d.cursorColumn();
  d.setCursor(cursorRow, cursorColumn, false);
  for (;;) {
    int k = getKey();
    if (k == key::kEsc || k == key::ctrlLetter('Q')) {
      // The restore after the loop is reached only by the break, so this branch does its own
      // before ending the program.
      restoreArea(under);
      d.present();
      endProgram(0);
    }
    if (k == key::kEnter || k == key::kCtrlEnter) break;
    beep();
  }
  restoreArea(under);
  d.setCursor(cursorRow, cursorColumn, cursor);
  d.present();
}

}  // namespace hv::runtime
