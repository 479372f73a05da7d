// The command line: the program's arguments joined with single blanks make
// the command tail, which is split into at most 18 arguments and taken into
// the option slots (options.h).
//
// Splitting: every character below 32 is a blank; blanks separate
// arguments; a comma ends an argument, and a comma with no argument before
// it gives an empty argument ("a,,b" and "a ,b" are a, empty, b; ",5" is
// empty, 5).  Double quotes are ordinary characters.
//
// Taking the options, letters compared without regard to case:
//   1. an argument beginning with "/" is a switch group: each option letter
//      in it sets that slot to a single blank, other characters are ignored;
//   2. an argument beginning with an option letter sets that option: the
//      text after its first "=" (at most 78 characters), or a single blank
//      when there is none;
//   3. the remaining arguments, in their order, fill the slots not yet set,
//      in the order X V B E L S M C F (an empty argument fills a slot with
//      nothing, which lets a later argument reach the next slot); at most 78
//      characters each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/options.h"

namespace hv::runtime {

inline constexpr size_t kMaxArguments = 18;

std::string commandTail(int argc, const char* const* argv);

// The arguments of a command tail; false when there are more than 18.
bool splitCommandTail(std::string_view tail, std::vector<std::string>* args);

// Fills the option slots from the arguments (all slots start empty).
void takeOptions(const std::vector<std::string>& args, Options* options);

// Both steps and the meanings; false when there are too many arguments, in
// which case the options are left as they were.
bool parseCommandTail(std::string_view tail, Options* options);

}  // namespace hv::runtime
