// SOUNDEX as the program calls it (its body: layouts/soundex.h): the
// argument is assigned to SDX_NAME by the value rules, its variables live
// for the whole run and hold after each call what the procedure left in
// them, and its result is handed back on the string stack like any text
// function result.
#pragma once

#include <string>
#include <string_view>

#include "layouts/soundex.h"
#include "runtime/values/value.h"

namespace hv::app {

using layouts::SoundexVariables;

SoundexVariables& soundexVariables();

// SOUNDEX(name): assigns the argument to SDX_NAME, runs the body and
// leaves the STRING(5) result on top of the string stack.
void SOUNDEX(const runtime::Value& name);

// The code of a name as a text (calls SOUNDEX and takes its result).
std::string soundexOf(std::string_view name);

}  // namespace hv::app
