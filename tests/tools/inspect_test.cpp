// hvdat info and hvdat dump over a file of every field type written by the
// engine, and over a converted demo read back through the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile/open_file.h"
#include "datafile/records.h"
#include "datafile/slot_survey.h"
#include "tests/support/engine_statements.h"
#include "tests/support/scratch_dir.h"
#include "tests/tools/sample_file.h"
#include "tests/tools/tool_runs.h"
#include "tools/field_values.h"
#include "tools/file_info.h"
#include "tools/file_layout.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::tools {
namespace {

HV_ENGINE_STATEMENTS;

using testing::bin;
using testing::Ran;
using testing::readFile;
using testing::runApart;
using testing::slotOf;
using testing::writeFile;

// 523 characters, the memo of record 4. A memo block is 256 bytes including a four-byte link, so
// this text needs at least three blocks, which gives the broken chain test links to damage.
const std::string kMemo4 = std::string(260, 'a') + std::string(260, 'b') + "end";

// The rows of an RFC 4180 text: fields split at commas outside quotes, rows
// at CRLF outside quotes, doubled quotes inside quotes made single.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // Reads one character at a time with a flag for being inside quotes. Commas and line ends inside
  // quotes are data, so a memo of several lines stays one field of one row.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Looks one character ahead: two quotes stand for one and both are consumed, while a single
      // one ends the quoted part. The field "a ""b""" with its outer quotes is read as a "b".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The last field of a row has no comma after it, so it is added here. The extra step of i
      // below passes the line feed that belongs to the carriage return.
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      // A carriage return or line feed alone, outside quotes, also comes here and is kept as data.
      field.push_back(c);
    }
  }
  // Text after the last CRLF leaves something in field or row, so an output cut in the middle of a
  // row is noticed here instead of losing that row silently.
  EXPECT_TRUE(field.empty() && row.empty()) << "the text does not end with a row end";
  return rows;
}

// Gives each test a newly written sample file in its scratch folder, so a test may damage the
// files without affecting another.
class InspectTest : public runtime::testing::ScratchDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the sample is written under a relative name and has to
    // land in the scratch folder.
    ScratchDirTest::SetUp();
    testing::writeSampleFile();
  }
  Ran hvdat(const std::string& arguments) {
    return runApart(fs::current_path(), bin("hvdat") + " " + arguments);
  }
};

// Compares the whole output, so column order, quoting and line ends all count. Record 3 is deleted
// and is missing unless --deleted is given, yet record 4 keeps its number in JSON. The name is
// given as SAMPLE and as sample.dat, and both must find SAMPLE.DAT.
TEST_F(InspectTest, DumpWritesEachTypeAsCsvAndJson) {
  struct Case {
    const char* arguments;
    // A std::string and not a pointer, since the long memo is joined on when the cases are built.
    std::string out;
  };
  const Case cases[] = {
      {"dump SAMPLE",
       "NUM,SMALL,FLAG,WEIGHT,NAME,CODE,AMOUNT,PARTS,NOTES\r\n"
       "1,-2,200,2.5,\"Smith, John\",AB-1,0x80123456,0x78797A,\"He said \"\"hello\"\"\r\nsecond "
       "line\"\r\n"
       "-7,300,0,-0.125,S\u00A2ren,,0x00000001,0x010203,\r\n"
       "4,32767,255,1e+100,O'Brien,X,0x00990000,0x202020," +
           kMemo4 + "\r\n"},
      {"dump sample.dat --format=json",
       "{\"record\":1,\"NUM\":1,\"SMALL\":-2,\"FLAG\":200,\"WEIGHT\":2.5,\"NAME\":\"Smith, John\","
       "\"CODE\":\"AB-1\",\"AMOUNT\":\"0x80123456\",\"PARTS\":\"0x78797A\","
       "\"NOTES\":\"He said \\\"hello\\\"\\r\\nsecond line\"}\n"
       "{\"record\":2,\"NUM\":-7,\"SMALL\":300,\"FLAG\":0,\"WEIGHT\":-0.125,\"NAME\":"
       "\"S\u00A2ren\","
       "\"CODE\":\"\",\"AMOUNT\":\"0x00000001\",\"PARTS\":\"0x010203\",\"NOTES\":\"\"}\n"
       "{\"record\":4,\"NUM\":4,\"SMALL\":32767,\"FLAG\":255,\"WEIGHT\":1e+100,\"NAME\":\"O'"
       "Brien\","
       "\"CODE\":\"X\",\"AMOUNT\":\"0x00990000\",\"PARTS\":\"0x202020\",\"NOTES\":\"" +
           kMemo4 + "\"}\n"},
      // The deleted slot shows what it still holds, and no memo.
      {"dump SAMPLE --deleted --format csv",
       "DELETED,NUM,SMALL,FLAG,WEIGHT,NAME,CODE,AMOUNT,PARTS,NOTES\r\n"
       "0,1,-2,200,2.5,\"Smith, John\",AB-1,0x80123456,0x78797A,\"He said \"\"hello\"\"\r\nsecond "
       "line\"\r\n"
       "0,-7,300,0,-0.125,S\u00A2ren,,0x00000001,0x010203,\r\n"
       "1,3,0,1,0,Gone,ZZ,0x00000000,0x000000,\r\n"
       "0,4,32767,255,1e+100,O'Brien,X,0x00990000,0x202020," +
           kMemo4 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = hvdat(c.arguments);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A dump without problems says nothing on standard error, even when a slot was left out for
    // being deleted.
    EXPECT_EQ(r.err, "");
  }
  // In JSON the mark follows the record number and is written for live records too, as false,
  // where CSV puts a DELETED column of 0 and 1 in front.
  const Ran json = hvdat("dump SAMPLE --format json --deleted");
  EXPECT_NE(json.out.find("{\"record\":3,\"deleted\":true,\"NUM\":3,"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"record\":4,\"deleted\":false,\"NUM\":4,"), std::string::npos)
      << json.out;
}

// The same byte is another letter in each code page.
TEST_F(InspectTest, DumpTurnsTheNamedCodePageIntoUtf8) {
  struct Case {
    const char* option;
    const char* name;
  };
  // The stored byte is 0x9B: a cent sign in cp437, an o with a stroke in cp850, and the control
  // character U+009B in Latin-1, which maps bytes to the same code points. Without the option the
  // result must be that of cp437. The value may follow a blank or an equals sign.
  const Case cases[] = {{"", "S\u00A2ren"},
                        {" --encoding cp437", "S\u00A2ren"},
                        {" --encoding cp850", "S\u00F8ren"},
                        {" --encoding=latin1", "S\u009Bren"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Ran r = hvdat(std::string("dump SAMPLE") + c.option);
    EXPECT_EQ(r.code, 0) << r.err;
    // The text searched for runs from the row's start to the empty CODE field after the name, so
    // extra characters around the name would not match.
    EXPECT_NE(r.out.find("\r\n-7,300,0,-0.125," + std::string(c.name) + ",,"), std::string::npos)
        << r.out;
  }
}

// A memo chain that breaks is reported with the record number, that record
// is dumped without its memo, and the dump goes on.
TEST_F(InspectTest, DumpReportsABrokenMemoChainAndGoesOn) {
  // The intact files are kept in memory, both to work out the block numbers and to restore them
  // before each case.
  const std::string data = readFile("SAMPLE.DAT");
  const std::string memo = readFile("SAMPLE.MEM");
  std::string bytes = data;
  // The four bytes after the slot's status byte give the memo's first block.
  const uint32_t first = decodeU32(slotOf(bytes, 4) + 1);
  // The memo file is a 6-byte header followed by blocks of 256 bytes numbered from 1, so block n
  // starts at 6 + (n - 1) * 256. Block 3, for example, starts at byte 518.
  const uint32_t blocks = static_cast<uint32_t>((memo.size() - 6) / 256);
  const uint32_t second =
      decodeU32(reinterpret_cast<const uint8_t*>(memo.data()) + 6 + (first - 1) * 256);
  // A link of 0 ends a chain. The later cases damage or cut the second block, so the memo must
  // have one.
  ASSERT_NE(second, 0u);
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string said;
  };
  const Case cases[] = {
      {"a link beyond the memo file",
       [&] {
         std::string b = data;
         // The record now starts at a block three past the last. With 10 blocks in the file it
         // would point at block 13.
         encodeU32(slotOf(b, 4) + 1, blocks + 3);
         writeFile("SAMPLE.DAT", b);
       },
       "record 4: its memo chain leaves the memo file at block " + std::to_string(blocks + 3) +
           " (the file has " + std::to_string(blocks) + " blocks); dumped without its memo"},
      {"a chain that comes back to its first block",
       [&] {
         std::string m = memo;
         // The second block's link is turned back to the first, so following the links would never
         // reach an end.
         encodeU32(reinterpret_cast<uint8_t*>(m.data()) + 6 + (second - 1) * 256, first);
         writeFile("SAMPLE.MEM", m);
       },
       "record 4: its memo chain comes back to block " + std::to_string(first)},
      {"the memo file cut inside the chain",
       [&] { writeFile("SAMPLE.MEM", memo.substr(0, 6 + (second - 1) * 256 + 100)); },
       "record 4: its memo chain leaves the memo file at block " + std::to_string(second)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written back first, so each case has its own damage alone. The last case cuts
    // the memo file 100 bytes into the second block, which then no longer counts as being there.
    writeFile("SAMPLE.DAT", data);
    writeFile("SAMPLE.MEM", memo);
    c.damage();
    const Ran r = hvdat("dump SAMPLE");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(fs::current_path().string() + "/SAMPLE.DAT: " + c.said), std::string::npos)
        << r.err;
    // The row ends straight after the comma that follows PARTS: the memo field is empty, not
    // partly filled with the blocks that could be read.
    EXPECT_NE(r.out.find("\r\n4,32767,255,1e+100,O'Brien,X,0x00990000,0x202020,\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\r\n-7,300,0,"), std::string::npos) << "the other records are dumped";
  }
}

// Looks for single lines of the report, first for an intact file and then after damage. The
// expected figures fit together: 4 records less 1 deleted are 3 live, and a 5-byte prefix with 48
// bytes of data makes a record length of 53.
TEST_F(InspectTest, InfoShowsTheHeaderFieldsKeysMemoAndKeyFiles) {
  const Ran r = hvdat("info sample");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string dir = fs::current_path().string();
  const char* lines[] = {
      "  attributes       0x00A8 (memo, reclaim, create)\n",
      "  record count     4\n",
      "  deleted count    1\n",
      "  live records     3 (record count less deleted count)\n",
      "  record length    53 (a 5-byte prefix and 48 bytes of data)\n",
      "  deleted head     3\n",
      "  prefix           \"SMP\"\n",
      "  memo name        \"NOTES\"\n",
      "  memo length      600\n",
      "  change stamp     2024-02-29 13:05:09.07 (time ",
      "  4 whole slots from the data offset; of slots 1 to 4, 3 live, 1 marked deleted\n",
      "    1 NUM              LONG           offset     0  length     4\n",
      "    4 WEIGHT           REAL           offset     7  length     8\n",
      "    6 CODE             PICTURE STRING offset    35  length     6\n",
      "    7 AMOUNT           DECIMAL        offset    41  length     4  (shown in hexadecimal)\n",
      "    8 PARTS            GROUP          offset    45  length     3  (shown in hexadecimal)\n",
      "    1 NUM_KEY          flags 0x60 (key, upper case, blanks), length 4, 1 component\n",
      "        field 5 NAME (STRING, offset 15, length 20)\n",
      "memo file SAMPLE.MEM\n",
      "blocks; free head 0, free chain of 0 blocks\n",
      "  SAMPLE.K01: 3 entries, 1 level, 1 node (1 in the file), root 1, last leaf 1, entry size 8 "
      "(62 per node), flags 0x60, 1 component, first record 2, last record 4\n",
      "  SAMPLE.K02: 3 entries, 1 level,",
  };
  // Each piece is searched for on its own, so neither the order of the lines nor what stands
  // between them is checked.
  for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(r.out.find("disagrees"), std::string::npos) << r.out;
  // rfind with position 0 matches at the start alone, so the report must open with the file's full
  // path, with the name as it is on disk and not as typed.
  EXPECT_EQ(r.out.rfind(dir + "/SAMPLE.DAT: ", 0), 0u) << r.out;

  // What the slots say against the counters, and a key file that is gone.
  std::string bytes = readFile("SAMPLE.DAT");
  // The header now claims two deleted records while one slot is marked. The command must report
  // the difference and still exit 0.
  encodeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 9, 2);  // deleted count
  writeFile("SAMPLE.DAT", bytes);
  fs::remove("SAMPLE.K02");
  const Ran damaged = hvdat("info SAMPLE");
  EXPECT_EQ(damaged.code, 0) << damaged.err;
  EXPECT_NE(damaged.out.find("  disagrees: deleted count 2, but 1 slot marked deleted\n"),
            std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find("  SAMPLE.K02: there is no such file\n"), std::string::npos)
      << damaged.out;
}

// Converts a time and a date to the engine's numbers and back to text, with the first and last day
// of a year, a leap day and the last hundredth of a day among the cases.
TEST(ChangeStamp, StandardTimeAndDateReadBackAsTheyWereTaken) {
  struct Case {
    platform::LocalTime t;
    const char* text;
  };
  const Case cases[] = {
      {{1801, 1, 1, 0, 0, 0, 0}, "1801-01-01 00:00:00.00"},
      {{1999, 11, 30, 17, 45, 0, 0}, "1999-11-30 17:45:00.00"},
      {{2000, 2, 29, 23, 59, 59, 99}, "2000-02-29 23:59:59.99"},
      {{2099, 12, 31, 12, 0, 1, 50}, "2099-12-31 12:00:01.50"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(changeStampText(datafile::standardTime(c.t), datafile::standardDate(c.t)), c.text);
  // Fixes the starting point of the day count. A shift made alike in both directions would still
  // pass the round trips above.
  EXPECT_EQ(datafile::standardDate({1801, 1, 1, 0, 0, 0, 0}), 4u);
  EXPECT_EQ(changeStampText(0, 0), "none");
  // An hour has 360000 hundredths of a second, so a day has 8640000, and 8640005 is past any time
  // of day. The date 100 lies after day 4, so the time is what makes the pair invalid.
  EXPECT_EQ(changeStampText(24 * 360000 + 5, 100), "not a valid date and time");
}

// A converted demo dumped as CSV holds every live record of the new
// cemetery file, each field and memo as the engine reads them, and the
// SQLite shell loads it as it stands.
TEST_F(InspectTest, ADumpOfAConvertedFileMatchesWhatTheEngineReads) {
  const fs::path dir = fs::current_path() / "inst";
  ASSERT_EQ(
      testing::run(fs::current_path(), bin("hvdat") + " mkdemo " + dir.string() +
                                           " --release 2.X --databases 1 --records 60 --seed 3"),
      0);
  ASSERT_EQ(testing::run(dir, bin("hvconv") + " --from=2.X"), 0) << readFile(dir / "out.txt");
  const Ran dumped = runApart(dir, bin("hvdat") + " dump CEM1 --format csv");
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  const auto rows = parseCsv(dumped.out);

  datafile::FileDeclaration decl;
  ASSERT_EQ(declarationOfFile((dir / "CEM1.DAT").string(), &decl), 0);
  // The engine forms the name from the current folder.
  fs::current_path(dir);
  decl.diskNameConstant = "CEM1";
  // The count is fixed because the code below depends on it: 17 fields at positions 0 to 16, and
  // the memo at 17, make rows of 18.
  ASSERT_EQ(decl.fields.size(), 17u);
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> header;
  for (const auto& f : decl.fields) header.push_back(f.name);
  header.push_back("REMARKS");
  EXPECT_EQ(rows[0], header);
  openDataFile(decl, datafile::OpenPurpose::kBuild);
  setSequence(decl);
  // Row 0 is the header, so the first record belongs to row 1. The dump must list records in the
  // order in which the engine reads them.
  size_t row = 1;
  while (endOfFile(decl) == 0 && nextRecord(decl) == 0) {
    // Stops before reading past the last row. The check after the loop covers the opposite case,
    // rows left over when the engine has no more records.
    ASSERT_LT(row, rows.size()) << "fewer rows than records";
    SCOPED_TRACE("record " + std::to_string(datafile::openFileOf(decl).currentRecord));
    const std::vector<std::string>& r = rows[row++];
    // The field loop and r[17] rely on this size, so a short row has to end the test.
    ASSERT_EQ(r.size(), 18u);
    for (size_t i = 0; i < decl.fields.size(); ++i) {
      const auto& f = decl.fields[i];
      const uint8_t* p = decl.buffer.data() + f.offset;
      const std::string want =
          f.type == datafile::FieldType::kLong
              ? std::to_string(decodeI32(p))
              : withoutPadding(std::string(reinterpret_cast<const char*>(p), f.length));
      EXPECT_EQ(r[i], want) << f.name;
    }
    EXPECT_EQ(r[17], withoutPadding(decl.memo));
  }
  closeDataFile(decl);
  EXPECT_EQ(row, rows.size()) << "more rows than records";
  datafile::SlotSurvey survey;
  ASSERT_EQ(datafile::surveyFile((dir / "CEM1.DAT").string(), &survey), 0);
  // A third count, from the survey of the slots, so the dump and the engine's pass cannot both
  // miss the same record unnoticed. The header row is taken off.
  EXPECT_EQ(rows.size() - 1, survey.liveSlots);

  // The comparison with the engine is finished by now, so a machine without the shell skips just
  // the import.
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  writeFile(dir / "cem1.csv", dumped.out);
  // The import makes the table burials and takes its column names from the first row, which is why
  // the query can name CEMETERY_NUM and REMARKS.
  const Ran loaded =
      runApart(dir,
               "sqlite3 t.db \".import --csv cem1.csv burials\" "
               "\"SELECT count(*), sum(CEMETERY_NUM), sum(length(REMARKS)) FROM burials\"");
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  int64_t numbers = 0, remarks = 0;
  // Starts at 1 to pass over the header, whose text is not a number and would make stoll throw.
  for (size_t i = 1; i < rows.size(); ++i) {
    numbers += std::stoll(rows[i][0]);
    // SQLite's length() counts characters and size() counts bytes, so the two sums agree as long
    // as the demo's memos are plain ASCII.
    remarks += static_cast<int64_t>(rows[i][17].size());
  }
  // The shell separates the columns of a result row with a vertical bar by default.
  EXPECT_EQ(loaded.out, std::to_string(rows.size() - 1) + "|" + std::to_string(numbers) + "|" +
                            std::to_string(remarks) + "\n");
}

}  // namespace
}  // namespace hv::tools
