/*
 * Two of the options are copied into one static record here, and the blanking time and sound go on
 * to the keyboard. keySeen and realResult read that record at each call, so before options are
 * applied F11 and F12 are filtered out and non-finite results become 0.0.
 */
#include "runtime/option_effects.h"

#include <cmath>

#include "runtime/error.h"
#include "runtime/keyboard.h"

namespace hv::runtime {
namespace {

// "FLOATING POINT EXCEPTION ERROR"
constexpr int kFloatingPointException = 26;

struct Effects {
  bool extendedKeys = false;
  bool floatingPointStops = false;
};

Effects& effects() {
  static Effects e;
  return e;
}

// Covers F11 and F12 plain and with Ctrl, Alt or Shift.
bool extendedOnly(int code) {
  for (int n : {11, 12})
    if (code == key::f(n) || code == key::ctrlF(n) || code == key::altF(n) ||
        code == key::shiftF(n))
      return true;
  return false;
}

}  // namespace

void applyOptionEffects(const Options& o) {
  setBlankingTicks(o.blankingTicks());
  setSoundOn(o.sound);
  effects().extendedKeys = o.enhancedKeyboard;
  effects().floatingPointStops = o.floatingPointStops;
}

bool keySeen(int code) { return effects().extendedKeys || !extendedOnly(code); }

double realResult(double value) {
  if (std::isfinite(value)) return value;
  if (effects().floatingPointStops) {
    setCurrentError(kFloatingPointException);
    fatalError("FLOATING POINT", kFloatingPointException);
  }
  return 0.0;
}

}  // namespace hv::runtime
