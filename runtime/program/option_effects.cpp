/*
 * Forwards four already interpreted options to setters in other modules and keeps no state of its
 * own.
 */
#include "runtime/program/option_effects.h"

#include "runtime/screen/keyboard.h"
#include "runtime/values/arithmetic.h"

namespace hv::runtime {

void applyOptionEffects(const Options& o) {
  setBlankingTicks(o.blankingTicks());
  setSoundOn(o.sound);
  setEnhancedKeyboard(o.enhancedKeyboard);
  setFloatingPointStops(o.floatingPointStops);
}

}  // namespace hv::runtime
