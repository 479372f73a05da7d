/*
 * Keeps the account of a run, one entry for each database in the order worked on, and turns it
 * into the operator's texts. An entry is begun when its database is taken up, filled in through
 * the returned reference and marked done at the end. The final texts are then made from the
 * entries, either for a whole run or for one that stopped, and both share the same listing of
 * databases. That listing also yields the count and the record total used in the closing line.
 */
#include "app/summary.h"
#include "app/run_state.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine_info.h"

namespace hv::app {
namespace {

// Gives "1 record", but "0 records" and "5 records".
std::string records(uint32_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

std::string partLine(const char* kind, const std::string& file, PartOutcome outcome,
                     const std::string& converted) {
  std::string line = std::string("  ") + kind + " " + file + ": ";
  switch (outcome) {
    // A file with no outcome gets no line at all, so what was gathered in `line` is dropped.
    case PartOutcome::kNone: return std::string();
    case PartOutcome::kConverted: line += converted; break;
    case PartOutcome::kConvertedAlready: line += "converted already"; break;
    case PartOutcome::kKeysRebuilt: line += "keys rebuilt"; break;
  }
  return line + "\n";
}

// Zero stands for a database without a place in the profile and shows as "-".
std::string numberText(int number) { return number > 0 ? std::to_string(number) : "-"; }

// A converted location file's records, and those refused and kept.
std::string locationText(const DatabaseSummary& d) {
  // With 120 records, 2 refused and a kept name of LOC1.DUP this gives "120 records, 2 refused as
  // duplicates, kept in LOC1.DUP".
  std::string text = records(d.locationRecords);
  if (d.locationRefused > 0)
    text += ", " + std::to_string(d.locationRefused) + " refused as duplicate" +
            (d.locationRefused == 1 ? "" : "s") +
            (d.locationKept.empty() ? "" : ", kept in " + d.locationKept);
  return text;
}

// Location records are not part of this total, and a file converted already adds nothing: 40
// cemetery records converted now beside 10 remarks records converted already count as 40.
uint32_t convertedRecords(const DatabaseSummary& d) {
  uint32_t n = 0;
  if (d.cemetery == PartOutcome::kConverted) n += d.cemeteryRecords;
  if (d.remarks == PartOutcome::kConverted) n += d.remarksRecords;
  return n;
}

}  // namespace

RunSummary& runSummary() { return runState().summary; }

DatabaseSummary& beginDatabaseSummary(const std::string& description, int place) {
  RunSummary& run = runSummary();
  DatabaseSummary d;
  d.number = place;
  d.description = description;
  run.databases.push_back(d);
  // The reference is to the entry stored in the run, not to the local copy, so what the caller
  // sets through it reaches the summary.
  return run.databases.back();
}

DatabaseSummary& currentDatabaseSummary() {
  RunSummary& run = runSummary();
  // With no database begun yet, an entry with a blank description and number 0 is made, so there
  // is always one to return.
  if (run.databases.empty()) beginDatabaseSummary("", 0);
  return run.databases.back();
}

std::string baseName(const std::string& path) {
  // Either kind of slash counts. A path without one is returned whole, and one ending in a slash
  // gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The databases of the run (those done to their end only, with
// `doneOnly`), each with its files, then the profile's lines.
std::string databasesText(const RunSummary& run, bool doneOnly, size_t* count, uint32_t* total) {
  // `*count` is set here but `*total` is only added to, so the caller must start it at 0.
  std::string out;
  // In the order of the profile: an interrupted run's database is finished
  // first but listed in its place.
  std::vector<const DatabaseSummary*> ordered;
  for (const DatabaseSummary& d : run.databases)
    if (!doneOnly || d.done) ordered.push_back(&d);
  *count = ordered.size();
  // Only pointers are sorted, which leaves the run's own order as it was. The stable sort keeps
  // entries with equal numbers in the order they were worked on.
  std::stable_sort(
      ordered.begin(), ordered.end(),
      [](const DatabaseSummary* a, const DatabaseSummary* b) { return a->number < b->number; });
  for (const DatabaseSummary* entry : ordered) {
    const DatabaseSummary& d = *entry;
    out += "database " + numberText(d.number) + ": " + d.description;
    if (d.finishedInterrupted)
      out += d.release.empty() || d.release == run.release
                 ? " (interrupted run finished)"
                 : " (interrupted run finished, converted from " + d.release + ")";
    out += "\n";
    out += partLine("location file", d.locationFile, d.location, locationText(d));
    std::string cemetery = records(d.cemeteryRecords);
    out += partLine("cemetery file", d.cemeteryFile, d.cemetery, cemetery);
    if (d.cemetery == PartOutcome::kConvertedAlready) {
      // partLine ended the line with a line feed, which is taken off so that the words join the
      // same line: "converted already, keys rebuilt". The test above ensures that there is a line
      // to extend.
      out.pop_back();
      out += ", keys rebuilt\n";
    }
    out += partLine("remarks-name file", d.remarksFile, d.remarks, records(d.remarksRecords));
    if (d.remarks == PartOutcome::kConvertedAlready) {
      out.pop_back();
      out += ", keys rebuilt\n";
    }
    for (const std::string& report : d.duplicateReports)
      out += "  duplicate report " + report + "\n";
    for (const std::string& warning : d.warnings) out += "  warning: " + warning + "\n";
    *total += convertedRecords(d);
  }
  for (const std::string& report : run.profileReports)
    out += "profile file duplicate report " + report + "\n";
  for (const std::string& warning : run.profileWarnings)
    out += "profile file warning: " + warning + "\n";
  return out;
}

}  // namespace

std::string summaryText(const RunSummary& run) {
  size_t n = 0;
  uint32_t total = 0;
  std::string out = "hvconv: converted from " + run.release + "\n";
  out += databasesText(run, false, &n, &total);
  out += "hvconv: " + std::to_string(n) + (n == 1 ? " database, " : " databases, ") +
         records(total) + " converted\n";
  out += run.reconciled;
  return out;
}

std::string stoppedSummaryText(const RunSummary& run) {
  size_t n = 0;
  uint32_t total = 0;
  // Only databases marked done are listed and counted here. One cut short is handled below and
  // stays out of the total.
  const std::string databases = databasesText(run, true, &n, &total);
  // The database in hand when its location file was converted before the
  // stop: the records refused there are kept, and the rest is left.
  std::string inHand;
  for (const DatabaseSummary& d : run.databases) {
    // Done databases are in the listing already. One whose location file was not converted in this
    // run has nothing to tell.
    if (d.done || d.location != PartOutcome::kConverted) continue;
    inHand += "hvconv: database " + numberText(d.number) + " " + d.description +
              ": its location file " + d.locationFile + " was converted before the stop (" +
              locationText(d) + "); the rest of the database is left for the next run\n";
  }
  // With no database finished, the heading and closing line are left out, and the text is empty if
  // no location file was converted either.
  if (n == 0) return inHand;
  return "hvconv: before the stop, converted from " + run.release + "\n" + databases +
         "hvconv: " + std::to_string(n) + (n == 1 ? " database, " : " databases, ") +
         records(total) + " converted before the stop; the others are left for the next run\n" +
         inHand;
}

std::string progressLine(const DatabaseSummary& d) {
  std::string line = "hvconv: database " + numberText(d.number) + " " + d.description + ": ";
  // The cemetery file's outcome alone chooses the wording. With 40 cemetery and 10 remarks records
  // both converted, the line says "50 records converted".
  if (d.cemetery == PartOutcome::kConverted)
    line += records(convertedRecords(d)) + " converted";
  else
    line += "converted already, keys rebuilt";
  return line + "\n";
}

void reportDatabaseDone(DatabaseSummary& database) {
  // Set before the terminal test, because the summary of a stopped run lists only databases marked
  // done, whether or not a progress line was written.
  database.done = true;
  if (platform::terminalAttached()) return;
  const std::string line = progressLine(database);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace hv::app
