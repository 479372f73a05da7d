#include "runtime/values/conversion_rules.h"

#include <cmath>

namespace hv::runtime {
namespace {

// The low 32 bits of the real truncated toward zero, for any magnitude
// (fmod of an integral double is exact).
uint32_t low32(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::trunc(value), 4294967296.0);
  if (r < 0) r += 4294967296.0;
  return static_cast<uint32_t>(r);
}

}  // namespace

int32_t ruleR32(double value) {
  uint32_t low = low32(value);
  if (low == 0) return 0;
  uint32_t result = (low & 0x7FFFFFFFu) | (value < 0 ? 0x80000000u : 0u);
  return static_cast<int32_t>(result);
}

int16_t ruleR16(double value) {
  uint32_t low = low32(value) & 0xFFFFu;
  if (low == 0) return 0;
  uint32_t result = (low & 0x7FFFu) | (value < 0 ? 0x8000u : 0u);
  return static_cast<int16_t>(static_cast<uint16_t>(result));
}

uint8_t ruleR8(double value) { return static_cast<uint8_t>(low32(value) & 0xFFu); }

int16_t ruleN16(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  uint32_t result = (v & 0x7FFFu) | ((v >> 16) & 0x8000u);
  return static_cast<int16_t>(static_cast<uint16_t>(result));
}

}  // namespace hv::runtime
