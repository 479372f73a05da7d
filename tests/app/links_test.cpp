// Files of the installation that are symbolic links to files outside it.
// The program reads through such a link (an old data file kept elsewhere is
// the operator's choice) but never writes through one: a file it makes
// replaces the link with a regular file of the installation, a file it
// would write in place through a link is refused, and the files outside
// keep their bytes and their permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/support/fault_env.h"

namespace hv::fixtures {
namespace {

namespace fs = std::filesystem;

struct OutsideFile {
  std::vector<uint8_t> bytes;
  unsigned mode = 0;
  bool operator==(const OutsideFile&) const = default;
};

std::map<std::string, OutsideFile> outsideFiles(const std::string& dir) {
  std::map<std::string, OutsideFile> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().filename().string()] = {testfiles::readFileBytes(e.path().string()),
                                         static_cast<unsigned>(st.st_mode & 07777)};
  }
  return out;
}

enum class Left { kLink, kRegularFile, kNothing };

Left whatIsAt(const std::string& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return Left::kLink;
  return fs::exists(st) ? Left::kRegularFile : Left::kNothing;
}

bool oldData(const std::string& name) {
  const std::string ext = name.substr(name.rfind('.') + 1);
  return ext == "DAT" || ext == "MEM";
}

TEST(Links, NothingIsWrittenThroughALinkToAFileOutsideTheInstallation) {
  const Reference ref = reference(write2xInstallation, "--from=2.X");
  struct Case {
    const char* what;
    const char* name;  // the link in the installation
    // Makes the link and what it points at; `outside` is the other directory.
    std::function<void(const std::string& dir, const std::string& outside)> arrange;
    std::function<void(platform::FaultEnv&)> faults;
    int exitCode;
    Left left;  // what is at the link's name after the run
    std::function<void(const testfiles::ScratchDirectory& dir, const RunResult& r)> check;
    // Made by the operator before the next run, which finishes the
    // conversion; null when there is no next run.
    std::function<void(const std::string& dir)> mend;
  };
  const Case cases[] = {
      {"the journal, linked to a file outside: the link replaced, everything converted",
       "HVCONV.JNL",
       [](const std::string& dir, const std::string& outside) {
         testfiles::writeFileBytes(outside + "/NOTES.TXT", std::vector<uint8_t>(200, 'j'));
         fs::create_symlink(outside + "/NOTES.TXT", dir + "/HVCONV.JNL");
       },
       {},
       0,
       Left::kNothing,
       [&ref](const testfiles::ScratchDirectory& dir, const RunResult&) {
         expectSameFiles(result(dir.path()), ref.files);
       },
       {}},
      {"the journal, linked to a missing file outside: replaced by a regular file",
       "HVCONV.JNL",
       [](const std::string& dir, const std::string& outside) {
         fs::create_symlink(outside + "/NEW.JNL", dir + "/HVCONV.JNL");
       },
       // Stopped once the journal is written and the first file is renamed.
       [](platform::FaultEnv& e) { e.stopAt(platform::CallKind::Rename, 1); },
       platform::FaultEnv::kStopExitCode,
       Left::kRegularFile,
       {},
       [](const std::string&) {}},
      {"the dump file, linked to a file outside, on a fatal stop: replaced by a regular file",
       "VORLANE.DMP",
       [](const std::string& dir, const std::string& outside) {
         testfiles::writeFileBytes(outside + "/LOG.TXT", {'k', 'e', 'e', 'p', '\n'});
         fs::create_symlink(outside + "/LOG.TXT", dir + "/VORLANE.DMP");
         // A cemetery file the profile names is missing.
         fs::rename(dir + "/CEM1.DAT", dir + "/CEM1.SAV");
       },
       {},
       255,
       Left::kRegularFile,
       [](const testfiles::ScratchDirectory& dir, const RunResult& r) {
         EXPECT_NE(r.err.find(dir.file("CEM1.DAT") + "\nERROR CODE:"), std::string::npos) << r.err;
         EXPECT_NE(readText(dir.file("VORLANE.DMP")).find(dir.file("CEM1.DAT") + "\r\nERROR CODE:"),
                   std::string::npos);
       },
       [](const std::string& dir) { fs::rename(dir + "/CEM1.SAV", dir + "/CEM1.DAT"); }},
      {"an old cemetery file kept outside: read through the link, converted in the installation",
       "CEM1.DAT",
       [](const std::string& dir, const std::string& outside) {
         fs::rename(dir + "/CEM1.DAT", outside + "/CEM1.DAT");
         fs::permissions(outside + "/CEM1.DAT", fs::perms(0664));
         fs::create_symlink(outside + "/CEM1.DAT", dir + "/CEM1.DAT");
       },
       {},
       0,
       Left::kRegularFile,
       [&ref](const testfiles::ScratchDirectory& dir, const RunResult&) {
         expectSameFiles(result(dir.path()), ref.files);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::ScratchDirectory outside;
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    c.arrange(dir.path(), outside.path());
    const Files before = snapshot(dir.path());
    const auto outsideBefore = outsideFiles(outside.path());

    const RunResult r = runHvconv(dir.path(), {"--from=2.X"}, c.faults);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(whatIsAt(dir.file(c.name)), c.left);
    EXPECT_TRUE(outsideFiles(outside.path()) == outsideBefore) << "a file outside changed";
    if (c.check) c.check(dir, r);
    if (c.exitCode == 255) {
      // Stopped before any old file moved: each is still there as it was.
      const Files after = snapshot(dir.path());
      for (const auto& [name, bytes] : before)
        if (oldData(name) && name != c.name) {
          EXPECT_TRUE(after.count(name) && after.at(name) == bytes)
              << name << " is gone or differs";
        }
    }
    if (!c.mend) continue;
    c.mend(dir.path());
    const RunResult finished = runHvconv(dir.path(), {"--from=2.X"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    if (finished.exitCode == 0) expectSameFiles(result(dir.path()), ref.files);
    EXPECT_TRUE(outsideFiles(outside.path()) == outsideBefore) << "a file outside changed";
  }
}

}  // namespace
}  // namespace hv::fixtures
