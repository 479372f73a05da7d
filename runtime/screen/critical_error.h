// The disk-error prompt: what the program does when a read or write of a
// file fails with a disk or device error (platform/env.h: an input/output
// error, "General failure", or a read-only file system, "Write to write
// protected disk").
//
// With someone at the keyboard (a key source is in use: the terminal) the
// prompt is shown inside the failing call.  A framed window with a shadow
// at rows 7 to 15, columns 12 to 65, in the runtime's window colours, what
// it covers (rows 7 to 16, columns 12 to 66) saved:
//
//   row  9, column 14  "Error on disk " "C:" " during " "read" or "write"
//   row 10, column 14  the error text: "Write to write protected disk" for a
//                      read-only file system, "General failure" otherwise
//   row 11, column 14  "Action:"
//   row 11, column 30  "(R)etry  - After correcting error"
//   row 12, column 30  "(A)bort  - End this program!"
//
// each response line with its letter highlighted (yellow on red).  Files
// have no drive letters here; every file is on drive C.  All texts, and the
// response letters, are those of the national tables (OPTIONS.CTL).  Keys
// are read until one is, in upper case, the Retry or the Abort letter;
// others are refused with the beep (Ignore and Fail are for character
// devices, which this program does not use).  The chosen response line is
// written after "Action:" (row 11, column 21), then the covered area and
// the cursor are restored.  Retry makes the call again.  Abort sets the
// current error code 71 "CRITICAL ERROR ABORT" and ends the program with
// exit code 0 through the exit routine; once the terminal is given back the
// error and "CRITICAL ERROR ABORT" are written to standard error.  An Abort
// while the program is already ending (a file that the exit routine closes)
// or while a fatal report is being made (its dump file) only lets that call
// fail, so the way out already chosen, and its exit code, stand.
//
// Without a key source nobody can answer: the error is written to standard
// error ("Error on disk C: during write" and its text) and the program stops
// with the fatal report, the file's path as the operation text (the
// disk-error line when the file is not one the engine has open) and code 5
// "ACCESS DENIED", exit code 255.  A device error never ends the program
// with exit code 0 unless an operator chose Abort.
//
// A full disk is not a device error: a write cut short is the input/output
// failure report of the data file engine.
#pragma once

#include <string>

#include "platform/env.h"

namespace hv::runtime {

// The prompt's first line: "Error on disk C: during read" (or write).
std::string diskErrorLine(bool write);
// The prompt's second line for a system error (31 or 19).
std::string deviceErrorLine(int systemError);

// What the program answers to a device error: the prompt with a key
// source, the fatal report without one.  Returns only with Retry, or with
// Fail for an Abort while the program is ending.
platform::DeviceErrorAnswer answerDeviceError(const platform::DeviceError& error);

// Registers answerDeviceError with the platform (start-up does this).
void installCriticalErrorHandler();

}  // namespace hv::runtime
