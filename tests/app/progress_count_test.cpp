// The record count of CONVERT_SCREEN watched while the program converts an
// installation: the platform is wrapped in an Env that, whenever the old
// cemetery file is moved away and whenever a record slot of a new cemetery
// or remarks-name data file is written (the engine's gathering of writes
// switched off, so that each record is written as it is added), notes what
// the display shows in the
// box's "DATA FILE :" and "RECORD ... OF ..." rows.  The run is the
// program's own (hvconvMain with --from, no terminal) in a child process,
// so the screens draw into the display model only.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/main_procedure.h"
#include "datafile/file_buffer.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "runtime/screen/display.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace hv::fixtures {
namespace {

using platform::Access;
using platform::Env;
using platform::FileHandle;
using platform::LocalTime;
using platform::Sharing;
using runtime::Display;

// CONVERT_SCREEN, 7 x 41, centred on the display.
constexpr int kBoxRows = 7;
constexpr int kBoxColumns = 41;
constexpr int kBoxTop = (Display::kRows - kBoxRows) / 2 + 1;
constexpr int kBoxLeft = (Display::kColumns - kBoxColumns) / 2 + 1;
constexpr int kDescriptionRow = kBoxTop + 3;  // box row 4
constexpr int kCountRow = kBoxTop + 5;        // box row 6

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the display showed at one moment of the run.
struct Sight {
  char event = 0;    // 'R': the file renamed away; 'W': a write to it
  std::string file;  // its name, upper case
  uint64_t offset = 0;
  std::string descriptionRow;
  std::string countRow;
};

// Passes every call to the base Env; notes a Sight, as one line of the log,
// at every rename of a file of `moved` and every write to a file of
// `written` (handles followed from open and create to close).
class ProgressWatch final : public platform::EnvWrapper {
 public:
  ProgressWatch(Env& base, int log, std::set<std::string> moved, std::set<std::string> written)
      : EnvWrapper(base), log_(log), moved_(std::move(moved)), written_(std::move(written)) {}

  int open(const std::string& path, Access access, Sharing sharing, FileHandle* out) override {
    const int rc = EnvWrapper::open(path, access, sharing, out);
    follow(rc, path, *out);
    return rc;
  }
  int create(const std::string& path, FileHandle* out) override {
    const int rc = EnvWrapper::create(path, out);
    follow(rc, path, *out);
    return rc;
  }
  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override {
    auto it = handles_.find(h);
    if (it != handles_.end()) note('W', it->second, offset);
    return EnvWrapper::write(h, offset, buf, n, written);
  }
  int close(FileHandle h) override {
    handles_.erase(h);
    return EnvWrapper::close(h);
  }
  int rename(const std::string& from, const std::string& to) override {
    const std::string name = upper(lastComponent(from));
    if (moved_.count(name) != 0) note('R', name, 0);
    return EnvWrapper::rename(from, to);
  }

 private:
  void follow(int rc, const std::string& path, FileHandle h) {
    const std::string name = upper(lastComponent(path));
    if (rc == 0 && written_.count(name) != 0) handles_[h] = name;
  }

  void note(char event, const std::string& file, uint64_t offset) {
    const Display& d = runtime::display();
    const std::string line = std::string(1, event) + " " + file + " " + std::to_string(offset) +
                             "\t" + d.text(kDescriptionRow, kBoxLeft, kBoxColumns) + "\t" +
                             d.text(kCountRow, kBoxLeft, kBoxColumns) + "\n";
    if (::write(log_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(121);
  }

  int log_;
  std::set<std::string> moved_;
  std::set<std::string> written_;
  std::map<FileHandle, std::string> handles_;
};

// One database of the profile, as the installation holds it before the run.
struct Database {
  std::string description;
  std::string cemeteryFile;  // e.g. "CEM1.DAT"
  std::string remarksFile;
  size_t burials = 0;      // live records of the old cemetery file
  size_t remarkNames = 0;  // live records of the old remarks-name file
};

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string dataFileName(const std::string& diskName) {
  const std::string name = upper(trimmed(diskName));
  return name.find('.') == std::string::npos ? name + ".DAT" : name;
}

size_t liveRecords(const std::string& path) {
  const DataFile f = readDataFile(path);
  return static_cast<size_t>(std::count_if(f.slots.begin(), f.slots.end(),
                                           [](const Slot& s) { return (s.status & 0x10) == 0; }));
}

// The databases of the installation's profile in physical order, read with
// the fixtures' own reader.
std::vector<Database> databasesOf(const std::string& dir) {
  std::vector<Database> list;
  for (const Slot& s : readDataFile(dir + "/HVLPRO.DAT").slots) {
    if ((s.status & 0x10) != 0) continue;
    Database db;
    db.description = text(profile(), s.data, "DESC");
    db.cemeteryFile = dataFileName(text(profile(), s.data, "D_NAME"));
    db.remarksFile = dataFileName(text(profile(), s.data, "R_NAME"));
    db.burials = liveRecords(dir + "/" + db.cemeteryFile);
    db.remarkNames = liveRecords(dir + "/" + db.remarksFile);
    list.push_back(db);
  }
  return list;
}

struct Watched {
  int exitCode = -1;
  std::string output;  // standard output and standard error of the run
  std::vector<Sight> sights;
};

// Runs the program with `from` in dir under a ProgressWatch.
Watched runWatched(const std::string& dir, const std::string& from,
                   const std::vector<Database>& dbs) {
  std::set<std::string> moved;
  std::set<std::string> written;
  for (const Database& db : dbs) {
    moved.insert(db.cemeteryFile);
    written.insert(db.cemeteryFile);
    written.insert(db.remarksFile);
  }
  char logName[] = "/tmp/hvprogress.XXXXXX";
  char outName[] = "/tmp/hvprogressout.XXXXXX";
  const int logFd = mkstemp(logName);
  const int outFd = mkstemp(outName);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int null = ::open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(outFd, STDERR_FILENO);
    static ProgressWatch watch(platform::posixEnv(), logFd, moved, written);
    platform::setEnv(&watch);
    // The count is watched at the write of each record: the engine makes
    // every write as it comes instead of gathering them.
    datafile::FileBuffer::setGathering(false);
    const std::string fromArgument = "--from=" + from;
    const char* argv[] = {"hvconv", fromArgument.c_str()};
    app::hvconvMain(2, argv);
  }
  Watched w;
  int status = 0;
  waitpid(pid, &status, 0);
  w.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(logFd);
  close(outFd);
  w.output = readText(outName);
  const std::string log = readText(logName);
  unlink(logName);
  unlink(outName);
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    const size_t blank = line.find(' ', 2);
    Sight s;
    s.event = line[0];
    s.file = line.substr(2, blank - 2);
    s.offset = std::stoull(line.substr(blank + 1, tab1 - blank - 1));
    s.descriptionRow = line.substr(tab1 + 1, tab2 - tab1 - 1);
    s.countRow = line.substr(tab2 + 1);
    w.sights.push_back(s);
  }
  return w;
}

// A counter as the six-digit picture shows it: right-aligned, no leading
// zeros, six blanks for 0.
std::string counter(size_t n) {
  const std::string digits = n == 0 ? "" : std::to_string(n);
  return std::string(6 - digits.size(), ' ') + digits;
}

// Box rows 4 and 6 of CONVERT_SCREEN as they must read.
std::string descriptionRow(const std::string& description) {
  return "\xBA DATA FILE : " + padded(description, 25) + " \xBA";
}
std::string countRow(size_t count, size_t total) {
  return "\xBA RECORD    : " + counter(count) + "   OF  " + counter(total) + std::string(7, ' ') +
         "\xBA";
}

// A record slot of a new data file: its number from 1, or 0 for a write
// before the first slot (the header).
uint32_t slotOf(const Layout& layout, uint64_t offset) {
  if (offset < layout.dataOffset()) return 0;
  return static_cast<uint32_t>((offset - layout.dataOffset()) / layout.recordLength()) + 1;
}

// For every database: both counters blank when its cemetery file is moved
// away; then at the write of each record, cemetery records first and then
// remarks-name records, the count shows that record's place 1, 2, 3 ... out
// of the database's total, under the database's description.
void expectProgress(const Watched& w, const std::vector<Database>& dbs, bool remarksCounted) {
  std::vector<std::string> movedInOrder;
  for (const Sight& s : w.sights)
    if (s.event == 'R') movedInOrder.push_back(s.file);
  std::vector<std::string> cemeteryFiles;
  for (const Database& db : dbs) cemeteryFiles.push_back(db.cemeteryFile);
  EXPECT_EQ(movedInOrder, cemeteryFiles);

  for (const Database& db : dbs) {
    SCOPED_TRACE(trimmed(db.description));
    const size_t remarkNames = remarksCounted ? db.remarkNames : 0;
    const size_t total = db.burials + remarkNames;

    std::vector<std::string> expectedRecords;
    for (size_t n = 1; n <= db.burials; ++n)
      expectedRecords.push_back(db.cemeteryFile + " " + std::to_string(n));
    for (size_t n = 1; n <= remarkNames; ++n)
      expectedRecords.push_back(db.remarksFile + " " + std::to_string(n));

    std::vector<std::string> records;
    bool movedAway = false;
    for (const Sight& s : w.sights) {
      if (s.event == 'R' && s.file == db.cemeteryFile) {
        movedAway = true;
        EXPECT_EQ(s.countRow, countRow(0, 0)) << "before the first record";
        EXPECT_EQ(s.descriptionRow, descriptionRow(db.description)) << "before the first record";
        continue;
      }
      if (s.event != 'W') continue;
      const bool cemetery = s.file == db.cemeteryFile;
      if (!cemetery && s.file != db.remarksFile) continue;
      const uint32_t slot = slotOf(cemetery ? cemeteryNew() : remarksNew(), s.offset);
      if (slot == 0) continue;
      records.push_back(s.file + " " + std::to_string(slot));
      EXPECT_EQ(s.countRow, countRow(records.size(), total)) << records.back();
      EXPECT_EQ(s.descriptionRow, descriptionRow(db.description)) << records.back();
    }
    EXPECT_TRUE(movedAway);
    EXPECT_EQ(records, expectedRecords);
  }
}

TEST(ProgressCount, RunsFromBlankThroughCemeteryThenRemarkNamesToEachDatabasesTotal) {
  struct Case {
    const char* from;
    void (*install)(const std::string&);
    bool remarksCounted;  // 3.X remarks-name files are not copied
  };
  const std::vector<Case> cases = {
      {"2.X", write2xInstallation, true},
      {"3.X", write3xInstallation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    testfiles::ScratchDirectory dir;
    c.install(dir.path());
    const std::vector<Database> dbs = databasesOf(dir.path());
    ASSERT_GE(dbs.size(), 2u);
    const Watched w = runWatched(dir.path(), c.from, dbs);
    EXPECT_EQ(w.exitCode, 0) << w.output;
    expectProgress(w, dbs, c.remarksCounted);
  }
}

}  // namespace
}  // namespace hv::fixtures
