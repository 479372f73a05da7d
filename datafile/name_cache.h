// The kept listings of the directories names are looked up in.
//
// Names on disk are matched without regard to letter case, so a lookup of a
// name that is not there in the engine's own case reads its directory.  A
// run of the program keeps what each directory held when it was first read
// (by the directory's path as given) and brings it up to date with its own
// creates, renames and removes (the real Env tells of each, env.h).  What
// the kept names answer is not taken on trust alone: a name found there is
// looked at on disk before it is used, and a name not found there is looked
// for once more in a new listing before the answer is "not there", so a
// file another program made or removed meanwhile is seen as it is now.
// Off (the default), every lookup reads its directory.
#pragma once

#include <string>
#include <vector>

namespace hv::datafile {

// Turns the kept listings on or off; either way, what was kept is dropped.
void keepDirectoryNames(bool on);

// The names of the directory `dir` that equal `name` but for letter case,
// in sorted order.  From the kept listing when there is one and `fresh` is
// false; else the directory is read now (and kept, when keeping is on) and
// *listed is set.  Returns 0, or the system error of a listing that failed
// (nothing found then).
int namesLike(const std::string& dir, const std::string& name, bool fresh,
              std::vector<std::string>* found, bool* listed);

}  // namespace hv::datafile
