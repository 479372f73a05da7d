// Installing the programs: cmake --install into a scratch prefix, the .deb
// that CPack makes, and manual pages that name every option hvdat takes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::runApart;

// The answer is the exit status of the shell's command -v, which is 0 when the program is found.
// Both output streams are dropped, so the probe adds nothing to the test log. The name goes into
// the command unquoted, so callers pass plain program names.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

using testing::asRoff;

// The long options a usage text names.
std::set<std::string> optionsOf(const std::string& usage) {
  std::set<std::string> out;
  // Two hyphens must be followed by a lower-case letter, so a bare -- is not taken. The match ends
  // at the first character that is neither a letter nor a hyphen: --from=2.X yields --from.
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it)
    out.insert(it->str());
  return out;
}

class InstallTest : public runtime::testing::ScratchDirTest {
 protected:
  // Makes the build's .deb with CPack in a folder of the scratch folder; its
  // path, or empty with what CPack said in `said`.
  static fs::path makeDebianPackage(std::string* said) {
    const fs::path out = fs::current_path() / "packages";
    const Ran made =
        runApart(fs::current_path(), "cpack --config '" + std::string(HV_BINARY_DIR) +
                                         "/CPackConfig.cmake' -B '" + out.string() + "'");
    *said = made.out + made.err;
    if (made.code != 0) return {};
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".deb") return e.path();
    return {};
  }
};

TEST_F(InstallTest, CmakeInstallPutsBothProgramsAndTheirManualPagesIntoThePrefix) {
  const fs::path prefix = fs::current_path() / "prefix";
  // --prefix replaces the prefix configured in the build tree, which must already be built.
  const Ran r = runApart(fs::current_path(), "cmake --install '" + std::string(HV_BINARY_DIR) +
                                                 "' --prefix '" + prefix.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const char* program : {"hvconv", "hvdat"}) {
    const fs::path p = prefix / "bin" / program;
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
    // The installed copy is started by its full path, so a copy that cannot run from the prefix
    // fails here although the file exists.
    const Ran help = runApart(fs::current_path(), "'" + p.string() + "' --help");
    EXPECT_EQ(help.code, 0) << help.err;
    const fs::path page = prefix / "share" / "man" / "man1" / (std::string(program) + ".1.gz");
    ASSERT_TRUE(fs::exists(page)) << page;
    // The installed page is the page of the source, compressed.
    const Ran unpacked = runApart(fs::current_path(), "gzip -dc '" + page.string() + "'");
    // gzip -dc writes to standard output and leaves the .gz in place, which the file listing below
    // depends on.
    EXPECT_EQ(unpacked.out,
              readFile(fs::path(HV_SOURCE_DIR) / "man" / (std::string(program) + ".1")));
  }
  std::set<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(prefix))
    if (e.is_regular_file()) installed.insert(fs::relative(e.path(), prefix).string());
  // Comparing whole sets makes an extra installed file fail the test just as an absent one does.
  EXPECT_EQ(installed,
            (std::set<std::string>{"bin/hvconv", "bin/hvdat", "share/man/man1/hvconv.1.gz",
                                   "share/man/man1/hvdat.1.gz"}));
}

// The same under /usr, and the package's copyright file and changelog (the
// changelog compressed as Debian has it: gzip -9 without name or time) in
// its folder of /usr/share/doc, the changelog's top entry naming the
// package's version.
TEST_F(InstallTest, TheDebianPackageInstallsTheSameUnderUsr) {
  if (!have("cpack") || !have("dpkg-deb")) GTEST_SKIP() << "cpack or dpkg-deb missing";
  std::string said;
  const fs::path deb = makeDebianPackage(&said);
  ASSERT_FALSE(deb.empty()) << said;
  const Ran contents = runApart(fs::current_path(), "dpkg-deb -c '" + deb.string() + "'");
  ASSERT_EQ(contents.code, 0) << contents.err;
  std::set<std::string> files;
  const std::regex line("^-\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\./(\\S+)$");
  std::istringstream lines(contents.out);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) files.insert(m[1]);
  }
  EXPECT_EQ(files,
            (std::set<std::string>{
                "usr/bin/hvconv", "usr/bin/hvdat", "usr/share/doc/hvconv/changelog.Debian.gz",
                "usr/share/doc/hvconv/copyright", "usr/share/lintian/overrides/hvconv",
                "usr/share/man/man1/hvconv.1.gz", "usr/share/man/man1/hvdat.1.gz"}))
      << contents.out;
  const Ran fields =
      runApart(fs::current_path(), "dpkg-deb -f '" + deb.string() + "' Package Depends");
  EXPECT_NE(fields.out.find("Package: hvconv\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libsqlite3-0"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libncursesw6"), std::string::npos) << fields.out;

  const fs::path root = fs::current_path() / "root";
  ASSERT_EQ(runApart(fs::current_path(), "dpkg-deb -x '" + deb.string() + "' root").code, 0);
  const fs::path packaging = fs::path(HV_SOURCE_DIR) / "packaging";
  const fs::path doc = root / "usr" / "share" / "doc" / "hvconv";
  EXPECT_EQ(readFile(doc / "copyright"), readFile(packaging / "copyright"));
  const std::string packed = readFile(doc / "changelog.Debian.gz");
  ASSERT_GT(packed.size(), 10u);
  // The gzip header: no file name (flag 0x08), no time, the best compression.
  EXPECT_EQ(packed[3] & 0x08, 0);
  EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(packed[8], 2);
  const Ran changelog =
      runApart(fs::current_path(), "gzip -dc '" + (doc / "changelog.Debian.gz").string() + "'");
  ASSERT_EQ(changelog.code, 0) << changelog.err;
  EXPECT_EQ(changelog.out, readFile(packaging / "changelog.Debian"));
  const Ran version = runApart(fs::current_path(), "dpkg-deb -f '" + deb.string() + "' Version");
  ASSERT_EQ(version.code, 0) << version.err;
  EXPECT_EQ(
      changelog.out.substr(0, changelog.out.find('\n')),
      "hvconv (" + version.out.substr(0, version.out.find('\n')) + ") unstable; urgency=medium");
}

// lintian, where it is installed, reports no error of the package; of the
// programs of a hardened build it reports no missing hardening either.
TEST_F(InstallTest, LintianFindsNoErrorInTheDebianPackage) {
  if (!have("cpack") || !have("dpkg-deb")) GTEST_SKIP() << "cpack or dpkg-deb missing";
  if (!have("lintian"))
    GTEST_SKIP() << "lintian is not installed (apt-get install lintian): the package is not "
                    "checked";
  std::string said;
  const fs::path deb = makeDebianPackage(&said);
  ASSERT_FALSE(deb.empty()) << said;
  // --display-info shows the hardening tags too.
  const Ran checked = runApart(fs::current_path(), "lintian --display-info '" + deb.string() + "'");
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  std::istringstream lines(checked.out);
  for (std::string l; std::getline(lines, l);) {
    EXPECT_NE(l.rfind("E: ", 0), 0u) << l;
    if (HV_HARDENED) {
      EXPECT_EQ(l.find(": hardening-"), std::string::npos) << l;
    }
  }
}

// Every option of every command's help is in its manual page, and so are
// both programs' exit codes (hvconv's options and messages:
// tests/app/manual_page_test.cpp).
TEST_F(InstallTest, TheManualPagesNameEveryOptionMessageAndExitCode) {
  const std::string hvdatPage = readFile(fs::path(HV_SOURCE_DIR) / "man" / "hvdat.1");
  const std::string hvconvPage = readFile(fs::path(HV_SOURCE_DIR) / "man" / "hvconv.1");
  for (const char* command : {"info", "dump", "verify", "repair", "export", "list", "mkdemo"}) {
    SCOPED_TRACE(command);
    const Ran help = runApart(fs::current_path(), bin("hvdat") + " " + command + " --help");
    ASSERT_EQ(help.code, 0);
    EXPECT_NE(hvdatPage.find(".B hvdat " + std::string(command)), std::string::npos);
    for (const std::string& option : optionsOf(help.out))
      EXPECT_NE(hvdatPage.find(asRoff(option)), std::string::npos) << option;
  }
  for (const std::string& page : {hvdatPage, hvconvPage}) {
    EXPECT_NE(page.find(".SH EXIT STATUS"), std::string::npos);
    EXPECT_NE(page.find(".SH FILES"), std::string::npos);
    EXPECT_NE(page.find(".SH MESSAGES"), std::string::npos);
  }
  EXPECT_NE(hvdatPage.find(".B 2\n"), std::string::npos);
  if (have("groff")) {
    for (const char* page : {"hvconv.1", "hvdat.1"}) {
      const Ran warnings =
          runApart(fs::current_path(),
                   "groff -man -ww -z '" + std::string(HV_SOURCE_DIR) + "/man/" + page + "'");
      EXPECT_EQ(warnings.code, 0) << page;
      EXPECT_EQ(warnings.err, "") << page;
    }
  }
}

// A text with its line breaks and runs of blanks made single blanks, and a
// manual page's escaped hyphens plain.
std::string flowed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\-") == 0) continue;
    const char c = text[i] == '\n' ? ' ' : text[i];
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every command that hvdat's help lists ends its own help with what its exit
// codes 0, 1 and 2 mean, and the manual page's EXIT STATUS says the same for
// it.
TEST_F(InstallTest, EveryCommandsHelpEndsWithItsExitCodesAsTheManualPageSaysThem) {
  const std::string page = readFile(fs::path(HV_SOURCE_DIR) / "man" / "hvdat.1");
  const size_t from = page.find(".SH EXIT STATUS\n");
  ASSERT_NE(from, std::string::npos);
  const std::string exitStatus = page.substr(from, page.find("\n.SH ", from + 1) - from);
  const Ran usage = runApart(fs::current_path(), bin("hvdat") + " --help");
  ASSERT_EQ(usage.code, 0);
  const size_t list = usage.out.find("Commands:\n");
  ASSERT_NE(list, std::string::npos) << usage.out;
  std::vector<std::string> commands;
  const std::regex commandLine("^  ([a-z]+) .*");
  std::istringstream lines(usage.out.substr(list + 10));
  for (std::string l; std::getline(lines, l) && !l.empty();) {
    std::smatch m;
    if (std::regex_match(l, m, commandLine)) commands.push_back(m[1]);
  }
  ASSERT_FALSE(commands.empty()) << usage.out;
  const std::regex codes("Exit code: 0 .+[,;] 1 .+[,;] 2 bad command line(,? .+)?\\.");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Ran help = runApart(fs::current_path(), bin("hvdat") + " " + command + " --help");
    ASSERT_EQ(help.code, 0) << help.err;
    const size_t last = help.out.rfind("\n\n");
    ASSERT_NE(last, std::string::npos) << help.out;
    const std::string said = flowed(help.out.substr(last + 2));
    EXPECT_TRUE(std::regex_match(said, codes)) << said;
    const std::string entry = ".TP\n.B " + command + "\n";
    const size_t at = exitStatus.find(entry);
    ASSERT_NE(at, std::string::npos) << exitStatus;
    const size_t text = at + entry.size();
    const std::string paged = flowed(exitStatus.substr(text, exitStatus.find("\n.", text) - text));
    EXPECT_EQ("Exit code: " + paged, said);
  }
}

}  // namespace
}  // namespace hv::tools
