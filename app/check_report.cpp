#include "app/check_report.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "app/conv_data.h"
#include "app/declarations.h"
#include "app/journal.h"
#include "app/journal_expectations.h"
#include "app/preflight.h"
#include "app/program_variables.h"
#include "app/summary.h"
#include "datafile/disk_names.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "datafile/slot_survey.h"
#include "platform/fault_env.h"
#include "platform/signals.h"
#include "runtime/base/control_break.h"
#include "runtime/base/error.h"

namespace hv::app {
namespace {

using datafile::FileDeclaration;
using datafile::OpenPurpose;
using runtime::assign;
using runtime::textVariable;

constexpr char kResult[] = "#R\t";
constexpr char kConverting[] = "#V\t";  // a file this database converts
constexpr char kWarning[] = "#W\t";
constexpr char kNote[] = "hvconv: ";

// A termination request (SIGTERM, SIGHUP) is acted on as between any two
// statements of the program: it closes its files and ends with exit code
// 255.
void endOnTermination() {
  if (platform::pendingBreak() == platform::BreakRequest::kTerminate) runtime::checkBreak();
}

// How long the check waits on its child before it looks for a termination
// request again, should the request have come just before the wait began.
constexpr int kTerminationRoundMillis = 100;

pid_t waitFor(pid_t pid, int* status) {
  pid_t got;
  do got = waitpid(pid, status, 0);
  while (got < 0 && errno == EINTR);
  return got;
}

// Runs body in a child process whose standard error is collected; the
// child's standard input and output are /dev/null, so a fatal report in it
// goes to standard error.  Returns the child's exit code.  The child never
// outlives the check: the system kills it when the check ends, however the
// check ends, and a termination request to the check kills it, waits for
// it and then ends the check as the request always ends the program.
int inChild(const std::function<void()>& body, std::string* output) {
  endOnTermination();
  int fds[2];
  if (pipe(fds) != 0) return 255;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return 255;
  }
  if (pid == 0) {
    // Killed by the system when the check ends.  A check that ended before
    // the request was made is seen by the parent's number: the child has
    // been handed to another process already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(255);
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    body();
    std::fflush(stderr);
    _exit(0);
  }
  close(fds[1]);
  char buf[4096];
  while (true) {
    struct pollfd ready {};
    ready.fd = fds[0];
    ready.events = POLLIN;
    const int polled = poll(&ready, 1, kTerminationRoundMillis);
    if (platform::pendingBreak() == platform::BreakRequest::kTerminate) {
      kill(pid, SIGKILL);
      close(fds[0]);
      int status = 0;
      waitFor(pid, &status);
      endOnTermination();
      return 255;
    }
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (waitFor(pid, &status) != pid) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The file and error lines of a fatal report ("<file>: ERROR CODE:47 ...").
std::string failureOf(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : output) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (line.rfind("#", 0) != 0) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty() && line.rfind("#", 0) != 0) lines.push_back(line);
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].rfind("VORLANE ", 0) != 0) continue;
    std::string failure = lines[i + 1] + ": " + lines[i + 2];
    // The plain words that go with the report follow it.
    for (size_t j = i + 3; j < lines.size(); ++j)
      if (lines[j].rfind(kNote, 0) == 0) failure += "\n    " + lines[j].substr(std::strlen(kNote));
    return failure;
  }
  return lines.empty() ? std::string("the check stopped") : lines.back();
}

void emit(const PartCheck& p) {
  std::fprintf(stderr, "%s%s\t%s\t%s\t%s\t%u\t%u\t%u\n", kResult, p.part.c_str(), p.state.c_str(),
               p.file.c_str(), p.temporary.empty() ? "-" : p.temporary.c_str(), p.records,
               p.deleted, p.refused);
}

PartCheck parsePart(const std::string& line) {
  std::istringstream in(line.substr(3));
  PartCheck p;
  std::getline(in, p.part, '\t');
  std::getline(in, p.state, '\t');
  std::getline(in, p.file, '\t');
  std::getline(in, p.temporary, '\t');
  if (p.temporary == "-") p.temporary.clear();
  in >> p.records >> p.deleted >> p.refused;
  return p;
}

// Counts of an old file that would be converted, read through the view.
PartCheck countOld(const char* part, FileDeclaration& decl, const std::string& own,
                   bool temporary) {
  PartCheck p;
  p.part = part;
  p.state = temporary ? "temporary" : "convert";
  p.file = shownPath(own);
  if (temporary) p.temporary = shownPath(dataPathOf(decl));
  // What the slots hold, which is what the conversion reads.
  datafile::SlotSurvey survey;
  if (datafile::surveyFile(dataPathOf(decl), &survey) == 0) {
    p.records = survey.liveSlots;
    p.deleted = survey.deletedSlots;
  }
  return p;
}

// The location records that ADD would refuse: a cemetery number or an
// upper-cased name that an earlier record added already holds.
uint32_t refusedLocations(FileDeclaration& old) {
  FileDeclarations& f = files();
  std::vector<std::set<datafile::KeyValue>> seen(f.CLC.keys.size());
  uint32_t refused = 0;
  datafile::setSequence(old);
  while (!datafile::endOfFile(old)) {
    if (datafile::nextRecord(old) == runtime::kRecordNotAvailable) break;
    assign(field(old, "CEMT_NAME"), field(f.CLC, "CEMT_NAME"));
    assign(field(old, "CEMT_ID_NUM"), field(f.CLC, "CEMT_ID_NUM"));
    assign(field(old, "LAST_ADD"), field(f.CLC, "LAST_ADD"));
    std::vector<datafile::KeyValue> values;
    bool repeats = false;
    for (size_t k = 0; k < f.CLC.keys.size(); ++k) {
      const datafile::KeyDeclaration& key = f.CLC.keys[k];
      values.push_back(datafile::makeKeyValue(key, key.flags, f.CLC.buffer, f.CLC.fields));
      if ((key.flags & datafile::KEY_DUPLICATES) == 0 && seen[k].count(values.back()))
        repeats = true;
    }
    if (repeats) {
      ++refused;
      continue;
    }
    for (size_t k = 0; k < values.size(); ++k) seen[k].insert(values[k]);
  }
  datafile::closeDataFile(old);
  return refused;
}

// The check of one database, in the child: the same plan and checks as the
// conversion's pre-flight, then the counts.
void checkDatabase(const std::set<std::string>& converting, bool temporariesKnown) {
  FileDeclarations& f = files();
  std::vector<std::string> warnings;
  surveyWarnings() = &warnings;
  checkProfileNames();
  checkSingleNames();
  const bool old2 = from2X();
  DatabasePlan plan;
  const std::string location = dataPathOf(f.CL3);
  bool shared = false;
  for (const std::string& path : converting) shared = shared || datafile::samePath(path, location);
  if (shared) {
    plan.location = PartState::kConverted;
    plan.locationOpen = true;
  } else {
    plan = planLocation(plan, temporariesKnown);
  }
  plan = planCemetery(plan, temporariesKnown);
  // A cemetery or remarks-name file an earlier database converts is found
  // converted by this one.
  auto convertedEarlier = [&](const std::string& own) {
    for (const std::string& path : converting)
      if (datafile::samePath(path, own)) return true;
    return false;
  };
  const std::string cemetery = dataPathOf(f.CMT);
  const std::string remarks = dataPathOf(f.RMX);
  plan.cemeteryShared = convertedEarlier(cemetery);
  plan.remarksShared = old2 && convertedEarlier(remarks);
  if (plan.cemeteryShared) plan.cemetery = PartState::kConverted;
  if (plan.remarksShared) plan.remarks = PartState::kConverted;
  checkLocation(plan);
  checkCemetery(plan);

  // Location.
  if (shared) {
    PartCheck p;
    p.part = "location";
    p.state = "shared";
    p.file = shownPath(location);
    emit(p);
  } else if (plan.location == PartState::kConverted) {
    PartCheck p;
    p.part = "location";
    p.state = "converted";
    p.file = shownPath(location);
    emit(p);
  } else {
    const bool temporary = plan.location == PartState::kConvertTemporary;
    FileDeclaration& old = temporary ? f.CLX : f.CL3;
    PartCheck p = countOld("location", old, location, temporary);
    p.refused = refusedLocations(old);
    emit(p);
    std::fprintf(stderr, "%s%s\n", kConverting, location.c_str());
  }

  // Cemetery and remarks names.
  auto keysOnly = [](const char* part, const std::string& own, const char* state) {
    PartCheck p;
    p.part = part;
    p.state = state;
    p.file = shownPath(own);
    emit(p);
  };
  if (plan.cemeteryShared) {
    keysOnly("cemetery", cemetery, "shared");
  } else if (plan.cemetery == PartState::kConverted) {
    keysOnly("cemetery", cemetery, "converted");
  } else {
    const bool temporary = plan.cemetery == PartState::kConvertTemporary;
    emit(countOld("cemetery", temporary ? (old2 ? f.CMP : f.CT3) : (old2 ? f.CMO : f.CM3), cemetery,
                  temporary));
    std::fprintf(stderr, "%s%s\n", kConverting, cemetery.c_str());
  }
  if (!old2) {
    keysOnly("remarks", remarks, "keys");
  } else if (plan.remarksShared) {
    keysOnly("remarks", remarks, "shared");
  } else if (plan.remarks == PartState::kConverted) {
    keysOnly("remarks", remarks, "converted");
  } else {
    const bool temporary = plan.remarks == PartState::kConvertTemporary;
    emit(countOld("remarks", temporary ? f.RMT : f.RMO, remarks, temporary));
    std::fprintf(stderr, "%s%s\n", kConverting, remarks.c_str());
  }
  for (const std::string& w : warnings) std::fprintf(stderr, "%s%s\n", kWarning, w.c_str());
}

std::string count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string partText(const PartCheck& p) {
  std::string kind = p.part == "location"   ? "location file"
                     : p.part == "cemetery" ? "cemetery file"
                                            : "remarks-name file";
  std::string line = "  " + kind + " " + p.file + ": ";
  if (p.state == "shared")
    return line + "converted with database " + std::to_string(p.sharedWith) +
           (p.part == "location" ? "" : ", keys rebuilt");
  if (p.state == "converted")
    return line + (p.part == "location" ? "converted already" : "converted already, keys rebuilt");
  if (p.state == "keys") return line + "keys rebuilt";
  line += count(p.records, "record", "records") + ", " +
          count(p.deleted, "deleted slot", "deleted slots");
  if (p.part == "location")
    line += ", " + count(p.refused, "refused as duplicate", "refused as duplicates");
  if (p.state == "temporary") line += ", read from " + p.temporary;
  return line;
}

}  // namespace

CheckReport runCheck() {
  CheckReport report;
  ProgramVariables& pv = programVariables();
  report.release = pv.FROM_VERSION;
  platform::ReadOnlyEnv view = checkView(true);
  platform::ScopedEnv use(view);
  FileDeclarations& f = files();

  // An interrupted run's database is finished first; the temporary files
  // are its own.
  JournalEntry journal;
  const bool interrupted = readJournal(&journal) && journal.step != JournalStep::kDone;
  std::set<std::string> converting;  // files earlier databases convert
  std::vector<std::pair<std::string, int>> convertedBy;
  if (interrupted) {
    report.interrupted = "database " + trimmed(journal.DESC) + " stopped while " +
                         journalStepText(journal.step) + "; the conversion finishes it first";
    report.journalDifference = journalDifference(journal);
  }

  // The profile file, as key building opens it.
  markedFilesRefused() = true;
  std::string output;
  if (inChild(
          [&] {
            std::vector<std::string> warnings;
            surveyWarnings() = &warnings;
            checkSlots(f.PRO);
            datafile::openDataFile(f.PRO, OpenPurpose::kBuild);
            datafile::closeDataFile(f.PRO);
            for (const std::string& w : warnings)
              std::fprintf(stderr, "%s%s\n", kWarning, w.c_str());
          },
          &output) != 0) {
    report.profileReadable = false;
    report.profileFailure = failureOf(output);
    return report;
  }
  {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind(kWarning, 0) == 0) report.profileWarnings.push_back(line.substr(3));
  }

  datafile::openDataFile(f.PRO, OpenPurpose::kBuild);
  datafile::setSequence(f.PRO);
  while (!datafile::endOfFile(f.PRO)) {
    if (datafile::nextRecord(f.PRO) == runtime::kRecordNotAvailable) break;
    assign(field(f.PRO, "D_NAME"), textVariable(pv.DATA_FILE_NAME));
    assign(field(f.PRO, "R_NAME"), textVariable(pv.REMARKS_FILE_NAME));
    assign(field(f.PRO, "L_NAME"), textVariable(pv.LOCATION_FILE_NAME));
    DatabaseCheck db;
    db.number = static_cast<int>(report.databases.size()) + 1;
    std::string desc(25, ' ');
    assign(field(f.PRO, "DESC"), textVariable(desc));
    db.description = trimmed(desc);
    databaseInHand() = {db.number, db.description};

    if (interrupted && trimmed(pv.DATA_FILE_NAME) == trimmed(journal.D_NAME) &&
        trimmed(pv.REMARKS_FILE_NAME) == trimmed(journal.R_NAME) &&
        trimmed(pv.LOCATION_FILE_NAME) == trimmed(journal.L_NAME)) {
      db.convertible = true;
      db.failure = "finished from the interrupted run";
      report.databases.push_back(db);
      continue;
    }

    output.clear();
    const int code = inChild([&] { checkDatabase(converting, interrupted); }, &output);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(kResult, 0) == 0) {
        PartCheck p = parsePart(line);
        if (p.state == "shared")
          for (const auto& [path, number] : convertedBy)
            if (shownPath(path) == p.file) p.sharedWith = number;
        db.parts.push_back(p);
      } else if (line.rfind(kWarning, 0) == 0) {
        db.warnings.push_back(line.substr(3));
      } else if (line.rfind(kConverting, 0) == 0 && code == 0) {
        const std::string path = line.substr(3);
        converting.insert(path);
        convertedBy.emplace_back(path, db.number);
      }
    }
    db.convertible = code == 0;
    if (!db.convertible) db.failure = failureOf(output);
    report.databases.push_back(db);
  }
  datafile::closeDataFile(f.PRO);
  return report;
}

std::string checkReportText(const CheckReport& report) {
  std::string out = "hvconv --check: release " + report.release + "\n";
  if (!report.interrupted.empty()) out += "interrupted run: " + report.interrupted + "\n";
  if (!report.journalDifference.empty())
    out += "interrupted run: not finishable: " + std::string(kJournalFileName) +
           " recorded the directory, but " + report.journalDifference +
           "; restore the directory as the interrupted run left it, or, when every file of the "
           "database is back in its old release, remove " +
           kJournalFileName + "\n";
  if (!report.profileReadable)
    return out + "profile file HVLPRO.DAT: not convertible: " + report.profileFailure + "\n";
  for (const std::string& w : report.profileWarnings) out += "profile file warning: " + w + "\n";
  int convertible = 0;
  for (const DatabaseCheck& db : report.databases) {
    out += "database " + std::to_string(db.number) + ": " + db.description + "\n";
    for (const PartCheck& p : db.parts) out += partText(p) + "\n";
    for (const std::string& w : db.warnings) out += "  warning: " + w + "\n";
    if (db.convertible && !db.failure.empty())
      out += "  " + db.failure + "\n";
    else if (db.convertible)
      out += "  convertible\n";
    else
      out += "  not convertible: " + db.failure + "\n";
    if (db.convertible) ++convertible;
  }
  out += "hvconv --check: " + std::to_string(convertible) + " of " +
         std::to_string(report.databases.size()) + " databases convertible\n";
  return out;
}

int checkExitCode(const CheckReport& report) {
  if (!report.profileReadable || !report.journalDifference.empty()) return 255;
  for (const DatabaseCheck& db : report.databases)
    if (!db.convertible) return 255;
  return 0;
}

}  // namespace hv::app
