/*
 * Draws a notice over the screen and later puts back what it covered, with the caller's optional
 * saved area serving both as the backup and as the sign that a notice is up.
 */
#include "runtime/screen/notice_window.h"

#include "runtime/screen/display.h"
#include "runtime/screen/screen_state.h"

namespace hv::runtime {
namespace {

constexpr int kLeft = 12;
constexpr int kRows = 7;
constexpr int kColumns = 54;  // columns 12 to 65
constexpr int kTextLeft = 14;
constexpr int kTextRight = kTextLeft + kNoticeTextWidth - 1;
constexpr int kRunNoticeTop = 2;

}  // namespace

void showNotice(std::optional<SavedArea>& covered, int top, const std::vector<std::string>& lines) {
  // The old notice must go first, or its window would be saved as the background and come back on
  // removal.
  removeNotice(covered);
  const Rect window{top, kLeft, kRows, kColumns};
  covered = saveArea(withShadow(window));
  drawFrame(window, kRuntimeWindowAttribute, "", true);
  for (size_t i = 0; i < lines.size() && i < 3; ++i) {
    const std::string text = lines[i].substr(0, kNoticeTextWidth);
    // With top 2, the lines fall on rows 4, 5 and 6 inside a frame spanning rows 2 to 8.
    writeText(top + 2 + static_cast<int>(i),
              centredColumn(kTextLeft, kTextRight, static_cast<int>(text.size())), text,
              kRuntimeWindowAttribute);
  }
  display().present();
}

void removeNotice(std::optional<SavedArea>& covered) {
  if (!covered) return;
  restoreArea(*covered);
  covered.reset();
  display().present();
}

void showRunNotice(const std::vector<std::string>& lines) {
  showNotice(screenState().runNotice, kRunNoticeTop, lines);
}

void removeRunNotice() { removeNotice(screenState().runNotice); }

bool runNoticeShown() { return screenState().runNotice.has_value(); }

}  // namespace hv::runtime
