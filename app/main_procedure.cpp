#include "app/main_procedure.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/backup_reconcile.h"
#include "app/busy_file_wait.h"
#include "app/check_report.h"
#include "app/conv_data.h"
#include "app/conv_from.h"
#include "app/journal.h"
#include "app/plain_words.h"
#include "app/program_variables.h"
#include "app/progress_lines.h"
#include "app/run_log.h"
#include "app/run_state.h"
#include "app/statements.h"
#include "app/summary.h"
#include "datafile/disk_names.h"
#include "datafile/engine_hooks.h"
#include "datafile/key_build.h"
#include "datafile/name_cache.h"
#include "datafile/open_file.h"
#include "layouts/profile_names.h"
#include "platform/machine_info.h"
#include "platform/read_only_env.h"
#include "platform/run_lock.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/program/command_tail.h"
#include "runtime/program/startup.h"
#include "runtime/screen/display.h"
#include "runtime/screen/display_terminal.h"
#include "runtime/values/value.h"

namespace hv::app {

RunSettings& runSettings() { return runState().settings; }

namespace {

// Set once the main procedure has begun: an end before it returns, without
// a fatal report, is a stop the operator chose (Program Stop, the disk-error
// prompt's Abort, a termination request).
bool& procedureBegun() {
  static bool begun = false;
  return begun;
}

// Under the words of a database the check before the first change refused;
// the check may have completed a rename a stopped run cut off (which any
// run completes first of all), and then says so.
std::string nothingChangedText(const std::vector<std::string>& completed) {
  std::string changed = "nothing was changed";
  if (!completed.empty()) {
    changed += " but for a rename a stopped run had cut off, which the check completed (to ";
    for (size_t i = 0; i < completed.size(); ++i)
      changed += (i == 0 ? "" : ", ") + baseName(completed[i]);
    changed += ")";
  }
  return "hvconv: every database was checked before the first change, and " + changed +
         "; hvconv --check shows what each one needs (HVCONV.LOG holds the same report)\n";
}

// The plain words that go with the fatal report being made.
std::string fatalWords() {
  return !runtime::fatalNote().empty()
             ? runtime::fatalNote()
             : plainWordsFor(runtime::fatalReportCode(), runtime::fatalReportOperation(),
                             runtime::fatalReportSystemError());
}

void put(const std::string& text, std::FILE* stream) {
  if (text.empty()) return;
  std::fflush(stdout);
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// What the run tells at its end, once the terminal is given back: after a
// normal end the summary, on standard output; after a fatal report its
// plain words, and after a stop where it stopped and what finishes the
// work (a stop leaves the journal and half-built files for the next run),
// on standard error.  A conversion run also keeps it in the run log.
void tellTheOperator() {
  const bool conversion = procedureBegun() && !runSettings().check;
  if (runSummary().finished) {
    const std::string summary = summaryText(runSummary());
    put(summary, stdout);
    appendRunLog(runSummary().release, summary);
  } else if (runtime::fatalReportShown()) {
    const std::string words = fatalWords();
    // What this run converted before it stopped, which the words of the
    // stop do not say.
    const std::string done = conversion ? stoppedSummaryText(runSummary()) : std::string();
    put(done, stdout);
    // A database the check before the first change found not convertible:
    // the report of every database, which says what the others need too,
    // goes into the run log.
    const std::string& report = runSummary().refusedReport;
    const std::string unchanged =
        report.empty() ? std::string() : nothingChangedText(runSummary().completedRenames);
    put(words, stderr);
    put(unchanged, stderr);
    if (conversion)
      appendRunLog(programVariables().FROM_VERSION,
                   runtime::fatalReportText() + words + (report.empty() ? "" : report + unchanged) +
                       done);
  } else if (conversion) {
    const std::string stopped = stoppedText(workInHand());
    const std::string done = stoppedSummaryText(runSummary());
    put(done, stdout);
    put(stopped, stderr);
    appendRunLog(programVariables().FROM_VERSION, stopped + done);
  }
}

// Every database of the installation is checked, as --check checks it,
// before anything of any of them moves: a database that cannot be
// converted refuses the whole run with the fatal report the conversion
// would have made when it came to that database, and the check's report of
// every database goes into the run log.  The check goes through a view of
// the platform that refuses every change.  A profile that cannot be read or
// a journal that cannot be finished are left to the run, which stops at
// them before anything moves as well.
// A run given another release than the one an interrupted run was begun
// with finishes that run's database first, with its own release: said
// before anything starts (on standard error without a terminal) and in the
// run log.
void tellOfAnInterruptedRunOfTheOtherRelease() {
  JournalEntry e;
  if (!readJournal(&e) || e.step == JournalStep::kDone) return;
  const std::string begun = trimmed(e.release);
  const std::string chosen = trimmed(programVariables().FROM_VERSION);
  if (begun == chosen) return;
  const std::string text = "hvconv: an interrupted run of release " + begun +
                           " left the database " + trimmed(e.DESC) +
                           " half converted: it is finished first, from " + begun +
                           "; the other databases are converted from " + chosen + " as chosen\n";
  if (!platform::terminalAttached()) put(text, stderr);
  appendRunLog(chosen, text);
}

void checkWholeInstallation() {
  // Renames onto the names the conversion keeps an old file under
  // (LOC_TMP.DAT and its companions, ...) go through.
  std::vector<std::string>& completed = runSummary().completedRenames;
  auto temporaryName = [&completed](const std::string& path) {
    if (!layouts::isTemporaryBase(datafile::lastComponent(path))) return false;
    completed.push_back(path);
    return true;
  };
  platform::ReadOnlyEnv view(platform::env(), nullptr, temporaryName);
  CheckReport report;
  {
    platform::ScopedEnv scoped(view);
    report = runCheck(true);
  }
  if (!report.firstFailure) return;
  runSummary().refusedReport = checkReportText(report);
  stopIfFailed(report.firstFailure);
}

}  // namespace

void mainProcedure() {
  procedureBegun() = true;
  ProgramVariables& pv = programVariables();
  const RunSettings& settings = runSettings();
  if (settings.from.empty())
    CONV_FROM();
  else
    runtime::assign(runtime::textLiteral(settings.from), runtime::textVariable(pv.FROM_VERSION));
  runSummary().release = pv.FROM_VERSION;
  if (!settings.check) tellOfAnInterruptedRunOfTheOtherRelease();
  if (settings.check) {
    // The report is printed on the terminal given back; a fatal report of
    // the check itself goes to standard error.
    runtime::stopTerminalDisplay();
    runtime::setFatalDisplayHook(nullptr);
    const CheckReport report = runCheck();
    const std::string text = checkReportText(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    const int code = checkExitCode(report);
    runtime::setCurrentError(code == 0 ? runtime::kNormalEnd : runtime::kRunTimeHalt);
    runtime::endProgram(code);
  }

  checkWholeInstallation();
  CONV_DATA();
  if (!settings.backup.empty()) {
    // The proof reads every file again, with its own locks.
    closeAllOpenFiles();
    const Reconciled reconciled = reconcileWithBackup(settings.backup);
    runSummary().reconciled = reconciled.line;
    if (reconciled.missing) {
      runSummary().finished = true;
      runtime::endProgram(1);
    }
  }
  runSummary().finished = true;
}

void runConversionProgram(const CommandLine& commandLine) {
  RunSettings& settings = runSettings();
  settings.from = commandLine.from;
  settings.check = commandLine.check;
  settings.backup = commandLine.backup;
  installEngineHooks();
  // A directory's names are read once and kept for the run's lookups.
  datafile::keepDirectoryNames(true);
  installBusyFileWait();
  // Registered before start-up's own part of the last exit step, so it
  // runs after the terminal has been given back.
  runtime::addExitHandler(runtime::ExitStep::kRestore, tellTheOperator);
  const bool screen = platform::terminalAttached() && !(settings.check && !settings.from.empty());
  if (!platform::terminalAttached() && !settings.check) installProgressLines();
  runtime::setDisplayStartHook([screen] {
    if (!screen) return;
    runtime::startTerminalDisplay();
    // Key building draws nothing while it works; its progress is when it
    // answers a terminal that asks to be drawn again.
    datafile::setBuildProgressHook(
        [](datafile::BuildStage, uint32_t, uint32_t) { runtime::display().presentIfAsked(); });
  });
  static std::vector<const char*> argv;
  argv.clear();
  for (const std::string& arg : commandLine.programArguments) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  runtime::runProgram(static_cast<int>(argv.size()) - 1, argv.data(), mainProcedure);
}

namespace {
[[noreturn]] void leave(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
}  // namespace

void hvconvMain(int argc, const char* const* argv) {
  const CommandLine commandLine = parseCommandLine(argc, argv);
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "%s\n", commandLine.error.c_str());
    leave(255);
  }
  if (commandLine.help) {
    std::fputs(helpText().c_str(), stdout);
    leave(0);
  }
  if (commandLine.version) {
    std::fputs(versionText().c_str(), stdout);
    leave(0);
  }
  // The command line is checked before anything is asked.
  {
    std::vector<const char*> argv{};
    for (const std::string& arg : commandLine.programArguments) argv.push_back(arg.c_str());
    runtime::Options probe;
    if (!runtime::parseCommandTail(runtime::commandTail(static_cast<int>(argv.size()), argv.data()),
                                   &probe)) {
      std::fputs(runtime::kTooManyArgumentsText, stdout);
      leave(runtime::kStartupFailureExitCode);
    }
  }
  if (commandLine.from.empty() && !platform::terminalAttached()) {
    const bool cannotDraw = platform::terminalKind() == platform::TerminalKind::kCannotDraw;
    std::fputs((cannotDraw ? terminalCannotDrawText() : noTerminalText()).c_str(), stderr);
    leave(255);
  }
  // One run per installation, taken before anything of it is read: a
  // second run (or check) while the first is stopped or still working
  // would act on files the first one has half moved.
  int holder = 0;
  if (platform::lockInstallation(".", &holder) != 0) {
    std::fputs(anotherRunText(holder).c_str(), stderr);
    leave(255);
  }
  // The backup comes before anything of the installation moves, and only
  // with the installation held, so that no other run changes it meanwhile.
  if (!commandLine.backup.empty() && !backUpInstallation(commandLine.backup)) leave(255);
  // A check changes nothing: its run goes through a view of the platform
  // that refuses every change, the Env of the whole run from its start.
  static std::unique_ptr<platform::ReadOnlyEnv> checkView;
  if (commandLine.check) {
    checkView = std::make_unique<platform::ReadOnlyEnv>(platform::env());
    (void)platform::setEnv(checkView.get());
  }
  runConversionProgram(commandLine);
}

}  // namespace hv::app
