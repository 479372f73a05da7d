#include "runtime/base/options.h"

#include "runtime/base/base_state.h"

namespace hv::runtime {
namespace {

bool isYes(const std::string& slot) {
  return slot == " " || (!slot.empty() && (slot[0] == 'Y' || slot[0] == 'y'));
}

bool isNo(const std::string& slot) {
  return slot == " " || (!slot.empty() && (slot[0] == 'N' || slot[0] == 'n'));
}

// An on/off option whose Y turns it on and whose N or bare letter turns it
// off; anything else leaves it.
void yesNo(const std::string& slot, bool* value) {
  if (!slot.empty() && (slot[0] == 'Y' || slot[0] == 'y'))
    *value = true;
  else if (isNo(slot))
    *value = false;
}

// The leading number of the V slot; no digits count as 0.
int blankingMinutes(const std::string& slot) {
  size_t i = 0;
  bool negative = false;
  if (i < slot.size() && (slot[i] == '-' || slot[i] == '+')) negative = slot[i++] == '-';
  long n = 0;
  for (; i < slot.size() && slot[i] >= '0' && slot[i] <= '9'; ++i) {
    n = n * 10 + (slot[i] - '0');
    if (n > 60) n = 61;  // everything above 60 is 60; no overflow
  }
  if (negative || n <= 0) return 0;
  return n > 60 ? 60 : static_cast<int>(n);
}

}  // namespace

int optionIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  size_t i = kOptionLetters.find(upper);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

const std::string& Options::slot(char letter) const {
  static const std::string kNone;
  int i = optionIndex(letter);
  return i < 0 ? kNone : slots[static_cast<size_t>(i)];
}

void interpretOptions(Options* o) {
  const Options defaults;
  std::array<std::string, kOptionCount> slots = o->slots;
  *o = defaults;
  o->slots = slots;

  if (const std::string& v = o->slot('V'); !v.empty()) o->blankingMinutes = blankingMinutes(v);
  yesNo(o->slot('B'), &o->sound);
  o->enhancedKeyboard = isYes(o->slot('E'));
  yesNo(o->slot('L'), &o->numLockControl);
  if (isNo(o->slot('S'))) o->haltPause = false;
  o->floatingPointStops = isYes(o->slot('M'));
  o->breakIgnored = isYes(o->slot('C'));
  o->fastWrites = isYes(o->slot('F'));
}

Options& options() { return baseState().options; }

}  // namespace hv::runtime
