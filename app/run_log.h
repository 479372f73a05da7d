// The run log HVCONV.LOG in the installation: every run of the conversion
// (not --check) appends what it told the operator at its end, under a line
// with the date and time of the run, so that the office keeps a record of
// its upgrade:
//
//   == hvconv 2026-03-14 09:30, from 2.X
//   hvconv: converted from 2.X
//   database 1: First Board
//   ...
//
// The entry of a run that stopped holds the stop's line, that of a fatal
// report the report and its plain words.  Lines end with a line feed.  A
// log that cannot be written costs the run nothing: the entry is dropped.
#pragma once

#include <string>

namespace hv::app {

inline constexpr char kRunLogName[] = "HVCONV.LOG";

// Appends an entry with `text` for the release `release` (blank when none
// was chosen) to the run log of the current directory.
void appendRunLog(const std::string& release, const std::string& text);

}  // namespace hv::app
