// The runtime's national-language tables: the collating table, the letter
// lists, the month abbreviations and names, and the texts of the prompts
// (critical-error prompt, help messages, AM/PM).
//
// They are kept as one block of 1359 bytes, the block that OPTIONS.CTL
// stores after its header (options_file.h), so that a file that holds only
// the first part of the block replaces exactly that part.  Block layout
// (offsets from the start of the block); every text is zero-terminated and
// zero-filled to its slot:
//
//   offset length  content (built-in default)
//      0    256    collating weight of each character code 0..255 (identity)
//    256     51    upper-case letters, paired by position with the lower-case
//                  list ("A".."Z")
//    307     51    lower-case letters ("a".."z")
//    358     48    12 month abbreviations, 4 bytes each ("JAN".."DEC")
//    406    156    12 month names, 13 bytes each ("January".."December", the
//                  eleventh spelt "Novenber")
//    562      8    "Action:"
//    570     13    " during "
//    583     11    "read"
//    594     11    "write"
//    605     26    "Error on disk "
//    631     41    "Error on "
//    672    450    9 device error texts, 50 bytes each: "General failure",
//                  "Printer off-line", "File allocation table",
//                  "Memory image corrupt", "Write to write protected disk",
//                  "Device not ready", "CRC data error", "Sector not found",
//                  "Printer out of paper"
//   1122    144    4 response lines, 36 bytes each:
//                  "(A)bort  - End this program!",
//                  "(I)gnore - Error is not important",
//                  "(R)etry  - After correcting error",
//                  "(F)ail   - Return error to program"
//   1266      4    the response letters "ARIF" (Abort, Retry, Ignore, Fail;
//                  not zero-terminated)
//   1270     21    "No help is available"
//   1291     26    "Help file cannot be found"
//   1317     36    "No help for this topic can be found"
//   1353      3    "AM"
//   1356      3    "PM"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hv::runtime {

enum class PromptText : uint8_t {
  kAction,
  kDuring,
  kRead,
  kWrite,
  kErrorOnDisk,
  kErrorOn,
  kNoHelp,
  kHelpFileNotFound,
  kNoHelpForTopic,
  kAm,
  kPm,
};

// In the order of the block.
enum class DeviceErrorText : uint8_t {
  kGeneralFailure,
  kPrinterOffLine,
  kFileAllocationTable,
  kMemoryImageCorrupt,
  kWriteProtected,
  kDeviceNotReady,
  kCrcDataError,
  kSectorNotFound,
  kPrinterOutOfPaper,
};

enum class Response : uint8_t { kAbort, kRetry, kIgnore, kFail };

class NationalTables {
 public:
  static constexpr size_t kSize = 1359;
  static constexpr size_t kCollatingOffset = 0;
  static constexpr size_t kUpperOffset = 256;
  static constexpr size_t kLowerOffset = 307;
  static constexpr size_t kLetterListSize = 51;
  static constexpr size_t kMonthAbbreviationOffset = 358;
  static constexpr size_t kMonthNameOffset = 406;
  static constexpr size_t kMonthNameSize = 13;

  NationalTables() { reset(); }
  // Back to the built-in tables.
  void reset();

  uint8_t* data() { return block_; }
  const uint8_t* data() const { return block_; }

  const uint8_t* collatingWeights() const { return block_ + kCollatingOffset; }
  std::string upperLetters() const;
  std::string lowerLetters() const;
  std::string monthAbbreviation(int month) const;  // 1..12
  std::string monthName(int month) const;          // 1..12
  std::string text(PromptText which) const;
  std::string deviceErrorText(DeviceErrorText which) const;
  std::string responseLine(Response which) const;
  char responseLetter(Response which) const;

 private:
  std::string slot(size_t offset, size_t length) const;
  uint8_t block_[kSize];
};

// The tables the runtime uses.
NationalTables& nationalTables();

}  // namespace hv::runtime
