// hvdat export: an installation into one SQLite file, checked against the
// data files as the engine reads them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "datafile/slot_survey.h"
#include "tests/support/engine_statements.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_runs.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/profile_files.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

HV_ENGINE_STATEMENTS;

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::run;
using testing::runApart;
using testing::writeFile;

// Query results are compared as text, so counts are turned into text here before they are put in a
// query or an expected row.
std::string u(uint64_t n) { return std::to_string(n); }

// A value of a row as text, "NULL" for none.
using Row = std::vector<std::string>;

// Owns one read-only connection to an exported file. Query failures are recorded as test failures
// and give empty results, so a test goes on to its next check. Pass it by reference, since the
// destructor closes the handle.
class Db {
 public:
  explicit Db(const fs::path& path) {
    // Opened without the create flag, so a missing export is an error here and not a new, empty
    // database.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  ~Db() { sqlite3_close(db_); }
  // Collects the whole result before returning, so no statement stays open between queries. If the
  // SQL does not compile, st stays null: the loop is skipped, finalizing null does nothing, and
  // the result is empty.
  std::vector<Row> rows(const std::string& sql) {
    std::vector<Row> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << sqlite3_errmsg(db_);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      Row r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        // sqlite3_column_text gives a null pointer for an SQL NULL, and a string cannot be built
        // from that, hence the word. Integers arrive as decimal text, so 42 is compared as "42".
        r.push_back(sqlite3_column_type(st, i) == SQLITE_NULL ? "NULL"
                                                              : reinterpret_cast<const char*>(t));
      }
      out.push_back(r);
    }
    sqlite3_finalize(st);
    return out;
  }
  // The first column of the first row, or an empty string when there is none. A failed count query
  // therefore gives "", which equals no number, not even "0".
  std::string one(const std::string& sql) {
    const auto r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

// The expected row count, taken from a survey of the data file's slots and not from anything the
// export wrote.
uint32_t liveSlots(const std::string& path) {
  datafile::SlotSurvey s;
  EXPECT_EQ(datafile::surveyFile(path, &s), 0) << path;
  return s.liveSlots;
}

// The order matters: index k here goes with index k of ProfileDatabase::paths in the loops below.
const char* kTables[] = {"cemetery", "location", "remarks_name"};

// The LONG field `field` of every live record of the data file at `path`,
// as the engine reads it.
std::vector<int32_t> longsOf(const std::string& path, const std::string& field) {
  // Filled in the engine's reading order with repeats kept, so a caller can compare the size with
  // that of a set to find duplicates.
  std::vector<int32_t> out;
  datafile::FileDeclaration decl;
  EXPECT_EQ(declarationOfFile(path, &decl), 0) << path;
  const datafile::FieldDeclaration* f = nullptr;
  for (const auto& d : decl.fields)
    if (d.name == field) f = &d;
  // An EXPECT does not leave the function, so the test for null on the next line is what keeps f
  // from being used when the field is missing.
  EXPECT_NE(f, nullptr) << path << " " << field;
  if (f == nullptr) return out;
  // The disk name set below is just the last component, so the file's own folder has to be the
  // current one. The change outlasts the call: a later demo() builds its folder inside this one,
  // and callers need absolute paths.
  fs::current_path(fs::path(path).parent_path());
  decl.diskNameConstant = datafile::lastComponent(path);
  openDataFile(decl, datafile::OpenPurpose::kBuild);
  setSequence(decl);
  // nextRecord leaves the record in decl.buffer, where field offsets count from the start of the
  // data and leave out the slot's prefix.
  while (endOfFile(decl) == 0 && nextRecord(decl) == 0)
    out.push_back(decodeI32(decl.buffer.data() + f->offset));
  closeDataFile(decl);
  return out;
}

// Writes `name` into the text field `field` of record n of the profile.
void setProfileName(const fs::path& dir, uint32_t n, const std::string& field,
                    const std::string& name) {
  // Edits the data file's bytes directly and leaves the profile's key files as they were, still
  // holding the old name. A failed ASSERT here ends this helper but not the test that called it.
  datafile::FileDeclaration decl;
  ASSERT_EQ(declarationOfFile((dir / "HVLPRO.DAT").string(), &decl), 0);
  std::string bytes = readFile(dir / "HVLPRO.DAT");
  datafile::FileHeader h;
  ASSERT_TRUE(
      datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  // The name's place is the data offset, plus the slots before record n, plus the slot prefix,
  // plus the field's offset. For n = 3 two whole slots are skipped.
  for (const auto& f : decl.fields)
    if (f.name == field) {
      std::string text = name;
      // Pads a short name with blanks and cuts a long one, so exactly f.length bytes replace
      // f.length bytes and nothing after them moves.
      text.resize(f.length, ' ');
      bytes.replace(
          h.dataOffset + size_t{n - 1} * h.recordLength + datafile::kRecordPrefixSize + f.offset,
          f.length, text);
      writeFile(dir / "HVLPRO.DAT", bytes);
      return;
    }
  // Reached when no field has the name, because a match returns from inside the loop.
  FAIL() << "the profile has no field " << field;
}

// Builds demo installations in the scratch folder and exports them. The export runs with the
// installation as its working folder, so "." and "all.db" in the arguments both refer to that
// folder.
class ExportTest : public runtime::testing::ScratchDirTest {
 protected:
  // The fixed seed, database count and record count make the content repeatable. The folder is
  // made under the folder that is current at the time of the call, and the path returned is
  // absolute, so it stays usable after the current folder changes.
  fs::path demo(const std::string& release, const std::string& name) {
    const fs::path dir = fs::current_path() / name;
    EXPECT_EQ(run(fs::current_path(), bin("hvdat") + " mkdemo " + dir.string() + " --release " +
                                          release + " --databases 3 --records 30 --seed 8"),
              0);
    return dir;
  }
  // Standard output and standard error come back separately, so a test can look for a message in
  // the one it belongs to.
  Ran exportTo(const fs::path& dir, const std::string& arguments) {
    return runApart(dir, bin("hvdat") + " export " + arguments);
  }
};

// Every live record of every file reaches its table once, each field and
// memo as the engine reads it, and every key is an index.
TEST_F(ExportTest, EveryRecordOfEveryFileIsARowWithTheValuesTheEngineReads) {
  // Both demos are made before the loop, while the scratch folder is still the current one; the
  // loop changes it.
  const fs::path old2 = demo("2.X", "old2");
  const fs::path new3 = demo("3.X", "new3");
  // The first installation stays in its 2.X form and the second is converted, so the same checks
  // run over both layouts.
  ASSERT_EQ(run(new3, bin("hvconv") + " --from=3.X"), 0) << readFile(new3 / "out.txt");
  for (const fs::path& dir : {old2, new3}) {
    SCOPED_TRACE(dir.filename().string());
    const Ran r = exportTo(dir, ". all.db");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    Db db(dir / "all.db");
    Profile profile;
    std::string why;
    // The expected databases and their paths come from the profile itself, and the tables are then
    // held against them.
    ASSERT_TRUE(readProfile(dir.string(), &profile, &why)) << why;
    EXPECT_EQ(db.one("SELECT count(*) FROM profile"), u(profile.databases.size()));

    // Expected totals by table name. A file shared by several databases must add to them once,
    // which is what the set of paths already seen is for.
    std::map<std::string, uint64_t> rows;
    std::set<std::string> done;
    for (const ProfileDatabase& p : profile.databases)
      for (int k = 0; k < 3; ++k) {
        const std::string& path = p.paths[k];
        SCOPED_TRACE(path);
        // insert reports false for a path seen before. In the demo this happens for database 3,
        // whose location file is that of database 2, so location must hold no row numbered 3.
        if (!done.insert(path).second) {
          // A shared file is under its first database only.
          EXPECT_EQ(db.one(std::string("SELECT count(*) FROM ") + kTables[k] +
                           " WHERE database = " + u(p.number)),
                    "0");
          continue;
        }
        rows[kTables[k]] += liveSlots(path);
        EXPECT_EQ(db.one(std::string("SELECT count(*) FROM ") + kTables[k] +
                         " WHERE database = " + u(p.number)),
                  u(liveSlots(path)));
        // Each record as the engine reads it.
        datafile::FileDeclaration decl;
        ASSERT_EQ(declarationOfFile(path, &decl), 0);
        // The engine is given a name without a folder, so the installation has to be the current
        // folder before the file is opened.
        fs::current_path(dir);
        decl.diskNameConstant = datafile::lastComponent(path);
        openDataFile(decl, datafile::OpenPurpose::kBuild);
        setSequence(decl);
        while (endOfFile(decl) == 0 && nextRecord(decl) == 0) {
          // A comma follows each field name, so one more item has to close the list: the memo
          // column, or the constant 1 for a file without a memo. Two fields A and B give SELECT
          // "A", "B", 1.
          std::string sql = "SELECT ";
          for (const auto& f : decl.fields) sql += "\"" + f.name + "\", ";
          sql += decl.hasMemo() ? "\"" + withoutPadding(decl.memoName) + "\"" : "1";
          // The record column holds the engine's record number, so together with the database
          // number it picks out the row for the record now in the buffer.
          sql += std::string(" FROM ") + kTables[k] + " WHERE database = " + u(p.number) +
                 " AND record = " + u(datafile::openFileOf(decl).currentRecord);
          const auto found = db.rows(sql);
          // This has to stop the test, because found[0] is read below.
          ASSERT_EQ(found.size(), 1u) << sql;
          for (size_t i = 0; i < decl.fields.size(); ++i) {
            const auto& f = decl.fields[i];
            const uint8_t* b = decl.buffer.data() + f.offset;
            // A LONG is compared as a decimal number and any other type as text without its
            // padding. A field type that is neither a LONG nor text would need a branch of its own
            // here.
            EXPECT_EQ(found[0][i],
                      f.type == datafile::FieldType::kLong
                          ? std::to_string(decodeI32(b))
                          : withoutPadding(std::string(reinterpret_cast<const char*>(b), f.length)))
                << f.name;
          }
          if (decl.hasMemo()) {
            EXPECT_EQ(found[0].back(), withoutPadding(decl.memo));
          }
        }
        closeDataFile(decl);
      }
    // Catches rows stored under a database number that the loop above did not ask about. A table
    // with no counted file is expected to hold 0 rows, since the map gives 0 for a new name.
    for (const char* t : kTables)
      EXPECT_EQ(db.one(std::string("SELECT count(*) FROM ") + t), u(rows[t])) << t;
    EXPECT_NE(
        r.out.find("cemetery " + u(rows["cemetery"]) + " rows, location " + u(rows["location"]) +
                   " rows, remarks_name " + u(rows["remarks_name"]) + " rows"),
        std::string::npos)
        << r.out;

    // The columns typed, the memo and then the file last, the keys as indexes
    // over the database and the fields.
    const auto columns = db.rows("SELECT name, type FROM pragma_table_info('cemetery')");
    // Guards the indexes below, both those from the front and the one counted back from the end.
    ASSERT_GE(columns.size(), 4u);
    EXPECT_EQ(columns[0], (Row{"database", "INTEGER"}));
    EXPECT_EQ(columns[1], (Row{"record", "INTEGER"}));
    EXPECT_EQ(columns[2], (Row{"CEMETERY_NUM", "INTEGER"}));
    EXPECT_EQ(columns[columns.size() - 2], (Row{"REMARKS", "TEXT"}));
    EXPECT_EQ(columns.back(), (Row{"file", "TEXT"}));
    EXPECT_EQ(db.rows("SELECT name, coll FROM pragma_index_xinfo('cemetery_L_NAME_KEY') WHERE key"),
              (std::vector<Row>{{"database", "BINARY"},
                                {"LAST_NAME", "NOCASE"},
                                {"FIRST_NAME", "NOCASE"},
                                {"YR_OF_DEATH", "NOCASE"}}));
    EXPECT_EQ(db.rows("SELECT name FROM pragma_index_info('location_ID_KEY')"),
              (std::vector<Row>{{"database"}, {"CEMT_ID_NUM"}}));
    EXPECT_EQ(db.rows("SELECT name FROM pragma_index_info('profile_NAME_KEY')"),
              (std::vector<Row>{{"database"}, {"D_NAME"}}));
  }
  // Checked on the converted installation alone. The count takes in all indexes that sqlite_master
  // lists for the table, so one added or lost changes it.
  EXPECT_EQ(Db(new3 / "all.db")
                .one("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                     "tbl_name = 'cemetery'"),
            "8");
}

// The files of `base` in `dir` (CEM3.DAT, CEM3.K01, ...).
std::vector<fs::path> filesOf(const fs::path& dir, const std::string& base) {
  // The paths are gathered before any is returned, so a caller can rename or copy the files
  // without changing a folder that is still being walked.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().stem() == base) files.push_back(e.path());
  // Without this a wrong base name would give an empty list, and the caller's rename or copy loop
  // would quietly do nothing.
  EXPECT_FALSE(files.empty()) << base;
  return files;
}

// A file that two databases share is written once, its rows named by the
// file they come from, and each database finds them through databases: the
// burials of every database joined to the location file its profile record
// names.  The demo's third database shares the second one's location file
// (named "loc2" in one record and "LOC2" in the other); the cases after
// change the converted installation before it is exported.
TEST_F(ExportTest, EachDatabaseFindsTheRowsOfTheFilesItSharesThroughItsFileNames) {
  // arrange is a plain function pointer, so its lambdas cannot capture anything and work from the
  // folder passed in. databases is the whole expected content of the databases table, columns in
  // order.
  struct Case {
    const char* release;
    const char* change;
    void (*arrange)(const fs::path& dir);
    std::vector<Row> databases;
  };
  const Case cases[] = {
      {"2.X",
       "",
       [](const fs::path&) {},
       {{"1", "CEM1.DAT", "LOC1.DAT", "REM1.DAT"},
        {"2", "CEM2.DAT", "LOC2.DAT", "REM2.DAT"},
        {"3", "CEM3.DAT", "LOC2.DAT", "REM3.DAT"}}},
      {"3.X",
       "",
       [](const fs::path&) {},
       {{"1", "CEM1.DAT", "LOC1.DAT", "REM1.DAT"},
        {"2", "CEM2.DAT", "LOC2.DAT", "REM2.DAT"},
        {"3", "CEM3.DAT", "LOC2.DAT", "REM3.DAT"}}},
      {"3.X",
       "the third database shares the second one's cemetery file too",
       [](const fs::path& dir) { setProfileName(dir, 3, "D_NAME", "cem2"); },
       {{"1", "CEM1.DAT", "LOC1.DAT", "REM1.DAT"},
        {"2", "CEM2.DAT", "LOC2.DAT", "REM2.DAT"},
        {"3", "CEM2.DAT", "LOC2.DAT", "REM3.DAT"}}},
      {"3.X",
       "a cemetery file named in lower case on disk, not as the profile says",
       [](const fs::path& dir) {
         // Data, key and memo files are renamed together, as they share a base name. The profile
         // record is left alone, so the expected cem3.dat can come from the disk alone.
         for (const fs::path& f : filesOf(dir, "CEM3")) {
           std::string lower = f.filename().string();
           for (char& ch : lower)
             ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
           // tolower needs a value in the range of unsigned char, hence the cast above. The new
           // name stays in the same folder, so this is a rename and not a move.
           fs::rename(f, dir / lower);
         }
       },
       {{"1", "CEM1.DAT", "LOC1.DAT", "REM1.DAT"},
        {"2", "CEM2.DAT", "LOC2.DAT", "REM2.DAT"},
        {"3", "cem3.dat", "LOC2.DAT", "REM3.DAT"}}},
      {"3.X",
       "a location file of the same name in a folder below, a file of its own",
       [](const fs::path& dir) {
         // The copy has the same content as the original, so just the path can tell them apart.
         // The location table must then hold those rows twice, under LOC2.DAT for database 2 and
         // OLD/LOC2.DAT for database 3.
         fs::create_directory(dir / "OLD");
         for (const fs::path& f : filesOf(dir, "LOC2"))
           fs::copy_file(f, dir / "OLD" / f.filename());
         setProfileName(dir, 3, "L_NAME", "old/loc2");
       },
       {{"1", "CEM1.DAT", "LOC1.DAT", "REM1.DAT"},
        {"2", "CEM2.DAT", "LOC2.DAT", "REM2.DAT"},
        {"3", "CEM3.DAT", "OLD/LOC2.DAT", "REM3.DAT"}}},
  };
  // Numbers the folders inst1, inst2 and so on, so each case starts from an installation that no
  // earlier case has changed.
  int at = 0;
  for (const Case& c : cases) {
    const std::string name = "inst" + u(static_cast<unsigned>(++at));
    SCOPED_TRACE(name + " " + c.release + " " + c.change);
    const fs::path dir = demo(c.release, name);
    ASSERT_EQ(run(dir, bin("hvconv") + " --from=" + c.release), 0) << readFile(dir / "out.txt");
    c.arrange(dir);
    const Ran r = exportTo(dir, ". all.db");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    Db db(dir / "all.db");
    Profile profile;
    std::string why;
    ASSERT_TRUE(readProfile(dir.string(), &profile, &why)) << why;
    ASSERT_EQ(profile.databases.size(), c.databases.size());
    // SELECT * also fixes how many columns the table has and in what order.
    EXPECT_EQ(db.rows("SELECT * FROM databases ORDER BY database"), c.databases);
    EXPECT_EQ(db.rows("SELECT DISTINCT file FROM profile"), (std::vector<Row>{{"HVLPRO.DAT"}}));

    // Every file's rows once, under its name: as many as its live records.
    for (int k = 0; k < 3; ++k) {
      // Keyed by the path relative to the installation, so a shared file becomes one entry, and
      // the map's order matches the ORDER BY in the query. A file without live records would be
      // expected with 0 but be absent from the grouped result, so the files here must have some.
      std::map<std::string, std::string> files;
      for (const ProfileDatabase& p : profile.databases)
        files[fs::path(p.paths[k]).lexically_relative(dir).string()] = u(liveSlots(p.paths[k]));
      std::vector<Row> expected;
      for (const auto& [file, live] : files) expected.push_back({file, live});
      EXPECT_EQ(db.rows(std::string("SELECT file, count(*) FROM ") + kTables[k] +
                        " GROUP BY file ORDER BY file"),
                expected)
          << kTables[k];
      // Record numbers start again in each file, so a repeat is a matter of file and record
      // together. No group may have more than one row.
      EXPECT_EQ(db.rows(std::string("SELECT file, record FROM ") + kTables[k] +
                        " GROUP BY file, record HAVING count(*) > 1"),
                std::vector<Row>{})
          << kTables[k];
    }

    // Every database's burials, each with the location of its cemetery
    // number in the location file its profile record names.
    const auto joined = db.rows(
        "SELECT databases.database, count(*), count(location.record) FROM cemetery "
        "JOIN databases ON cemetery.file = databases.cemetery_file "
        "LEFT JOIN location ON location.file = databases.location_file "
        "AND location.CEMT_ID_NUM = cemetery.CEMETERY_NUM "
        "GROUP BY databases.database ORDER BY databases.database");
    // Recomputes the join from the data files. The LEFT JOIN keeps burials whose cemetery number
    // has no location: count(*) includes them, while count(location.record) skips their NULL. With
    // locations 1 and 2 and burials at 1, 2, 2 and 9, the counts are 4 and 3.
    std::vector<Row> expected;
    for (const ProfileDatabase& p : profile.databases) {
      const std::vector<int32_t> ids = longsOf(p.path(FileKind::kLocation), "CEMT_ID_NUM");
      const std::set<int32_t> known(ids.begin(), ids.end());
      // Location numbers must be unique in a file. If 1 stood there twice, a burial at 1 would
      // join twice and count(*) would exceed the number of live records.
      ASSERT_EQ(known.size(), ids.size()) << p.path(FileKind::kLocation);
      uint64_t located = 0;
      for (int32_t n : longsOf(p.path(FileKind::kCemetery), "CEMETERY_NUM"))
        located += known.count(n);
      // With no located burial the comparison would hold even for a join that matches nothing, so
      // such a demo stops the test.
      ASSERT_NE(located, 0u) << "database " << p.number;
      expected.push_back({u(p.number), u(liveSlots(p.path(FileKind::kCemetery))), u(located)});
    }
    EXPECT_EQ(joined, expected);
  }
}

// A partly converted installation: cemetery files of two layouts share one
// table, each file filling the columns it has.
TEST_F(ExportTest, FilesOfOneKindWithOtherLayoutsShareTheTable) {
  // The installation is copied before the conversion, so that the old form of one database's files
  // can be put back afterwards.
  const fs::path dir = demo("2.X", "inst");
  const fs::path old = fs::current_path() / "old";
  fs::copy(dir, old, fs::copy_options::recursive);
  ASSERT_EQ(run(dir, bin("hvconv") + " --from=2.X"), 0);
  // rfind with position 0 asks whether the name starts with "CEM2.". The overwrite option is
  // needed because copy_file otherwise fails on a name that is already there.
  for (const auto& e : fs::directory_iterator(old))
    if (e.path().filename().string().rfind("CEM2.", 0) == 0)
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  const Ran r = exportTo(dir, ". mixed.db");
  ASSERT_EQ(r.code, 0) << r.err;
  Db db(dir / "mixed.db");
  // CEMT_NAME is a column that the unconverted file has no field for, so all its rows have NULL
  // there. LAST_NAME is in both layouts and the converted file fills CEMT_NAME, so neither may be
  // NULL in the checks that follow.
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE database = 2 AND CEMT_NAME IS NULL"),
            u(liveSlots((dir / "CEM2.DAT").string())));
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE database = 2 AND LAST_NAME IS NULL"), "0");
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE database = 1 AND CEMT_NAME IS NULL"), "0");
}

// Runs three exports on one installation: one refused, one forced over the same file, and one that
// fails under a new name, so that the leftovers of the last are not confused with the earlier
// output.
TEST_F(ExportTest, AnExistingOutputIsReplacedOnlyWhenAskedAndAFailureLeavesNothing) {
  const fs::path dir = demo("3.X", "inst");
  // The content is plain text and not a database, so the comparison after the refusal shows the
  // bytes untouched, and --force has to replace the file without being able to open it as SQLite.
  writeFile(dir / "all.db", "an older export");
  const Ran refused = exportTo(dir, ". all.db");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("all.db: the file exists already; give --force to replace it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(dir / "all.db"), "an older export");
  const Ran forced = exportTo(dir, "--force . all.db");
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(Db(dir / "all.db").one("SELECT count(*) FROM profile"), "3");

  // The remarks file of the last database is taken away, so the failure concerns a file that the
  // profile names but the folder lacks.
  fs::remove(dir / "REM3.DAT");
  const Ran failed = exportTo(dir, ". other.db");
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(
      failed.err.find((dir / "REM3.DAT").string() +
                      ": there is no such file (the R_NAME of database 3); nothing was exported"),
      std::string::npos)
      << failed.err;
  EXPECT_FALSE(fs::exists(dir / "other.db"));
  // The output name with this suffix must be gone as well as the output itself.
  EXPECT_FALSE(fs::exists(dir / "other.db.hvdat-part"));
}

// A memo chain that leaves the memo file: the row is there with a NULL memo,
// the record is named, and the export ends with exit code 1.
TEST_F(ExportTest, ABrokenMemoChainLeavesItsMemoNull) {
  const fs::path dir = demo("2.X", "inst");
  std::string bytes = readFile(dir / "CEM1.DAT");
  datafile::FileHeader h;
  ASSERT_TRUE(
      datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  // Stays 0 until a record has been damaged. Record numbers begin at 1, so 0 can mean none and
  // also end the loop after the first hit.
  uint32_t record = 0;
  for (uint32_t n = 1; n <= h.recordCount && record == 0; ++n) {
    uint8_t* p =
        reinterpret_cast<uint8_t*>(bytes.data()) + h.dataOffset + size_t{n - 1} * h.recordLength;
    // A slot begins with a status byte, followed by four bytes that hold a live record's first
    // memo block, with 0 for no memo. Deleted slots and records without a memo are passed over
    // because they have no chain to break.
    if ((p[0] & datafile::kStatusDeleted) == 0 && decodeU32(p + 1) != 0) {
      // A block number far beyond the file, and the same 2147483647 that the message below must
      // name.
      encodeU32(p + 1, 0x7FFFFFFF);
      record = n;
    }
  }
  // If no record had a memo nothing would have been damaged, and the checks below would test an
  // intact file.
  ASSERT_NE(record, 0u);
  writeFile(dir / "CEM1.DAT", bytes);
  const Ran r = exportTo(dir, ". all.db");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(
      r.err.find((dir / "CEM1.DAT").string() + ": record " + u(record) +
                 ": its memo chain leaves the memo file at block 2147483647; its memo is NULL"),
      std::string::npos)
      << r.err;
  Db db(dir / "all.db");
  // Counts over the whole table, so a record that has no memo or an intact one must not be NULL.
  // The damaged record still counts among the rows of its database below.
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE REMARKS IS NULL"), "1");
  EXPECT_EQ(db.one("SELECT record FROM cemetery WHERE REMARKS IS NULL"), u(record));
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE database = 1"),
            u(liveSlots((dir / "CEM1.DAT").string())));
}

// The databases are numbered by their place among the profile's live
// records, in the profile's table as in the others.
TEST_F(ExportTest, DatabasesAreNumberedByTheirPlaceAmongTheLiveProfileRecords) {
  const fs::path dir = demo("3.X", "inst");
  std::string bytes = readFile(dir / "HVLPRO.DAT");
  datafile::FileHeader h;
  ASSERT_TRUE(
      datafile::decodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h));
  // The first profile record deleted, as another program deletes.
  bytes[h.dataOffset] = static_cast<char>(datafile::kStatusNew | datafile::kStatusDeleted);
  // The four bytes after the status are cleared, and the header then names slot 1 as the head of a
  // deleted chain of one, so slots and header agree.
  encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + h.dataOffset + 1, 0);
  h.deletedCount = 1;
  h.deletedHead = 1;
  uint8_t head[datafile::kFileHeaderSize];
  datafile::encodeFileHeader(h, head);
  // The encoded header has a fixed size and overwrites the same number of bytes, so the records
  // behind it stay where they were.
  bytes.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
  writeFile(dir / "HVLPRO.DAT", bytes);
  const Ran r = exportTo(dir, ". all.db");
  ASSERT_EQ(r.code, 0) << r.err;
  Db db(dir / "all.db");
  // Records 2 and 3 keep their record numbers but become databases 1 and 2. The leading blanks of
  // "  cem2" are kept, as just the padding at the end is cut.
  EXPECT_EQ(db.rows("SELECT database, record, D_NAME FROM profile ORDER BY database"),
            (std::vector<Row>{{"1", "2", "  cem2"}, {"2", "3", "CEM3"}}));
  // Database 1 now means the file that the second record names, so its rows are counted against
  // CEM2.DAT although the profile writes the name with blanks and in lower case.
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery WHERE database = 1"),
            u(liveSlots((dir / "CEM2.DAT").string())));
  // Joining on the number shows that both tables use the same numbering: the record named CEM3 is
  // database 2 and must find the burials of CEM3.DAT.
  EXPECT_EQ(db.one("SELECT count(*) FROM cemetery JOIN profile USING (database) WHERE "
                   "profile.D_NAME = 'CEM3'"),
            u(liveSlots((dir / "CEM3.DAT").string())));
}

}  // namespace
}  // namespace hv::tools
