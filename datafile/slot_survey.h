// What the slots of a data file say, read one by one, beside what its
// header says.
//
// The header's counters decide what a reader of the file sees: a physical
// sequence reads slots 1 to the record count, stops at the slot numbered
// last record, and sees nothing at all when the deleted count leaves no
// live record.  A crashed writer or a bad disk can leave counters that hide
// live records that way.  The survey reads the status of every slot,
// whatever the counters say, so that an old file is only given up (renamed,
// converted and erased) when every live slot it holds is read:
//   - live slots: slots 1 to the record count whose status lacks the deleted
//     bit (the rule every reader applies);
//   - trailing live slots: whole slots after the record count whose status
//     carries the new-record bit and lacks the deleted bit.  Bytes after the
//     last slot are no part of the file, but such slots look like records
//     that a damaged record count hides;
//   - the deleted chain as the header's head and the slots' links give it.
// Reading is in large pieces, so a survey costs one pass over the file.
//
// The contradictions between counters and slots come in three kinds:
//   refusing  the conversion would read fewer records than the slots hold,
//             or misread them: a deleted count that makes the file look
//             empty while live slots exist, a last record that names a live
//             slot below the highest live slot (the sequence ends there), a
//             data offset that is not where the descriptors
//             end, slots beyond the end of the file, trailing live slots;
//   waiting   a set busy word or locked bit: every opener waits for the
//             file until the mark goes;
//   warning   counters that disagree with the slots in ways no reader acts
//             on: the deleted count or the deleted chain against the slots
//             marked deleted, a last record above the record count, or
//             below the highest live slot where it names a deleted slot or
//             none (the sequence then reads on to the end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/file_format.h"
#include "platform/env.h"

namespace hv::datafile {

struct SlotSurvey {
  FileHeader header;
  uint64_t fileSize = 0;
  bool descriptorsWalked = false;  // the descriptors lie wholly in the file
  uint64_t descriptorsEnd = 0;
  bool slotsRead = false;  // false when the record length cannot hold a prefix
  uint32_t liveSlots = 0;
  uint32_t deletedSlots = 0;
  uint32_t highestLive = 0;
  bool lastRecordLive = false;  // the slot numbered last record is a live one
  uint32_t missingSlots = 0;    // slots up to the record count not wholly in the file
  uint32_t trailingLive = 0;
  uint32_t chainLength = 0;      // slots the deleted chain reaches before it ends or breaks
  bool chainBroken = false;      // a link names a slot not marked deleted, or one reached before
  bool chainLinksMarked = true;  // the chain ends at 0 and links exactly the slots marked deleted
};

// Surveys the file open under `handle`.  0; 36 when the file has no valid
// header; the system error of a refused read.
int surveySlots(platform::FileHandle handle, SlotSurvey* out);
// Surveys the file at `path`, opened read-only for the survey alone.  The
// system error of the opening, or as surveySlots.
int surveyFile(const std::string& path, SlotSurvey* out);

enum class Severity : uint8_t { kRefuses, kWaits, kWarning };

struct Contradiction {
  Severity severity = Severity::kWarning;
  bool trailing = false;  // the finding is trailing live slots
  std::string text;       // what the counter says and what the slots show
};

std::vector<Contradiction> contradictionsOf(const SlotSurvey& survey);

}  // namespace hv::datafile
