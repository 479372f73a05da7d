// The fatal error as a whole: report on standard error or through the
// display hook, the dump file with its system information block, the exit
// routine, current error 72 and exit code 255.  Each case runs in a child
// process, since fatalError ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "runtime/base/dump.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "runtime/base/failure.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

using testing_support::Child;
using testing_support::readFile;
using testing_support::runChild;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

platform::LocalTime clock(int day, int hour, int minute) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 11;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  return t;
}

// The exit routine notes the current error code and the size of the dump
// at the time it runs.
void noteAtExit() {
  addExitHandler([] {
    std::ofstream out("exit.txt");
    std::error_code ec;
    auto size = std::filesystem::file_size(kDumpFileName, ec);
    out << currentError() << " " << (ec ? 0 : size);
  });
}

std::vector<OpenFileInfo> sampleOpenFiles() {
  std::vector<OpenFileInfo> files(4);
  files[0] = {5, "FILE", {'O', ' ', 'R'}, "/data/CEMETERY.DAT"};
  files[1] = {12, "KEY", {' ', ' ', ' '}, "/data/CEMETERY.K01"};
  files[2] = {255, "MEMO", {'C', ' ', ' '}, ""};
  files[3] = {7, "OTHERKIND", {'S', 'L', ' '}, std::string(80, 'N')};
  return files;
}

// Splits CR LF lines; false when a line ends otherwise.
bool crlfLines(const std::string& text, std::vector<std::string>* lines) {
  lines->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos || lf == start || text[lf - 1] != '\r') return false;
    lines->push_back(text.substr(start, lf - 1 - start));
    start = lf + 1;
  }
  return true;
}

class FatalErrorTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return scratch_ / name; }
  testing_support::ScratchDir scratch_{"hvfatal"};
  const std::string dir_ = scratch_.path();
};

// A report as standard error shows it when that is a file or a pipe: the
// screen and the dump file keep CR LF, a log gets plain line feeds.
std::string withLineFeeds(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

const char kReportOpen[] =
    "VORLANE Version 2.1 Release 2105 11/03/126  9:15 PM\r\n"
    "ERROR IN OPEN\r\n"
    "ERROR CODE:2 FILE NOT FOUND\r\n"
    "DOS ERROR :0 \r\n";

TEST_F(FatalErrorTest, ReportToStandardErrorAndDumpWithSystemInformation) {
  Child c = runChild(dir_, [] {
    platform::FaultEnv e(platform::posixEnv());
    e.setClock(clock(3, 21, 15));
    platform::ScopedEnv use(e);
    setOpenFilesHook(sampleOpenFiles);
    noteAtExit();
    platform::recordSystemError(platform::kFileNotFound);
    setCurrentError(kFileNotFound);
    fatalError("ERROR IN OPEN", kFileNotFound);
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, withLineFeeds(kReportOpen));

  const std::string dump = readFile(path("VORLANE.DMP"));
  ASSERT_EQ(dump.substr(0, sizeof kReportOpen - 1), kReportOpen);
  std::vector<std::string> lines;
  ASSERT_TRUE(crlfLines(dump.substr(sizeof kReportOpen - 1), &lines));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("COMPUTER  :(PC-AT|PC-JR|PC-XT|PC|IBM comp\\(\\?\\)) "
                                            "80(86|186|286|386) (8087| )")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("OPER\\. SYS\\.:\\d+\\.\\d+"))) << lines[1];
  const char* labels[] = {"CONV MEM  :", "RAM VM    :", "DISK VM   :", "ALL       :"};
  unsigned long long largest[4], total[4];
  for (int i = 0; i < 4; ++i) {
    const std::string& l = lines[2 + i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, std::regex("(.{11})( {0,6}\\d+) ( {0,6}\\d+)"))) << l;
    EXPECT_EQ(m[1].str(), labels[i]);
    EXPECT_GE(m[2].length(), 7);  // %7lu: at least seven wide
    EXPECT_GE(m[3].length(), 7);
    largest[i] = std::stoull(m[2].str());
    total[i] = std::stoull(m[3].str());
    EXPECT_LE(largest[i], total[i]) << l;
  }
  EXPECT_EQ(largest[3], std::max({largest[0], largest[1], largest[2]}));
  EXPECT_EQ(total[3], total[0] + total[1] + total[2]);
  EXPECT_EQ(lines[6], "OPEN FILES:");
  EXPECT_EQ(lines[7], "  1| 05 FILE O R /data/CEMETERY.DAT");
  EXPECT_EQ(lines[8], "  2| 0C  KEY     /data/CEMETERY.K01");
  EXPECT_EQ(lines[9], "  3| FF MEMO C");
  EXPECT_EQ(lines[10], "  4| 07 OTHE SL  " + std::string(78, 'N'));
  EXPECT_EQ(lines[11], "-------------------");

  // The exit routine ran after the dump was complete, with code 72.
  EXPECT_EQ(readFile(path("exit.txt")), "72 " + std::to_string(dump.size()));
}

// A failure handed back and reported later shows what a report made at the
// failure would have shown, whatever the platform recorded since: its
// system error, its supplied text, its plain words.  In words, it is its
// error line and its note's lines.
TEST_F(FatalErrorTest, AFailureReportedLaterShowsWhatItsMomentShowed) {
  Child c = runChild(dir_, [] {
    platform::FaultEnv e(platform::posixEnv());
    e.setClock(clock(3, 21, 15));
    platform::ScopedEnv use(e);
    platform::recordSystemError(platform::kAccessDenied, platform::kSharingViolation);
    setFatalNote("hvconv: CEM1.DAT is held\nhvconv: end the other program\n");
    setSuppliedErrorText("TWO FILES ANSWER TO ONE NAME");
    const Failure held = failure("/data/CEM1.DAT", kSharingViolation);
    const Failure twins = failure("A.DAT AND a.dat", kSuppliedText);
    // What happens on the way back to the caller.
    platform::recordSystemError(platform::kNoError);
    setFatalNote("");
    setSuppliedErrorText("SOMETHING ELSE");
    setCurrentError(0);
    std::fputs((failureText(held, "  ") + "\n" + failureText(twins, "  ") + "\n").c_str(), stdout);
    std::fflush(stdout);
    addExitHandler([] { std::fputs(("note: " + fatalNote()).c_str(), stdout); });
    fatalError(twins);
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.out,
            "/data/CEM1.DAT: ERROR CODE:64 SHARING VIOLATION\n"
            "  CEM1.DAT is held\n"
            "  end the other program\n"
            "A.DAT AND a.dat: ERROR CODE:999 TWO FILES ANSWER TO ONE NAME\n"
            "  CEM1.DAT is held\n"
            "  end the other program\n"
            "note: hvconv: CEM1.DAT is held\nhvconv: end the other program\n");
  EXPECT_EQ(c.err,
            "VORLANE Version 2.1 Release 2105 11/03/126  9:15 PM\n"
            "A.DAT AND a.dat\n"
            "ERROR CODE:999 TWO FILES ANSWER TO ONE NAME\n"
            "DOS ERROR :32 SHARING VIOLATION\n");
}

TEST_F(FatalErrorTest, WithoutOpenFilesTheBlockHasNoFileList) {
  Child c = runChild(dir_, [] {
    platform::recordSystemError(platform::kAccessDenied, platform::kSharingViolation);
    fatalError("/data/CEMETERY.DAT", kSharingViolation);
  });
  EXPECT_EQ(c.status, 255);
  std::vector<std::string> lines;
  ASSERT_TRUE(crlfLines(readFile(path("VORLANE.DMP")), &lines));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[1], "/data/CEMETERY.DAT");
  EXPECT_EQ(lines[2], "ERROR CODE:64 SHARING VIOLATION");
  EXPECT_EQ(lines[3], "DOS ERROR :32 SHARING VIOLATION");
  EXPECT_EQ(lines[4].substr(0, 11), "COMPUTER  :");
  EXPECT_EQ(lines[9].substr(0, 11), "ALL       :");
  EXPECT_EQ(lines[10], "-------------------");
}

TEST_F(FatalErrorTest, TwoRunsAppendTwoReports) {
  writeFile(path("VORLANE.DMP"), "EARLIER\r\n");
  const char* second =
      "VORLANE Version 2.1 Release 2105 11/04/126  0:01 AM\r\n"
      "ERROR IN NEXT\r\n"
      "ERROR CODE:36 INVALID DATA FILE\r\n"
      "DOS ERROR :83 UNKNOWN DOS ERROR\r\n";
  struct Run {
    int day, hour, minute;
    const char* op;
    int code, last;
  } runs[] = {
      {3, 21, 15, "ERROR IN OPEN", 2, 2},
      {4, 0, 1, "ERROR IN NEXT", 36, 83},
  };
  for (const Run& r : runs) {
    Child c = runChild(dir_, [&] {
      platform::FaultEnv e(platform::posixEnv());
      e.setClock(clock(r.day, r.hour, r.minute));
      platform::ScopedEnv use(e);
      platform::recordSystemError(r.last);
      fatalError(r.op, r.code);
    });
    EXPECT_EQ(c.status, 255);
  }
  const std::string dump = readFile(path("VORLANE.DMP"));
  const std::string end = "-------------------\r\n";
  std::vector<std::string> chunks;
  size_t start = 0;
  for (size_t at; (at = dump.find(end, start)) != std::string::npos; start = at + end.size())
    chunks.push_back(dump.substr(start, at + end.size() - start));
  EXPECT_EQ(start, dump.size());  // nothing after the last block
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].substr(0, 9 + sizeof kReportOpen - 1),
            std::string("EARLIER\r\n") + kReportOpen);
  EXPECT_EQ(chunks[1].substr(0, std::strlen(second)), second);
  EXPECT_NE(chunks[1].find("\r\nCOMPUTER  :"), std::string::npos);
}

// A dump file that cannot be written changes nothing else; one that
// cannot be opened for appending is made anew.
TEST_F(FatalErrorTest, DumpFileFailuresAreIgnored) {
  std::filesystem::create_directory(path("VORLANE.DMP"));
  Child c = runChild(dir_, [] {
    platform::FaultEnv e(platform::posixEnv());
    e.setClock(clock(3, 21, 15));
    platform::ScopedEnv use(e);
    noteAtExit();
    platform::recordSystemError(2);
    fatalError("ERROR IN OPEN", 2);
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, withLineFeeds(kReportOpen));
  EXPECT_EQ(readFile(path("exit.txt")).substr(0, 3), "72 ");
  std::filesystem::remove(path("VORLANE.DMP"));

  writeFile(path("VORLANE.DMP"), "OLD REPORTS\r\n");
  c = runChild(dir_, [] {
    platform::FaultEnv e(platform::posixEnv());
    e.setClock(clock(3, 21, 15));
    e.failAt(platform::CallKind::Open, 1, platform::kAccessDenied);
    platform::ScopedEnv use(e);
    platform::recordSystemError(2);
    fatalError("ERROR IN OPEN", 2);
  });
  EXPECT_EQ(c.status, 255);
  const std::string dump = readFile(path("VORLANE.DMP"));
  EXPECT_EQ(dump.substr(0, sizeof kReportOpen - 1), kReportOpen);
  EXPECT_NE(dump.find("COMPUTER  :"), std::string::npos);
}

// With a terminal the display hook shows the report and standard error
// stays empty; without one the hook is not used.
TEST_F(FatalErrorTest, DisplayHookOnlyWithATerminal) {
  auto body = [] {
    platform::FaultEnv e(platform::posixEnv());
    e.setClock(clock(3, 21, 15));
    platform::ScopedEnv use(e);
    setFatalDisplayHook([](const std::string& report) { writeFile("shown.txt", report); });
    platform::recordSystemError(2);
    fatalError("ERROR IN OPEN", 2);
  };
  Child c = runChild(dir_, body, /*terminal=*/true);
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(readFile(path("shown.txt")), kReportOpen);
  EXPECT_EQ(c.out, "");
  std::filesystem::remove(path("shown.txt"));

  c = runChild(dir_, body, /*terminal=*/false);
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, withLineFeeds(kReportOpen));
  EXPECT_FALSE(std::filesystem::exists(path("shown.txt")));
}

// A fatal error while files are being closed at the end reports too, and
// the rest of the exit routine still runs; one while the report is being
// made ends the program without a second report.
TEST_F(FatalErrorTest, FailuresDuringTheEndAndDuringTheReport) {
  Child c = runChild(dir_, [] {
    addExitHandler(ExitStep::kRestore, [] { writeFile("restored.txt", "yes"); });
    addExitHandler([] {
      platform::recordSystemError(platform::kInvalidHandle);
      fatalError("ERROR IN CLOSE", kAccessDenied);
    });
    setCurrentError(kNormalEnd);
    endProgram(0);
  });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err.substr(c.err.find('\n') + 1),
            "ERROR IN CLOSE\nERROR CODE:5 ACCESS DENIED\n"
            "DOS ERROR :6 INVALID HANDLE\n");
  EXPECT_EQ(readFile(path("restored.txt")), "yes");
  std::filesystem::remove(path("VORLANE.DMP"));

  c = runChild(dir_, [] {
    noteAtExit();
    setOpenFilesHook(
        []() -> std::vector<OpenFileInfo> { fatalError("ERROR IN LIST", kInvalidData); });
    platform::recordSystemError(0);
    fatalError("ERROR IN ADD", kDuplicateKey);
  });
  EXPECT_EQ(c.status, 255);
  const std::string dump = readFile(path("VORLANE.DMP"));
  EXPECT_NE(dump.find("ERROR IN ADD\r\nERROR CODE:40 CREATES DUPLICATE KEY\r\n"),
            std::string::npos);
  EXPECT_EQ(dump.find("ERROR IN LIST"), std::string::npos);
  EXPECT_EQ(c.err.find("ERROR IN LIST"), std::string::npos);
  EXPECT_EQ(readFile(path("exit.txt")).substr(0, 3), "72 ");
}

}  // namespace
}  // namespace hv::runtime
