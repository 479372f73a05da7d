/*
 * Composes the waiting notice's text and passes it to the notice window code along with one
 * optional saved area in the screen state; showing, removing and the shown test all go through
 * that slot.
 */
#include "runtime/screen/busy_file_notice.h"

#include "runtime/screen/notice_window.h"
#include "runtime/screen/screen_state.h"

namespace hv::runtime {
namespace {

constexpr int kTop = 17;  // rows 17-23
constexpr std::string_view kWaitingFor = "WAITING FOR ";
constexpr std::string_view kMarked = "IT IS MARKED IN USE BY ANOTHER PROGRAM";
constexpr std::string_view kHowToStop = "PRESS CTRL-BREAK TO STOP";

std::optional<SavedArea>& covered() { return screenState().busyNotice; }

}  // namespace

std::string busyFileNoticeLine(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // With a text width of 50, the 12-character prefix leaves 38 for the name; a longer name loses
  // its end, extension included.
  const size_t room = static_cast<size_t>(kNoticeTextWidth) - kWaitingFor.size();
  if (name.size() > room) name = name.substr(0, room);
  return std::string(kWaitingFor) + std::string(name);
}

void showBusyFileNotice(std::string_view path) {
  showNotice(covered(), kTop,
             {busyFileNoticeLine(path), std::string(kMarked), std::string(kHowToStop)});
}

void removeBusyFileNotice() { removeNotice(covered()); }

bool busyFileNoticeShown() { return covered().has_value(); }

}  // namespace hv::runtime
