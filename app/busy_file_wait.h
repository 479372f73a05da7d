// What the conversion does while the data file engine waits for a file that
// another program has marked as in use: its header's locked attribute or
// busy word (datafile/open_file.h, the busy-wait hook).
//
// This program holds its files exclusively, so no other program on this
// machine can really be writing such a file: the mark is mostly left by a
// program that ended half-way.  It is never cleared here; the wait only
// ends when someone else clears it.
//
// With someone at the keyboard (a key source is in use: the terminal) the
// notice window (runtime/busy_file_notice.h) is up for as long as the wait
// lasts and is removed once the file is free.  The wait has no limit then:
// the operator ends it with Ctrl-Break and the Program Stop prompt.
//
// Without a key source nobody can see or answer anything: when the wait
// begins one line goes to standard error,
//
//   hvconv: waiting for <path>: it is marked in use by another program
//
// and once the engine's rounds of sleep reach kUnattendedBusyWaitMillis the
// program stops with the fatal report naming the file, code 5 "ACCESS
// DENIED" with the system error shown as 32 "SHARING VIOLATION" (the report
// of a file that another program holds open), exit code 255.  The time is
// counted in rounds of sleep, not read from a clock.
#pragma once

namespace hv::app {

inline constexpr int kUnattendedBusyWaitMillis = 30000;

// Installs the engine's busy-wait hook (start-up does this).
void installBusyFileWait();

}  // namespace hv::app
