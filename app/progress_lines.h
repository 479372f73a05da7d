// Progress on standard error for a run without a terminal (a script, a
// log): besides the line each database gets when it is done, a line every
// few seconds while a database's records are converted,
//   hvconv: database 1 (OAK HILL TOWNSHIP): 24000 of 96000 records converted
// and, for a database that has had such a line, one as the keys of each of
// its new files are built,
//   hvconv: database 1 (OAK HILL TOWNSHIP): building the keys of CEM1.DAT
// followed, while they are built, by a line every few seconds with the
// records read of the file's slots, then the key files written,
//   hvconv: database 1 (OAK HILL TOWNSHIP): building the keys of CEM1.DAT: 400000 of 939890 records read
// so that a long run is visibly alive.  The lines follow the program's
// pulse (the break check of every loop statement); the clock is read every
// few hundred pulses.
#pragma once

#include <chrono>
#include <string>

namespace hv::app {

// Starts the lines (the run calls it when no terminal is attached).
void installProgressLines();
// The time between two lines (a few seconds; tests make it shorter).
void setProgressInterval(std::chrono::milliseconds interval);

// Called as the keys of a file are about to be built.
void reportKeyBuilding(const std::string& database, const std::string& file);

}  // namespace hv::app
