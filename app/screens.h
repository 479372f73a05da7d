// The program's three screens and the fields the conversion writes.
//
// VERSION_SCREEN (12 x 30, bright white on red): the release choice of
// CONV_FROM, with field 1 an empty entry field (it only fixes the
// numbering), field 2 the release field offering "2.X" and "3.X" and
// storing the choice in FROM_VERSION, field 3 the confirm field that shows
// "PRESS 'F10' IF CORRECT" while it waits for a key.
// CONVERT_SCREEN (7 x 41, bright white on blue): the database's
// description and the running record count, REC_COUNT "OF" REC_TOTAL.
// BUILD_SCREEN (4 x 26 at row 10, column 29, bright white on blue): whose
// key files are being rebuilt, BUILD_WHAT.
// VERSION_SCREEN and CONVERT_SCREEN are centred on the display: top row
// (25 - rows) / 2 + 1, left column (80 - columns) / 2 + 1.
//
// The field functions give the operand (ScreenString or ScreenPicture) of
// each field for one statement, e.g.
//   assign(textField(pro.buffer, 0, 25), DB_DESC());
//   increment(REC_COUNT());
// (REC_COUNT is the one counted by a ScreenCounter; it is used as an
// operand like the others.)
#pragma once

#include "runtime/screen/screen_counter.h"
#include "runtime/screen/screen_image.h"
#include "runtime/values/picture.h"
#include "runtime/values/value.h"

namespace hv::app {

const runtime::ScreenImage& VERSION_SCREEN();
const runtime::ScreenImage& CONVERT_SCREEN();
const runtime::ScreenImage& BUILD_SCREEN();

// Field numbers of VERSION_SCREEN that CONV_FROM tests.
constexpr int kReleaseField = 2;
constexpr int kConfirmField = 3;

// The record counters' picture: six digit positions, no decimal places,
// blank when zero, blank fill.
const runtime::Picture& counterPicture();

runtime::Value DB_DESC();
// The record count, kept as a number beside its field (the same picture at
// every record as the runtime's increment of the field draws).
runtime::ScreenCounter& REC_COUNT();
runtime::Value REC_TOTAL();
runtime::Value BUILD_WHAT();

}  // namespace hv::app
