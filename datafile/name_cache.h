// The kept listings of the directories names are looked up in.
//
// Names on disk are matched without regard to letter case, so a lookup of a
// name that is not there in the engine's own case reads its directory.  A
// run of the program reads each directory once (by the directory's path as
// given) and keeps its names, brought up to date by the program's own
// creates, renames and removes (the real Env tells of each, env.h) and, where
// the directory can be watched (Env::watchDirectory), by the notices of what
// any program made, renamed or removed there, taken before each answer.
//
// What the kept names answer is not taken on trust alone.  A name found
// there is looked at on disk before it is used (disk_names.cpp).  A name not
// found there is "not there" only while the directory is watched and still
// the one that was read; else it is looked for in a new listing.  So a file
// another program made meanwhile is found, and one it removed is not opened,
// while a name that is truly absent costs no new listing in a watched
// directory.  Off (the default), every lookup reads its directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::datafile {

// Turns the kept listings on or off; either way, what was kept is dropped
// and the watches end.
void keepDirectoryNames(bool on);

// How far the answer of namesLike may come from what was kept.
enum class Look : uint8_t {
  // The kept names; a name not among them is looked for in a new listing
  // unless the directory is watched.
  kKept,
  // What the directory holds now: the kept names of a watched directory,
  // else a new listing.
  kCurrent,
  // A new listing.
  kNew,
};

// The names of the directory `dir` that equal `name` but for letter case,
// in sorted order.  *listed is set when the directory was read for the
// answer (and kept, when keeping is on).  Returns 0, or the system error of
// a listing that failed (nothing found then).
int namesLike(const std::string& dir, const std::string& name, Look look,
              std::vector<std::string>* found, bool* listed);

}  // namespace hv::datafile
