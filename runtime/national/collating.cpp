/*
 * Copies a caller's 256 weights into the table or restores the identity order; the loaded flag
 * tells the two states apart.
 */
#include "runtime/national/collating.h"

#include <cstring>

#include "runtime/national/national_state.h"

namespace hv::runtime {

void CollatingTable::load(const uint8_t weights[256]) {
  std::memcpy(weights_, weights, 256);
  loaded_ = true;
}

void CollatingTable::reset() {
  for (int c = 0; c < 256; ++c) weights_[c] = static_cast<uint8_t>(c);
  loaded_ = false;
}

CollatingTable& collatingTable() { return nationalState().collating; }

}  // namespace hv::runtime
