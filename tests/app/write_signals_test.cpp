// Writes that the system would answer with a signal that ends the process
// on the spot: a write to a pipe whose reader has gone (SIGPIPE) and a
// write past the process's file-size limit (SIGXFSZ).  The program is never
// ended by either.  A closed standard output or error only loses the lines
// written to it: the conversion goes on to its normal end.  A data file
// that may grow no further is a write cut short, as on a full disk: the
// fatal report, exit code 255, and a new run without the limit finishes the
// conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "app/journal.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"

namespace hv::fixtures {
namespace {

// The files without the change stamps of the data file headers (the
// files of refused location records among them), which carry the time of
// the run.
Files withoutStamps(Files files) {
  for (auto& [name, bytes] : files)
    if (name.size() > 4 &&
        (name.compare(name.size() - 4, 4, ".DAT") == 0 ||
         name.compare(name.size() - 4, 4, ".DUP") == 0) &&
        bytes.size() >= 83)
      std::fill(bytes.begin() + 75, bytes.begin() + 83, 0);
  return files;
}

// Runs the built program in dir with its standard output and standard
// error on one pipe, of which `keep` bytes are read before the read end is
// closed.  The signals have their default dispositions, as a shell leaves
// them.  The exit code, or 128 + the signal that ended it.
int runWithClosedOutput(const std::string& dir, size_t keep) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    const std::string program = std::string(HV_BINARY_DIR) + "/hvconv";
    execl(program.c_str(), program.c_str(), "--from=2.X", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(fds[1]);
  size_t got = 0;
  char buf[64];
  while (got < keep) {
    const ssize_t n = read(fds[0], buf, std::min(sizeof buf, keep - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(WriteSignals, AClosedOutputNeitherStopsTheConversionNorChangesItsExitCode) {
  // The program's own run with its output read to the end.
  testfiles::ScratchDirectory quiet;
  write2xInstallation(quiet.path());
  ASSERT_EQ(runWithClosedOutput(quiet.path(), SIZE_MAX), 0);
  const Files converted = withoutStamps(result(quiet.path()));

  for (size_t keep : {size_t{0}, size_t{20}}) {
    SCOPED_TRACE("the reader goes after " + std::to_string(keep) + " bytes");
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    EXPECT_EQ(runWithClosedOutput(dir.path(), keep), 0);
    expectSameFiles(withoutStamps(result(dir.path())), converted);
  }
}

// A one-database demo installation whose new cemetery file is larger than
// the journal.
void writeDemo(const std::string& dir) {
  const std::string line =
      std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir +
      "' --release 2.X --databases 1 --records 80 --seed 7 --force >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// The operation line of the fatal report in err.
std::string reportedFile(const std::string& err) {
  const size_t start = err.rfind("VORLANE Version ");
  if (start == std::string::npos) return {};
  const size_t from = err.find("\n", start);
  if (from == std::string::npos) return {};
  return err.substr(from + 1, err.find("\n", from + 1) - from - 1);
}

TEST(WriteSignals, AFileSizeLimitStopsTheRunWithTheReportAndANewRunFinishes) {
  const Reference ref = reference(writeDemo, "--from=2.X");
  testfiles::ScratchDirectory dir;
  writeDemo(dir.path());
  const RunResult limited = runHvconv(dir.path(), {"--from=2.X"}, [](platform::FaultEnv&) {
    // Room for the journal, not for the new cemetery file.
    const rlim_t limit = 2 * app::kJournalSlotSize + 1024;
    struct rlimit lim = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
  });
  EXPECT_EQ(limited.exitCode, 255) << limited.err;
  // The input/output failure report naming the data file that could not
  // grow, with the system error of a full disk.
  EXPECT_EQ(reportedFile(limited.err), dir.file("CEM1.DAT")) << limited.err;
  EXPECT_NE(limited.err.find("\nERROR CODE:5 ACCESS DENIED\nDOS ERROR :39 UNKNOWN DOS ERROR\n"),
            std::string::npos)
      << limited.err;
  EXPECT_TRUE(dir.exists("HVCONV.JNL"));

  const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
  ASSERT_EQ(finished.exitCode, 0) << finished.err;
  expectSameFiles(result(dir.path()), ref.files);
}

}  // namespace
}  // namespace hv::fixtures
