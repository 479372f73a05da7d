/*
 * Puts a framed notice about a busy file on the display and takes it away again. Showing saves the
 * covered cells into the optional held by screenState(), draws the window and its text, then
 * presents; removing writes the cells back and empties the optional. That optional alone records
 * whether a notice is up, so a second removal does nothing.
 */
#include "runtime/screen/busy_file_notice.h"

#include <optional>

#include "runtime/screen/display.h"
#include "runtime/screen/screen_state.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

constexpr Rect kWindow{17, 12, 7, 54};  // rows 17-23, columns 12-65
constexpr int kTextLeft = 14;
constexpr int kTextRight = 63;
constexpr int kFirstRow = 19;
constexpr std::string_view kWaitingFor = "WAITING FOR ";
constexpr std::string_view kMarked = "IT IS MARKED IN USE BY ANOTHER PROGRAM";
constexpr std::string_view kHowToStop = "PRESS CTRL-BREAK TO STOP";

std::optional<SavedArea>& covered() { return screenState().busyNotice; }

void centred(int row, std::string_view text) {
  writeText(row, centredColumn(kTextLeft, kTextRight, static_cast<int>(text.size())), text,
            kRuntimeWindowAttribute);
}

}  // namespace

std::string busyFileNoticeLine(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Columns 14 to 63 give 50 cells; less the 12 of the prefix, 38 remain for the name.
  const size_t room = static_cast<size_t>(kTextRight - kTextLeft + 1) - kWaitingFor.size();
  if (name.size() > room) name = name.substr(0, room);
  return std::string(kWaitingFor) + std::string(name);
}

void showBusyFileNotice(std::string_view path) {
  // Has to come before saveArea: otherwise the old notice would be saved as background and the
  // cells under it lost.
  removeBusyFileNotice();
  covered() = saveArea(withShadow(kWindow));
  drawFrame(kWindow, kRuntimeWindowAttribute, "", true);
  centred(kFirstRow, busyFileNoticeLine(path));
  centred(kFirstRow + 1, kMarked);
  centred(kFirstRow + 2, kHowToStop);
  display().present();
}

void removeBusyFileNotice() {
  if (!covered()) return;
  restoreArea(*covered());
  covered().reset();
  display().present();
}

bool busyFileNoticeShown() { return covered().has_value(); }

}  // namespace hv::runtime
