// A journal removed after a stopped run, as an operator may remove it.  A
// conversion is stopped at one platform call after another, HVCONV.JNL is
// removed, and the conversion is run again: it converts every record as an
// uninterrupted run does, or it refuses with plain words after the fatal
// report and leaves the installation as it was; an operator who then does
// what the words say gets the converted installation.  Besides: a rename cut
// off between a data file and its companions is completed, files left
// behind by an erase cut off are removed only where the new files hold what
// they held, no run that ends well leaves a temporary file, and files put
// back from a backup for only part of a database are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "runtime/base/exit.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/installations.h"
#include "tests/app/fixtures/run_program.h"

namespace fs = std::filesystem;

namespace hv::fixtures {
namespace {

struct Release {
  void (*write)(const std::string&);
  const char* from;
};
const Release k2x{write2xInstallation, "--from=2.X"};
const Release k3x{write3xInstallation, "--from=3.X"};

bool isTemporaryName(const std::string& name) {
  for (const char* t : {"LOC_TMP.", "CEMTEMP.", "CEMTEMP3.", "REMTEMP."})
    if (name.rfind(t, 0) == 0) return true;
  return false;
}

std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (isTemporaryName(e.path().filename().string())) found.push_back(e.path().filename());
  return found;
}

// The lines after the fatal report that say what happened and what to do
// (each begins "hvconv: "); empty when the report stands alone.
std::vector<std::string> plainWords(const std::string& err) {
  std::vector<std::string> lines;
  const size_t report = err.find("\nERROR CODE:");
  if (report == std::string::npos) return lines;
  size_t at = err.find('\n', report + 1);
  while (at != std::string::npos && at + 1 < err.size()) {
    const size_t end = err.find('\n', at + 1);
    const std::string line = err.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (line.rfind("hvconv: ", 0) == 0) lines.push_back(line);
    at = end;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// "A, B and C" back to its names.
std::vector<std::string> namesIn(std::string list) {
  std::vector<std::string> names;
  for (size_t at; (at = list.find(" and ")) != std::string::npos;) list.replace(at, 5, ", ");
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = list.find(", ", start);
    names.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return names;
}

// The text after `lead` up to the first of `ends`.
std::string after(const std::string& text, const std::string& lead, const std::string& ends) {
  const size_t at = text.find(lead);
  if (at == std::string::npos) return {};
  const size_t from = at + lead.size();
  return text.substr(from, text.find_first_of(ends, from) - from);
}

void copyOver(const std::string& from, const std::string& to, const std::string& base = "") {
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (base.empty() || name.rfind(base + ".", 0) == 0)
      fs::copy_file(e.path(), to + "/" + name, fs::copy_options::overwrite_existing);
  }
}

// An operator at a stopped installation: the backup made before the first
// run, and the journal the stopped run left (empty when it left none).
struct Operator {
  std::string dir;
  std::string backup;
  std::vector<uint8_t> journal;
  bool preferJournal = true;  // of "put HVCONV.JNL back ... or restore the backup"

  // Does what the words say; false when they say nothing to do.
  bool follow(const std::string& words) {
    const std::string chmod = after(words, "(chmod u+w ", ")");
    if (!chmod.empty()) {
      fs::permissions(dir + "/" + chmod, fs::perms::owner_write, fs::perm_options::add);
      return true;
    }
    std::string remove = after(words, "hvconv: remove ", ";(");
    while (!remove.empty() && remove.back() == ' ') remove.pop_back();
    if (!remove.empty()) {
      for (const std::string& name : namesIn(remove))
        EXPECT_TRUE(fs::remove(dir + "/" + name)) << name;
      return true;
    }
    const std::string files =
        after(words, "put every file of the database back from the backup (", ")");
    const bool journalOffered = words.find("put HVCONV.JNL back") != std::string::npos;
    const bool backupOffered =
        !files.empty() || words.find("restore the backup") != std::string::npos;
    if (journalOffered && !journal.empty() && (preferJournal || !backupOffered)) {
      testfiles::writeFileBytes(dir + "/HVCONV.JNL", journal);
      return true;
    }
    if (!files.empty()) {
      const std::string list = files.substr(0, files.find(" with their"));
      for (const std::string& name : namesIn(list))
        copyOver(backup, dir, name.substr(0, name.find('.')));
      return true;
    }
    if (words.find("restore the backup") != std::string::npos) {
      copyOver(backup, dir);
      return true;
    }
    return false;
  }
};

// What a refused run must leave as it found: every file but the dump file
// and the profile's key files, which every run builds from the profile's
// records before it looks at any database.
Files refusalLeaves(const std::string& dir) {
  Files files = result(dir);
  for (auto it = files.begin(); it != files.end();)
    it = it->first.rfind("HVLPRO.", 0) == 0 && it->first != "HVLPRO.DAT" ? files.erase(it) : ++it;
  return files;
}

// The kind of a refusal's words, by what they say was found.
std::string kindOf(const std::string& words) {
  for (const char* found :
       {"is read-only", "holds the old records of", "holds none yet", "has no whole header",
        "holds the same records as", "both hold records in the old layout", "was cut off",
        "memo texts are in no", "may hold only part of its records", "that no database"})
    if (words.find(found) != std::string::npos) return found;
  return words;
}

// Runs the conversion until it ends well, following the words of every
// refusal; each refusal must give plain words and change nothing.  The
// number of refusals in *refusals.
void runUntilConverted(Operator& op, const char* from, const Files& expected, int* refusals,
                       std::set<std::string>* seen = nullptr) {
  for (int round = 0; round < 6; ++round) {
    const Files before = refusalLeaves(op.dir);
    const RunResult r = runHvconv(op.dir, {from});
    if (r.exitCode == 0) {
      expectSameFiles(result(op.dir), expected);
      EXPECT_EQ(temporaryFiles(op.dir), std::vector<std::string>{});
      return;
    }
    ++*refusals;
    ASSERT_EQ(r.exitCode, 255) << r.err;
    const std::vector<std::string> words = plainWords(r.err);
    ASSERT_FALSE(words.empty()) << "a bare report:\n" << r.err;
    expectSameFiles(refusalLeaves(op.dir), before);
    if (seen != nullptr) seen->insert(kindOf(joined(words)));
    ASSERT_TRUE(op.follow(joined(words))) << "nothing to do in:\n" << r.err;
    if (::testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << "still not converted after following the words six times";
}

// How many of each kind of call an uninterrupted run makes.
std::vector<uint64_t> callsByKind(const Release& r) {
  testfiles::ScratchDirectory dir;
  r.write(dir.path());
  const std::string counts = dir.path() + ".counts";
  const RunResult run = runHvconv(dir.path(), {r.from}, [counts](platform::FaultEnv& e) {
    runtime::addExitHandler(runtime::ExitStep::kRestore, [&e, counts] {
      std::string text;
      for (size_t k = 0; k < static_cast<size_t>(platform::CallKind::kCount); ++k)
        text += std::to_string(e.calls(static_cast<platform::CallKind>(k))) + "\n";
      testfiles::writeFileBytes(counts, std::vector<uint8_t>(text.begin(), text.end()));
    });
  });
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint64_t> out;
  std::istringstream in(readText(counts));
  for (uint64_t n; in >> n;) out.push_back(n);
  fs::remove(counts);
  return out;
}

struct StopPoint {
  std::optional<platform::CallKind> kind;  // none: a call of any kind
  uint64_t n;
};

// Where to stop: a spread of all calls, every rename (each boundary between
// the files of a rename) and a spread of the calls that mark files
// read-only, remove and create files.  HV_LOST_JOURNAL_EVERY_CALL=1 stops at
// every call instead.
std::vector<StopPoint> stopPoints(const Release& r, uint64_t total) {
  std::vector<StopPoint> points;
  auto spread = [&](std::optional<platform::CallKind> kind, uint64_t calls, uint64_t most) {
    for (uint64_t i = 0; i < std::min(calls, most); ++i)
      points.push_back({kind, calls <= most ? i + 1 : 1 + i * (calls - 1) / (most - 1)});
  };
  const char* every = std::getenv("HV_LOST_JOURNAL_EVERY_CALL");
  if (every != nullptr && std::string(every) == "1") {
    spread(std::nullopt, total, total);
    return points;
  }
  const std::vector<uint64_t> byKind = callsByKind(r);
  auto of = [&](platform::CallKind k) { return byKind.at(static_cast<size_t>(k)); };
  spread(std::nullopt, total, 16);
  spread(platform::CallKind::Rename, of(platform::CallKind::Rename), 32);
  // A rename marks the file read-only and puts its attributes back: a stop
  // before an even call of these leaves it read-only.
  for (uint64_t i = 0, pairs = of(platform::CallKind::SetReadOnly) / 2; i < 6 && pairs > 0; ++i)
    points.push_back({platform::CallKind::SetReadOnly, 2 * (1 + i * (pairs - 1) / 5)});
  spread(platform::CallKind::Remove, of(platform::CallKind::Remove), 8);
  spread(platform::CallKind::Create, of(platform::CallKind::Create), 8);
  return points;
}

void stopForgetTheJournalAndRunAgain(const Release& r) {
  const Reference ref = reference(r.write, r.from);
  int converted = 0, refused = 0;
  std::set<std::string> refusals;
  const std::vector<StopPoint> points = stopPoints(r, ref.calls);
  for (size_t i = 0; i < points.size(); ++i) {
    const StopPoint p = points[i];
    SCOPED_TRACE("stopped at " + std::string(p.kind ? platform::callKindName(*p.kind) : "call") +
                 " " + std::to_string(p.n));
    testfiles::ScratchDirectory dir, backup;
    r.write(dir.path());
    r.write(backup.path());
    const RunResult stopped = runHvconv(dir.path(), {r.from}, [p](platform::FaultEnv& e) {
      if (p.kind)
        e.stopAt(*p.kind, p.n);
      else
        e.stopAt(p.n);
    });
    ASSERT_EQ(stopped.exitCode, platform::FaultEnv::kStopExitCode) << stopped.err;
    Operator op{dir.path(), backup.path(), {}, i % 2 == 0};
    if (dir.exists("HVCONV.JNL")) op.journal = testfiles::readFileBytes(dir.file("HVCONV.JNL"));
    fs::remove(dir.file("HVCONV.JNL"));
    int refusalsHere = 0;
    runUntilConverted(op, r.from, ref.files, &refusalsHere, &refusals);
    if (::testing::Test::HasFailure()) return;
    (refusalsHere == 0 ? converted : refused) += 1;
  }
  // The stops reached both outcomes, and the refusals the words of a file
  // left read-only, of a conversion stopped half-way and (after a backup
  // put back) of a copy under the temporary name.
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
  for (const char* kind : {"is read-only", "holds the old records of", "holds the same records as"})
    EXPECT_TRUE(refusals.count(kind)) << kind;
}

TEST(LostJournal, A2xRunStoppedAnywhereWithoutItsJournalConvertsOrRefusesInPlainWords) {
  stopForgetTheJournalAndRunAgain(k2x);
}

TEST(LostJournal, A3xRunStoppedAnywhereWithoutItsJournalConvertsOrRefusesInPlainWords) {
  stopForgetTheJournalAndRunAgain(k3x);
}

// The installation after an uninterrupted run, in a directory of its own.
struct Converted {
  testfiles::ScratchDirectory dir;
  explicit Converted(const Release& r) {
    r.write(dir.path());
    EXPECT_EQ(runHvconv(dir.path(), {r.from}).exitCode, 0);
  }
};

// The files of `base` in `from` copied into `to` under the base `as`.
void copyAs(const std::string& from, const std::string& base, const std::string& to,
            const std::string& as) {
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(base + ".", 0) == 0)
      fs::copy_file(e.path(), to + "/" + as + name.substr(base.size()),
                    fs::copy_options::overwrite_existing);
  }
}

// A rename stopped after the data file and some companions: the data file
// is under the temporary name, the companions listed under the own name,
// one of them left read-only as the rename marks it.
TEST(LostJournal, ARenameCutOffBetweenItsFilesIsCompletedWithoutTheJournal) {
  struct Case {
    const Release* release;
    const char* own;
    const char* temporary;
    std::vector<std::string> leftUnderOwn;  // extensions
    const char* readOnly;                   // extension, or ""
  };
  const Case cases[] = {{&k2x, "LOC1", "LOC_TMP", {"MEM"}, ""},
                        {&k2x, "LOC1", "LOC_TMP", {"K01", "MEM"}, "K01"},
                        {&k2x, "CEM1", "CEMTEMP", {"K02", "MEM"}, "MEM"},
                        {&k2x, "REM1", "REMTEMP", {"K01", "K02"}, ""},
                        {&k3x, "CEM1", "CEMTEMP3", {"K03", "MEM"}, "K03"}};
  const Reference ref2 = reference(k2x.write, k2x.from);
  const Reference ref3 = reference(k3x.write, k3x.from);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " to " + c.temporary + " cut off before " +
                 c.leftUnderOwn.front());
    testfiles::ScratchDirectory dir;
    c.release->write(dir.path());
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(std::string(c.own) + ".", 0) != 0) continue;
      const std::string ext = name.substr(std::string(c.own).size() + 1);
      if (std::count(c.leftUnderOwn.begin(), c.leftUnderOwn.end(), ext) == 0)
        fs::rename(e.path(), dir.file(std::string(c.temporary) + "." + ext));
    }
    if (*c.readOnly != '\0')
      fs::permissions(dir.file(std::string(c.own) + "." + c.readOnly), fs::perms::owner_write,
                      fs::perm_options::remove);
    const Files staged = snapshot(dir.path());

    // The check changes nothing and says what the conversion will do.
    const RunResult check = runHvconv(dir.path(), {c.release->from, "--check"});
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_NE(check.out.find(std::string("a rename of ") + c.own + ".DAT to " + c.temporary +
                             ".DAT was cut off between the data file and its key and memo files"),
              std::string::npos)
        << check.out;
    EXPECT_TRUE(snapshot(dir.path()) == staged);

    const RunResult run = runHvconv(dir.path(), {c.release->from});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectSameFiles(result(dir.path()), c.release == &k2x ? ref2.files : ref3.files);
  }
}

// The check before the first change completes such a rename, as any run
// does first; when a later database then refuses the run, the words say
// what the check changed instead of "nothing was changed".
TEST(LostJournal, ARefusedRunSaysWhichCutRenameTheCheckCompleted) {
  testfiles::ScratchDirectory dir;
  k2x.write(dir.path());
  for (const char* ext : {"DAT", "K01"})
    fs::rename(dir.file(std::string("LOC1.") + ext), dir.file(std::string("LOC_TMP.") + ext));
  fs::remove(dir.file("CEM3.DAT"));
  const RunResult run = runHvconv(dir.path(), {k2x.from});
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.err.find("hvconv: every database was checked before the first change, and nothing "
                         "was changed but for a rename a stopped run had cut off, which the check "
                         "completed (to LOC_TMP.MEM); hvconv --check shows what each one needs"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(dir.exists("LOC_TMP.MEM"));
  EXPECT_FALSE(dir.exists("LOC1.MEM"));
}

// A companion under both names beside the renamed data file: which one
// belongs to it cannot be told, and nothing is touched.
TEST(LostJournal, ACompanionUnderBothNamesAfterACutRenameIsRefusedInPlainWords) {
  testfiles::ScratchDirectory dir;
  write2xInstallation(dir.path());
  fs::rename(dir.file("LOC1.DAT"), dir.file("LOC_TMP.DAT"));
  fs::rename(dir.file("LOC1.K01"), dir.file("LOC_TMP.K01"));
  fs::copy_file(dir.file("LOC1.MEM"), dir.file("LOC_TMP.MEM"));
  const Files before = refusalLeaves(dir.path());
  const RunResult r = runHvconv(dir.path(), {"--from=2.X"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("\n" + dir.file("LOC1.MEM") + " AND " + dir.file("LOC_TMP.MEM") +
                       "\nERROR CODE:999 TEMPORARY FILE FOUND BESIDE ITS OWN FILE\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(joined(plainWords(r.err))
                .find("hvconv: LOC1.MEM and LOC_TMP.MEM are both here, beside LOC_TMP.DAT "
                      "(LOC1.DAT renamed): hvconv cannot tell which of the two belongs to it; "
                      "nothing was changed\n"),
            std::string::npos)
      << r.err;
  expectSameFiles(refusalLeaves(dir.path()), before);
}

// A file under a temporary name beside its own file, in the states a
// stopped run, a backup put back or a removed file leave: the words say
// which file holds what, nothing is changed, and doing what they say leads
// to the converted installation; or the run sees that the temporary file
// is another database's and converts everything.
TEST(LostJournal, ATemporaryFileBesideItsOwnFileIsJudgedByWhatTheTwoHold) {
  struct Case {
    const char* name;
    void (*stage)(const std::string& dir, const std::string& original,
                  const std::string& converted);
    const char* words;  // the first line of the words; empty: converted at once
  };
  const Case cases[] = {
      {"the new file holds the first records of the temporary one",
       [](const std::string& dir, const std::string& original, const std::string& converted) {
         copyOver(original, dir);
         copyOver(converted, dir, "LOC1");
         copyAs(original, "LOC1", dir, "LOC_TMP");
       },
       "hvconv: LOC_TMP.DAT holds the old records of LOC1.DAT, whose conversion stopped before "
       "LOC_TMP.DAT was erased: LOC1.DAT, in the new layout, holds 4 of its 7 records; keep "
       "LOC_TMP.DAT; nothing was changed"},
      {"the temporary file is a later database's, its own file renamed",
       [](const std::string& dir, const std::string& original, const std::string& converted) {
         copyOver(converted, dir);
         for (const char* base : {"LOC3", "CEM3", "REM3"}) copyOver(original, dir, base);
         renameBase(dir, "LOC3", "LOC_TMP");
       },
       ""},
      {"a copy of the own file",
       [](const std::string& dir, const std::string& original, const std::string&) {
         copyOver(original, dir);
         copyAs(original, "LOC1", dir, "LOC_TMP");
       },
       "hvconv: LOC_TMP.DAT holds the same records as LOC1.DAT: a copy a stopped run left under "
       "the temporary name, beside the file put back from a backup; nothing was changed"},
      {"a copy of another database's file",
       [](const std::string& dir, const std::string& original, const std::string&) {
         copyOver(original, dir);
         copyAs(original, "REM3", dir, "REMTEMP");
       },
       "hvconv: REMTEMP.DAT holds the same records as REM3.DAT of database 3 (Third Board): a "
       "copy a stopped run left under the temporary name, beside the file put back from a "
       "backup; nothing was changed"},
      {"the only copy of a file the profile names",
       [](const std::string& dir, const std::string& original, const std::string&) {
         copyOver(original, dir);
         renameBase(dir, "LOC3", "LOC_TMP");
         copyOver(original, dir, "LOC1");
       },
       "hvconv: LOC1.DAT and LOC_TMP.DAT both hold records in the old layout, and not the same "
       "ones: LOC_TMP.DAT may hold the only copy of another database's location file, left by "
       "a run that stopped; keep both; nothing was changed"},
      {"an own file left read-only",
       [](const std::string& dir, const std::string& original, const std::string&) {
         copyOver(original, dir);
         fs::permissions(dir + "/CEM1.DAT", fs::perms::owner_write, fs::perm_options::remove);
       },
       "hvconv: CEM1.DAT is read-only, and the conversion could not erase it once its records "
       "are converted; a run of hvconv cut off while it renamed the file leaves it so; nothing "
       "was changed"},
  };
  testfiles::ScratchDirectory original;
  write2xInstallation(original.path());
  const Converted converted(k2x);
  const Reference ref = reference(k2x.write, k2x.from);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testfiles::ScratchDirectory dir;
    c.stage(dir.path(), original.path(), converted.dir.path());
    Operator op{dir.path(), original.path(), {}, false};
    if (*c.words != '\0') {
      const Files before = refusalLeaves(dir.path());
      const RunResult r = runHvconv(dir.path(), {k2x.from});
      EXPECT_EQ(r.exitCode, 255) << r.err;
      const std::vector<std::string> words = plainWords(r.err);
      ASSERT_FALSE(words.empty()) << r.err;
      EXPECT_EQ(words[0], c.words);
      expectSameFiles(refusalLeaves(dir.path()), before);
      ASSERT_TRUE(op.follow(joined(words)));
    }
    int refusals = 0;
    runUntilConverted(op, k2x.from, ref.files, &refusals);
    if (*c.words == '\0') {
      EXPECT_EQ(refusals, 0);
    }
  }
}

// What an erase cut off leaves under a temporary name, and a temporary data
// file no database takes: a run that ends with exit code 0 leaves no file
// under a temporary name; what it cannot show to be held elsewhere it keeps
// and says so.
TEST(LostJournal, ARunThatEndsWellLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    const Release* release;
    void (*stage)(const std::string& dir, const std::string& original2x);
    const char* words;  // empty: converted with exit code 0
  };
  const Case cases[] = {
      {"key and memo files of an erased cemetery file", &k2x,
       [](const std::string& dir, const std::string& original2x) {
         for (const char* ext : {"K01", "K02", "MEM"})
           fs::copy_file(original2x + "/CEM1." + ext, dir + "/CEMTEMP." + ext);
         fs::copy_file(original2x + "/REM1.K01", dir + "/REMTEMP.K01");
         // A key file no layout of the temporary name has.
         fs::copy_file(dir + "/LOC1.K02", dir + "/LOC_TMP.K02");
       },
       ""},
      {"a memo file with texts no location file holds", &k2x,
       [](const std::string& dir, const std::string& original2x) {
         for (const char* ext : {"K01", "MEM"})
           fs::copy_file(original2x + "/LOC1." + ext, dir + "/LOC_TMP." + ext);
       },
       "hvconv: LOC_TMP.MEM is what an erase cut off left of an old location file (LOC_TMP.DAT "
       "is gone), and 3 of its memo texts are in no location file of HVLPRO.DAT; no record "
       "refers to them any more; nothing was changed"},
      {"a memo file with texts no location file holds, which a rename would replace", &k2x,
       [](const std::string& dir, const std::string& original2x) {
         for (const char* base : {"LOC3", "CEM3", "REM3"}) copyOver(original2x, dir, base);
         for (const char* ext : {"K01", "MEM"})
           fs::copy_file(original2x + "/LOC1." + ext, dir + "/LOC_TMP." + ext);
       },
       "hvconv: LOC_TMP.MEM is what an erase cut off left of an old location file (LOC_TMP.DAT "
       "is gone), and 3 of its memo texts are in no location file of HVLPRO.DAT; no record "
       "refers to them any more; nothing was changed"},
      {"an empty data file under a temporary name no database takes", &k3x,
       [](const std::string& dir, const std::string& original2x) {
         copyAs(original2x, "REM2", dir, "REMTEMP");
       },
       ""},
      {"a data file with records under a temporary name no database takes", &k3x,
       [](const std::string& dir, const std::string& original2x) {
         copyAs(original2x, "REM3", dir, "REMTEMP");
       },
       "hvconv: REMTEMP.DAT holds 1 record of an old remarks-name file that no database of "
       "HVLPRO.DAT took: they may be the only copy of a database's records; the databases were "
       "converted, and REMTEMP.DAT is kept"},
  };
  testfiles::ScratchDirectory original2x;
  write2xInstallation(original2x.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted converted(*c.release);
    const Files done = result(converted.dir.path());
    const std::string dir = converted.dir.path();
    c.stage(dir, original2x.path());
    const Files before = refusalLeaves(dir);
    const RunResult r = runHvconv(dir, {c.release->from});
    if (*c.words == '\0') {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
      expectSameFiles(result(dir), done);
      continue;
    }
    EXPECT_EQ(r.exitCode, 255) << r.err;
    const std::vector<std::string> words = plainWords(r.err);
    ASSERT_FALSE(words.empty()) << r.err;
    EXPECT_EQ(words[0], c.words);
    expectSameFiles(refusalLeaves(dir), before);
  }
}

// Files of a database put back from a backup, but not all of them, after
// a run stopped while its new cemetery and remarks-name files were being
// filled, and the journal and the temporary files removed: the new file
// that stays may hold only part of its records, and the run refuses until
// every file of the database is back.
TEST(LostJournal, ADatabasePutBackOnlyInPartIsRefusedUntilAllOfItIsBack) {
  const Reference ref = reference(k2x.write, k2x.from);
  testfiles::ScratchDirectory backup;
  write2xInstallation(backup.path());
  // The first create call that finds the new cemetery and remarks-name
  // files both begun.
  uint64_t at = 0;
  for (uint64_t n = 1; n < 120 && at == 0; ++n) {
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    const RunResult stopped = runHvconv(dir.path(), {k2x.from}, [n](platform::FaultEnv& e) {
      e.stopAt(platform::CallKind::Create, n);
    });
    ASSERT_EQ(stopped.exitCode, platform::FaultEnv::kStopExitCode);
    if (dir.exists("CEMTEMP.DAT") && dir.exists("REM1.DAT") && dir.size("REM1.DAT") >= 85 &&
        testfiles::u16At(testfiles::readFileBytes(dir.file("REM1.DAT")), 19) == 51)
      at = n;
  }
  ASSERT_NE(at, 0u);
  for (const char* restored : {"REM1", "CEM1", "LOC1"}) {
    SCOPED_TRACE(std::string(restored) + " put back");
    testfiles::ScratchDirectory dir;
    write2xInstallation(dir.path());
    (void)runHvconv(dir.path(), {k2x.from},
                    [at](platform::FaultEnv& e) { e.stopAt(platform::CallKind::Create, at); });
    fs::remove(dir.file("HVCONV.JNL"));
    for (const std::string& name : temporaryFiles(dir.path())) fs::remove(dir.file(name));
    copyOver(backup.path(), dir.path(), restored);
    const Files before = refusalLeaves(dir.path());
    const RunResult r = runHvconv(dir.path(), {k2x.from});
    EXPECT_EQ(r.exitCode, 255) << r.err;
    EXPECT_NE(r.err.find("ERROR CODE:999 DATABASE PARTLY CONVERTED\n"), std::string::npos) << r.err;
    const std::string words = joined(plainWords(r.err));
    EXPECT_NE(words.find(" may hold only part of its records; nothing was changed\nhvconv: put "
                         "every file of the database back from the backup (LOC1.DAT, CEM1.DAT and "
                         "REM1.DAT with their key and memo files)"),
              std::string::npos)
        << r.err;
    expectSameFiles(refusalLeaves(dir.path()), before);
    Operator op{dir.path(), backup.path(), {}, false};
    ASSERT_TRUE(op.follow(words));
    int refusals = 0;
    runUntilConverted(op, k2x.from, ref.files, &refusals);
    EXPECT_EQ(refusals, 0);
  }
}

}  // namespace
}  // namespace hv::fixtures
