// What stands under a file's name, and what the file system under the
// installation can do.
//
// A FIFO in place of a data, memo, key or profile file makes the check,
// the conversion and verify stop by themselves at once, naming it, with
// nothing of the installation changed: no opening waits for the other end
// of the pipe.  A file system without the rename that refuses to replace,
// without hard links and without chmod (FUSE mounts, some network shares)
// converts exactly as any other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

using Clock = std::chrono::steady_clock;

std::string program(const std::string& name) { return std::string(HV_BINARY_DIR) + "/" + name; }

struct Ran {
  bool ended = false;  // by itself, before the deadline
  int code = -1;
  std::string output;  // standard output and error
};

// Runs a program of the build in dir with standard input from /dev/null
// and both output streams into one file beside dir; one still running
// after `limit` is killed, and said not to have ended.
Ran runWithin(const std::string& dir, const std::vector<std::string>& args,
              std::chrono::seconds limit) {
  const std::string outName = dir + ".out";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program(args[0]).c_str(), argv.data());
    _exit(122);
  }
  Ran r;
  int status = 0;
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline && !r.ended) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      r.ended = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!r.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = readText(outName);
  unlink(outName.c_str());
  return r;
}

bool isFifo(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(SpecialFiles, AFifoUnderAFileNameStopsEveryProgramAtOnceNamingItAndChangesNothing) {
  const char* const fifos[] = {"CEM1.DAT", "CEM1.MEM", "CEM1.K01", "HVLPRO.DAT"};
  struct Command {
    std::vector<std::string> args;
    int code;
    const char* named;  // what the output says, after the FIFO's name
  };
  const Command commands[] = {
      {{"hvconv", "--check", "--from=2.X"}, 255, " is not a regular file"},
      {{"hvconv", "--from=2.X"}, 255, " is not a regular file"},
      {{"hvdat", "verify", "."}, 1, ": it cannot be opened: it is not a regular file"},
  };
  for (const char* fifo : fifos) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(fifo) + " under " + command.args[0] + " " + command.args[1]);
      testfiles::ScratchDirectory dir;
      const std::string demo = program("hvdat") + " mkdemo '" + dir.path() +
                               "' --release 2.X --databases 3 --records 20 >/dev/null";
      ASSERT_EQ(std::system(demo.c_str()), 0);
      ASSERT_EQ(unlink(dir.file(fifo).c_str()), 0);
      ASSERT_EQ(mkfifo(dir.file(fifo).c_str(), 0644), 0);
      const Files before = result(dir.path());

      const Ran r = runWithin(dir.path(), command.args, std::chrono::seconds(10));
      EXPECT_TRUE(r.ended) << "still waiting after 10 seconds:\n" << r.output;
      EXPECT_EQ(r.code, command.code) << r.output;
      EXPECT_NE(r.output.find(std::string(fifo) + command.named), std::string::npos) << r.output;
      expectSameFiles(result(dir.path()), before);
      EXPECT_TRUE(isFifo(dir.file(fifo)));
      EXPECT_FALSE(dir.exists("HVCONV.JNL"));
    }
  }
}

// The calls of a file system that has neither the rename that refuses to
// replace nor hard links nor chmod.  Each refusal is noted by a letter in
// a file, so that the test sees that the run went through them.
struct Refusals {
  const char* what;
  int rename;
  int link;
  int chmod;
};

platform::FileSystemCalls refusing(const Refusals& r, int noteFd) {
  auto refuse = [noteFd](char letter, int err) {
    if (write(noteFd, &letter, 1) != 1) _exit(123);
    errno = err;
    return -1;
  };
  platform::FileSystemCalls calls;
  calls.renameNoReplace = [=](const char*, const char*) { return refuse('r', r.rename); };
  calls.link = [=](const char*, const char*) { return refuse('l', r.link); };
  calls.chmod = [=](const char*, unsigned) { return refuse('c', r.chmod); };
  return calls;
}

// Runs hvconv as runHvconv does (a FaultEnv with the fixed clock), over a
// real Env with these refusals; *refused gets the letters of the refused
// calls.
RunResult runRefused(const std::string& dir, const char* from, const Refusals& r,
                     std::string* refused) {
  char noteName[] = "/tmp/hvrefused.XXXXXX";
  const int noteFd = mkstemp(noteName);
  const testing_support::Child child = testing_support::runChild(dir, [&] {
    static std::unique_ptr<platform::Env> lacking = platform::posixEnvWith(refusing(r, noteFd));
    static platform::FaultEnv env(*lacking);
    env.setClock(fixedClock());
    platform::setEnv(&env);
    const char* argv[] = {"hvconv", from};
    app::hvconvMain(2, argv);
  });
  close(noteFd);
  *refused = readText(noteName);
  unlink(noteName);
  return {child.status, child.out, child.err};
}

size_t countOf(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

TEST(SpecialFiles, AFileSystemWithoutHardLinksOrChmodConvertsAsAnyOther) {
  const Refusals refusals[] = {
      {"no rename flag (EINVAL), no links (EPERM), no chmod (ENOSYS)", EINVAL, EPERM, ENOSYS},
      {"no renameat2 (ENOSYS), links unsupported (EOPNOTSUPP), chmod refused (EPERM)", ENOSYS,
       EOPNOTSUPP, EPERM},
      {"rename flag unsupported (EOPNOTSUPP), no link call (ENOSYS), chmod unsupported", EOPNOTSUPP,
       ENOSYS, EOPNOTSUPP},
  };
  struct Release {
    void (*write)(const std::string&);
    const char* from;
  };
  for (const Release& release :
       {Release{write2xInstallation, "--from=2.X"}, Release{write3xInstallation, "--from=3.X"}}) {
    testfiles::ScratchDirectory plain;
    release.write(plain.path());
    const RunResult expected = runHvconv(plain.path(), {release.from});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const Files converted = result(plain.path());
    for (const Refusals& r : refusals) {
      SCOPED_TRACE(std::string(release.from) + ", " + r.what);
      testfiles::ScratchDirectory dir;
      release.write(dir.path());
      std::string refused;
      const RunResult run = runRefused(dir.path(), release.from, r, &refused);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, expected.out);
      expectSameFiles(result(dir.path()), converted);
      // Every rename went the plain way, past both refusals, and the rename
      // guard's read-only mark was refused each time.
      EXPECT_GT(countOf(refused, 'r'), 0u);
      EXPECT_EQ(countOf(refused, 'l'), countOf(refused, 'r'));
      EXPECT_GT(countOf(refused, 'c'), 0u);
    }
  }
}

}  // namespace
}  // namespace hv::fixtures
