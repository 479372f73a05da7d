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
//
// The runtime takes every argument somehow: a word that begins with an
// option letter sets that option ("foo" is F given alone), the characters
// of a switch group that are no option letter are passed over, and a word
// that lands in X, or in no slot at all, is kept for nothing.  A program
// that refuses what its operator cannot have meant asks which arguments
// are understood: those that set an option to what it takes.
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

// The index of the first argument that is not understood, args.size() when
// every one is.  Understood are:
//   - a switch group of option letters alone: "/bm", also "/b/m";
//   - an option letter alone ("b"), with "=" and nothing after it ("b="),
//     or with "=" and a value the option takes ("v=5", "B=N");
//   - an empty argument (it fills its slot with nothing);
//   - any other argument in the slot it fills by position, when that slot
//     is not X and its option takes the argument as a value (",5" is V=5).
// Values taken: X, which is not used, anything given by its letter; V a
// number (digits, a sign before them); B, E, L, S, M, C and F a word that
// begins with Y or N in either case, as their slots are read.
size_t firstArgumentNotUnderstood(const std::vector<std::string>& args);

// Both steps and the meanings; false when there are too many arguments, in
// which case the options are left as they were.
bool parseCommandTail(std::string_view tail, Options* options);

}  // namespace hv::runtime
