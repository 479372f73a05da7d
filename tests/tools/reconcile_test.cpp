// hvdat reconcile: an installation converted by hvconv holds every record
// of the copy taken before, as the conversion's rules make it (both
// releases, the samples that came with the project; a run stopped half-way
// and finished: tests/app/reconcile_after_stop_test.cpp); each damage to a
// converted file is named, with the record and the field; the folders are
// only read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datafile/file_format.h"
#include "datafile/memo_file.h"
#include "tests/platform/lock_holder.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "tools/file_reading.h"
#include "tools/profile_files.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::run;
using testing::runApart;
using testing::copyOf;
using testing::demoOf;
using testing::snapshot;
using testing::writeFile;

std::string u(uint64_t n) { return std::to_string(n); }

std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The live records of the old files a conversion carries, counted from the
// files themselves: every location and cemetery file of the profile, and
// for 2.X every remarks-name file, each once.
uint64_t oldLiveRecords(const fs::path& dir, bool remarks) {
  Profile profile;
  std::string why;
  EXPECT_TRUE(readProfile(dir.string(), &profile, &why)) << why;
  std::set<std::string> counted;
  uint64_t live = 0;
  for (const ProfileDatabase& db : profile.databases)
    for (FileKind kind : {FileKind::kLocation, FileKind::kCemetery, FileKind::kRemarks}) {
      if (kind == FileKind::kRemarks && !remarks) continue;
      const std::string path = fs::weakly_canonical(db.path(kind)).string();
      if (!counted.insert(path).second) continue;
      DataFileReader file;
      EXPECT_TRUE(file.open(path, &why)) << why;
      EXPECT_TRUE(file.forEachSlot(
          1, file.readableSlots(),
          [&](uint32_t, const datafile::RecordPrefix& p, const uint8_t*) { live += !p.deleted(); },
          &why));
    }
  return live;
}

// A folder made writable, for copies of read-only samples.
void makeWritable(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  for (const auto& e : fs::directory_iterator(dir))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
}

// The bytes of a file changed in place.
void poke(const fs::path& file, uint64_t at, const std::string& bytes) {
  std::string all = readFile(file);
  ASSERT_LE(at + bytes.size(), all.size()) << file;
  all.replace(at, bytes.size(), bytes);
  writeFile(file, all);
}

// Where slot n of a data file lies, and where a field of it.
struct SlotPlace {
  uint64_t slot = 0;  // the slot's first byte (its prefix)
  std::map<std::string, uint64_t> field;
  uint32_t link = 0;
};
SlotPlace placeOf(const fs::path& file, uint32_t n) {
  DataFileReader reader;
  std::string why;
  EXPECT_TRUE(reader.open(file.string(), &why)) << why;
  SlotPlace p;
  p.slot = reader.header().dataOffset + uint64_t{n - 1} * reader.header().recordLength;
  for (const datafile::FieldDeclaration& f : reader.layout().fields)
    p.field[f.name] = p.slot + datafile::kRecordPrefixSize + f.offset;
  const std::string bytes = readFile(file);
  p.link = decodeU32(reinterpret_cast<const uint8_t*>(bytes.data()) + p.slot + 1);
  return p;
}

// The first live record of a file whose memo text takes more than one
// block (`longer`) or any block.
uint32_t recordWithMemo(const fs::path& file, bool longer) {
  DataFileReader reader;
  MemoReader memo;
  std::string why;
  EXPECT_TRUE(reader.open(file.string(), &why)) << why;
  EXPECT_TRUE(memo.open(memoFileOf(file.string()), &why)) << why;
  uint32_t found = 0;
  EXPECT_TRUE(reader.forEachSlot(
      1, reader.readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& p, const uint8_t*) {
        if (found != 0 || p.deleted() || p.link == 0) return;
        if (!longer) {
          found = n;
          return;
        }
        std::string why2;
        const uint8_t* block = memo.block(p.link, &why2);
        if (block != nullptr && decodeU32(block) != 0) found = n;
      },
      &why));
  EXPECT_NE(found, 0u) << file;
  return found;
}

class ReconcileTest : public runtime::testing::ScratchDirTest {
 protected:
  fs::path demo(const std::string& release, const std::string& name) {
    const fs::path dir = demoOf(release, name);
    EXPECT_FALSE(dir.empty()) << "hvdat mkdemo " << name;
    return dir;
  }
  fs::path converted(const fs::path& old, const std::string& release, const std::string& name) {
    const fs::path dir = copyOf(old, name);
    EXPECT_EQ(run(dir, bin("hvconv") + " --from=" + release), 0) << readFile(dir / "out.txt");
    fs::remove(dir / "out.txt");
    return dir;
  }
  Ran reconcile(const fs::path& old, const fs::path& made, const std::string& options = "") {
    return runApart(fs::current_path(),
                    bin("hvdat") + " reconcile " + old.string() + " " + made.string() + options);
  }
  // A converted installation reconciles with its old one: exit 0, every old
  // live record accounted for in the last line, and neither folder changed.
  void expectWhole(const fs::path& old, const fs::path& made, bool remarks) {
    const auto oldBefore = snapshot(old), newBefore = snapshot(made);
    const Ran r = reconcile(old, made);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(lastLine(r.out), "every old record is in the new files: " +
                                   u(oldLiveRecords(old, remarks)) + " records")
        << r.out;
    EXPECT_EQ(snapshot(old), oldBefore);
    EXPECT_EQ(snapshot(made), newBefore);
  }
};

// Both releases' demos and the samples that came with the project, each
// converted by hvconv: every old record is in the new files.
TEST_F(ReconcileTest, EveryConvertedInstallationHoldsEveryOldRecord) {
  for (const std::string release : {"2.X", "3.X"}) {
    SCOPED_TRACE(release);
    const fs::path old = demo(release, "old" + release);
    expectWhole(old, converted(old, release, "new" + release), release == "2.X");
  }
  for (const std::string release : {"2x", "3x"}) {
    const fs::path samples =
        fs::path(HV_SOURCE_DIR) / ".." / "shared" / "samples" / ("release-" + release);
    if (!fs::exists(samples)) continue;
    SCOPED_TRACE("sample " + release);
    const fs::path old = copyOf(samples, "sample" + release);
    makeWritable(old);
    expectWhole(old, converted(old, std::string(1, release[0]) + ".X", "converted" + release),
                release == "2x");
  }
}

// Each damage to a converted file is named by the record and the field it
// touched, and only that record is reported.
TEST_F(ReconcileTest, EachDamageToAConvertedFileIsNamed) {
  const fs::path old = demo("2.X", "old");
  const fs::path made = converted(old, "2.X", "new");
  const fs::path cem = made / "CEM1.DAT";
  const uint32_t withMemo = recordWithMemo(cem, false);
  const uint32_t longMemo = recordWithMemo(cem, true);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::string named;   // what the list says of the damaged record
    bool extra = false;  // a record more, rather than one missing or differing
  };
  auto changed = [](const fs::path& file, uint64_t at) {
    const char was = readFile(file)[at];
    poke(file, at, std::string(1, was == 'Z' ? 'Y' : 'Z'));
  };
  const Case cases[] = {
      {"a byte of a field of the new cemetery file",
       [&](const fs::path& d) {
         changed(d / "CEM1.DAT", placeOf(d / "CEM1.DAT", 3).field["FIRST_NAME"]);
       },
       "record 3 of CEM1.DAT: FIRST_NAME is \""},
      {"a slot of the new cemetery file marked deleted",
       [&](const fs::path& d) {
         poke(d / "CEM1.DAT", placeOf(d / "CEM1.DAT", 7).slot,
              std::string(1, static_cast<char>(datafile::kStatusDeleted)));
       },
       "record 7 of CEM1.DAT is marked deleted"},
      {"a record's memo link set to 0",
       [&](const fs::path& d) {
         poke(d / "CEM1.DAT", placeOf(d / "CEM1.DAT", withMemo).slot + 1, std::string(4, '\0'));
       },
       "record " + u(withMemo) + " of CEM1.DAT: REMARKS is \"\" (0 characters)"},
      {"a memo block's link set to 0, the text cut short",
       [&](const fs::path& d) {
         poke(d / "CEM1.MEM", datafile::memoBlockOffset(placeOf(d / "CEM1.DAT", longMemo).link),
              std::string(4, '\0'));
       },
       "record " + u(longMemo) + " of CEM1.DAT: REMARKS is \""},
      {"a changed record of the new location file",
       [&](const fs::path& d) {
         changed(d / "LOC1.DAT", placeOf(d / "LOC1.DAT", 2).field["CEMT_NAME"]);
       },
       "record 2 of LOC1.DAT: CEMT_NAME is \""},
      {"a refused location record marked deleted in its file",
       [&](const fs::path& d) {
         poke(d / "LOC1.DUP", placeOf(d / "LOC1.DUP", 1).slot,
              std::string(1, static_cast<char>(datafile::kStatusDeleted)));
       },
       "record 1 of LOC1.DUP is marked deleted"},
      {"a changed soundex code of the new remarks-name file",
       [&](const fs::path& d) {
         changed(d / "REM1.DAT", placeOf(d / "REM1.DAT", 4).field["SOUNDEX"]);
       },
       "record 4 of REM1.DAT: SOUNDEX is \""},
      {"a record more in the new remarks-name file (its last one once again)",
       [&](const fs::path& d) {
         std::string bytes = readFile(d / "REM1.DAT");
         datafile::FileHeader h;
         ASSERT_TRUE(datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), &h));
         bytes += bytes.substr(bytes.size() - h.recordLength);
         encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 5, h.recordCount + 1);
         encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 25, h.recordCount + 1);
         writeFile(d / "REM1.DAT", bytes);
       },
       "of REM1.DAT (NAME \"", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path damaged = copyOf(made, "damaged" + u(++n));
    c.damage(damaged);
    const Ran r = reconcile(old, damaged, " --list");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    const std::string all = u(oldLiveRecords(old, true));
    EXPECT_EQ(
        lastLine(r.out),
        c.extra ? "every old record is in the new files: " + all +
                      " records, but the new files hold 1 record more"
                : "1 of " + all + " old records is not in the new files as the conversion makes it")
        << r.out;
  }
}

// The list as CSV: a header row, then a row per field that differs with the
// value found and the one the conversion makes; the counts on standard
// error, ending with the last line.
TEST_F(ReconcileTest, TheListAsCsvRows) {
  const fs::path old = demo("2.X", "old");
  const fs::path made = converted(old, "2.X", "new");
  SlotPlace place = placeOf(made / "CEM1.DAT", 5);
  const std::string was = readFile(made / "CEM1.DAT").substr(place.field["MON_OF_BIRTH"], 3);
  poke(made / "CEM1.DAT", place.field["MON_OF_BIRTH"], "xyz");
  const Ran r = reconcile(old, made, " --format csv");
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string header =
      "database,file,status,old_record,new_file,new_record,key,field,new_value,converted_value,"
      "rule,note\r\n";
  ASSERT_EQ(r.out.substr(0, header.size()), header) << r.out;
  const std::string row = r.out.substr(header.size());
  EXPECT_NE(row.find(",differing,"), std::string::npos) << row;
  EXPECT_NE(row.find(",CEM1.DAT,5,"), std::string::npos) << row;
  std::string shown = was;
  shown.erase(shown.find_last_not_of(' ') + 1);
  EXPECT_NE(row.find(",MON_OF_BIRTH,xyz," + shown + ",MON_OF_BIRTH in upper case,\r\n"),
            std::string::npos)
      << row;
  EXPECT_EQ(row.find("\r\n"), row.size() - 2) << "one row: " << row;
  EXPECT_NE(lastLine(r.err).find(" old records is not in the new files"), std::string::npos)
      << r.err;
}

// A bad command line, a folder or profile that cannot be read, and a file
// that another program is writing.
TEST_F(ReconcileTest, RefusalsOfTheCommandLineAndTheFolders) {
  const fs::path old = demo("3.X", "old");
  const fs::path made = converted(old, "3.X", "new");
  struct Case {
    std::string arguments;
    int code;
    std::string said;
  };
  const Case cases[] = {
      {old.string(), 2, "NEW_DIR is missing: the converted installation"},
      {old.string() + " " + made.string() + " --from=4.X", 2, "--from takes 2.X or 3.X, not 4.X"},
      {old.string() + " " + made.string() + " --from", 2, "--from needs a value"},
      {old.string() + " " + made.string() + " --format json", 2,
       "--format takes text or csv, not json"},
      {old.string() + " " + made.string() + " --frm=2.X", 2, "unknown option --frm=2.X"},
      {old.string() + " " + made.string() + " " + old.string(), 2, "more than two folders given"},
      {old.string() + " " + (made / "nothing").string(), 1,
       "nothing: there is no such folder; nothing was reconciled"},
      {made.string() + "/.. " + made.string(), 1, "HVLPRO.DAT: there is no such file"},
      // A release given that the old files do not have: their records are
      // not judged by the other release's rules.
      {old.string() + " " + made.string() + " --from=2.X", 1, "not reconciled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = runApart(fs::current_path(), bin("hvdat") + " reconcile " + c.arguments);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
  }
  testing_support::LockHolder holder((made / "CEM2.DAT").string(),
                                     testing_support::LockKind::kRecordWrite);
  ASSERT_TRUE(holder.holding());
  const Ran r = reconcile(old, made);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("another program has it open"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hv::tools
