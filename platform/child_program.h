// Another program of the installation run to its end, its standard output
// taken: hvconv runs hvdat this way (the tool's room is above the
// conversion's, so the conversion does not link it).
#pragma once

#include <string>
#include <vector>

namespace hv::platform {

// The path of a program in the folder of the running program's own file
// ("/usr/bin/hvdat" beside "/usr/bin/hvconv"); empty when that folder
// cannot be told or no executable file of that name is there.
std::string siblingProgram(const std::string& name);

// Runs argv[0] with the arguments (standard input from and standard error
// to /dev/null: nothing of it reaches a screen the caller draws) and waits
// for it: its exit code with *out its standard
// output, or -1 when it could not be started or was ended by a signal.
int runChildProgram(const std::vector<std::string>& argv, std::string* out);

}  // namespace hv::platform
