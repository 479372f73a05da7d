/*
 * Keeps the national texts in one flat byte block and finds each by offset arithmetic. A reset
 * fills the block with the built-in defaults; the accessors copy a slot out as a string, so
 * results stay valid when the block is later overwritten. The collating and letter tables in force
 * are separate objects, which a change here does not reach by itself.
 */
#include "runtime/national/national_tables.h"

#include <cstring>

#include "runtime/national/national_state.h"

namespace hv::runtime {
namespace {

struct Slot {
  size_t offset;
  size_t length;
};

// Indexed by PromptText.
constexpr Slot kPromptSlots[] = {
    {562, 8},   {570, 13},  {583, 11},  {594, 11}, {605, 26}, {631, 41},
    {1270, 21}, {1291, 26}, {1317, 36}, {1353, 3}, {1356, 3},
};
constexpr const char* kPromptDefaults[] = {
    "Action:",
    " during ",
    "read",
    "write",
    "Error on disk ",
    "Error on ",
    "No help is available",
    "Help file cannot be found",
    "No help for this topic can be found",
    "AM",
    "PM",
};

constexpr size_t kDeviceErrorOffset = 672;
constexpr size_t kDeviceErrorSize = 50;
constexpr const char* kDeviceErrorDefaults[] = {
    "General failure",
    "Printer off-line",
    "File allocation table",
    "Memory image corrupt",
    "Write to write protected disk",
    "Device not ready",
    "CRC data error",
    "Sector not found",
    "Printer out of paper",
};

constexpr size_t kResponseLineOffset = 1122;
constexpr size_t kResponseLineSize = 36;
// Stored in the order Abort, Ignore, Retry, Fail.
constexpr const char* kResponseLineDefaults[] = {
    "(A)bort  - End this program!",
    "(I)gnore - Error is not important",
    "(R)etry  - After correcting error",
    "(F)ail   - Return error to program",
};
// Line slot of each Response (Abort, Retry, Ignore, Fail).
constexpr size_t kResponseLineIndex[] = {0, 2, 1, 3};

// The letters stand in the order of the Response values and are indexed directly, unlike the
// response lines, which go through an index table.
constexpr size_t kResponseLetterOffset = 1266;

constexpr const char* kMonthAbbreviations[] = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC",
};
constexpr const char* kMonthNames[] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "Novenber", "December",
};

}  // namespace

void NationalTables::reset() {
  // Clearing comes first because the texts are copied without their terminators; these zeros end
  // them.
  std::memset(block_, 0, sizeof block_);
  for (int c = 0; c < 256; ++c) block_[kCollatingOffset + c] = static_cast<uint8_t>(c);
  for (int i = 0; i < 26; ++i) {
    block_[kUpperOffset + i] = static_cast<uint8_t>('A' + i);
    block_[kLowerOffset + i] = static_cast<uint8_t>('a' + i);
  }
  // Copies without a length check, so each default must fit its slot, with a byte to spare if it
  // is to end in a zero.
  auto put = [this](size_t offset, const char* text) {
    std::memcpy(block_ + offset, text, std::strlen(text));
  };
  for (int m = 0; m < 12; ++m) {
    // March has m = 2 and lands at 358 + 8 = 366; its fourth byte stays zero.
    put(kMonthAbbreviationOffset + 4 * m, kMonthAbbreviations[m]);
    put(kMonthNameOffset + kMonthNameSize * m, kMonthNames[m]);
  }
  for (size_t i = 0; i < sizeof kPromptSlots / sizeof kPromptSlots[0]; ++i)
    put(kPromptSlots[i].offset, kPromptDefaults[i]);
  for (size_t i = 0; i < 9; ++i)
    put(kDeviceErrorOffset + kDeviceErrorSize * i, kDeviceErrorDefaults[i]);
  for (size_t i = 0; i < 4; ++i)
    put(kResponseLineOffset + kResponseLineSize * i, kResponseLineDefaults[i]);
  // Four letters fill 1266 to 1269 exactly, and the next text starts at 1270, so there is no room
  // for a terminator.
  put(kResponseLetterOffset, "ARIF");
}

// Stops at the first zero or at the slot's end, so a loaded text that fills its slot without a
// terminator does not run into the next one.
std::string NationalTables::slot(size_t offset, size_t length) const {
  const char* p = reinterpret_cast<const char*>(block_ + offset);
  size_t n = 0;
  while (n < length && p[n] != '\0') ++n;
  return std::string(p, n);
}

std::string NationalTables::upperLetters() const { return slot(kUpperOffset, kLetterListSize); }

std::string NationalTables::lowerLetters() const { return slot(kLowerOffset, kLetterListSize); }

std::string NationalTables::monthAbbreviation(int month) const {
  // Checked before the subtraction, since month 0 would turn into a huge unsigned offset.
  if (month < 1 || month > 12) return std::string();
  return slot(kMonthAbbreviationOffset + 4 * static_cast<size_t>(month - 1), 4);
}

std::string NationalTables::monthName(int month) const {
  if (month < 1 || month > 12) return std::string();
  return slot(kMonthNameOffset + kMonthNameSize * static_cast<size_t>(month - 1), kMonthNameSize);
}

std::string NationalTables::text(PromptText which) const {
  const Slot& s = kPromptSlots[static_cast<size_t>(which)];
  return slot(s.offset, s.length);
}

std::string NationalTables::deviceErrorText(DeviceErrorText which) const {
  // The enum value is the slot number: kCrcDataError is 6, so its text starts at 672 + 300 = 972.
  return slot(kDeviceErrorOffset + kDeviceErrorSize * static_cast<size_t>(which), kDeviceErrorSize);
}

std::string NationalTables::responseLine(Response which) const {
  // kRetry is 1 but its line is stored third, so the index table gives 2 and the offset 1122 + 72
  // = 1194.
  return slot(
      kResponseLineOffset + kResponseLineSize * kResponseLineIndex[static_cast<size_t>(which)],
      kResponseLineSize);
}

char NationalTables::responseLetter(Response which) const {
  return static_cast<char>(block_[kResponseLetterOffset + static_cast<size_t>(which)]);
}

NationalTables& nationalTables() { return nationalState().tables; }

}  // namespace hv::runtime
