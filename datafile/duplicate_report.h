// The duplicate report of key building: a text file beside the data file
// (extension ".BLD") that lists, for every key without KEY_DUPLICATES, the
// records whose key value repeats the one before it in key order.
//
// The file is made at the first repeated value found during one BUILD
// statement (an old report is replaced) and kept open until the statement
// ends.  Its text, lines ending in CR LF:
//
//   heading, when the key file being built is not the one named by the
//   report's last heading:
//       "%sThe Following record numbers are duplicates for:\r\n"
//           (%s empty for the first heading, "\r\n" for later ones)
//       "%s\r\n"                      the key file's path
//   first repeat of a group of equal values:
//       "\r\nRECORD NUMBER: %lu\r\n"  the group's first record
//       "RECORD NUMBER: %lu\r\n"      the repeating record
//   each further repeat of the same group:
//       "RECORD NUMBER: %lu\r\n"
//
// %lu is an unsigned 32-bit decimal number.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/file_buffer.h"
#include "platform/env.h"

namespace hv::datafile {

class DuplicateReport {
 public:
  // `dataPath` is the data file's path; the report takes its name with the
  // extension ".BLD".
  explicit DuplicateReport(std::string dataPath);
  ~DuplicateReport();
  DuplicateReport(const DuplicateReport&) = delete;
  DuplicateReport& operator=(const DuplicateReport&) = delete;

  // One repeated value in the key file at `keyPath`: `groupFirst` is the
  // record of the group's first entry, used when `firstRepeat` (the first
  // repeat of its group).  Returns 0 or the system error of the create or
  // a write.
  int repeat(const std::string& keyPath, bool firstRepeat, uint32_t groupFirst, uint32_t record);

  // Hands the lines written so far to the system (they are gathered in the
  // report's buffer): 0, or the failure code as for repeat.  Key building
  // flushes after the leaves of each key.
  int flush();

  // Closes the report file when one was made; lines not flushed are given
  // up (a key building that failed).
  void close();

  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  int write(const std::string& text);

  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  FileBuffer io_;
  uint64_t offset_ = 0;
  bool made_ = false;
  bool headed_ = false;
  std::string lastHeading_;
};

}  // namespace hv::datafile
