/*
 * Loads a binary table file of fixed layout over the built-in month names, prompts, letter lists
 * and collating order, and checks what changes. optionsFile builds a complete image, write puts it
 * or an altered copy on disk, and loadOptionsFile brings it into nationalTables, letters and
 * collatingTable, which the tests then query. Those three are shared by the whole process, so
 * TearDown resets them. The search tests run in child processes, where a changed directory, PATH
 * and tables do not reach the other tests.
 */
#include "runtime/national/options_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "runtime/national/national_tables.h"
#include "runtime/values/compare.h"

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hv::runtime {
namespace {

// An OPTIONS.CTL written out from the file's layout (offsets from the start
// of the file).
std::string optionsFile() {
  // The size is 4 header bytes plus 1359 bytes of tables. The zero fill ends the shorter texts and
  // leaves fields that are not written below reading as empty.
  std::string f(1363, '\0');
  // The header is these two bytes followed by two zeros from the fill; AnotherHeaderIsIgnored
  // spoils byte 1 and byte 3 in turn.
  f[0] = '\x86';
  f[1] = '\xA7';
  // Overwrites as many bytes as the text has, so the length and all later offsets stay as they
  // are. The text has to end inside the image, or the string would grow.
  auto put = [&](size_t offset, const std::string& text) { f.replace(offset, text.size(), text); };
  // Reversed weights: 'A' (65) gets 190 and 'B' (66) gets 189, so "A" sorts after "B" once the
  // table is in force.
  for (int c = 0; c < 256; ++c) f[4 + c] = static_cast<char>(255 - c);
  // The two letter lists pair up by position: 0xC4 here and 0xE4 below are both at index 26, which
  // makes them the upper and lower form of one letter.
  put(260, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC");
  put(311, "abcdefghijklmnopqrstuvwxyz\xE4\xF6\xFC");
  const char* abbreviations[] = {"GEN", "FEB", "MAR", "APR", "MAG", "GIU",
                                 "LUG", "AGO", "SET", "OTT", "NOV", "DIC"};
  const char* names[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                         "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
  // Abbreviations lie 4 bytes apart and names 13, room for the text and its closing zero. The
  // twelve abbreviations fill 48 bytes, so the names start at 362 + 48 = 410 and end at 410 + 156
  // = 566.
  for (int m = 0; m < 12; ++m) {
    put(362 + 4 * m, abbreviations[m]);
    put(410 + 13 * m, names[m]);
  }
  put(566, "Azione:");
  put(574, " durante ");
  put(587, "lettura");
  put(598, "scrittura");
  put(609, "Errore sul disco ");
  put(635, "Errore su ");
  put(676, "Guasto generale");
  // Device texts lie 50 bytes apart. Entry 4 is the write-protect text and entry 8 the paper one;
  // entry 1, the printer off-line text, stays zero and must read back as empty.
  put(676 + 4 * 50, "Disco protetto");
  put(676 + 8 * 50, "Carta esaurita");
  // The response lines lie 36 bytes apart in the order abort, ignore, retry, fail. Four of them
  // end at 1126 + 144 = 1270, where the single response letters begin.
  put(1126, "(T)ermina");
  put(1126 + 36, "(I)gnora");
  put(1126 + 72, "(R)iprova");
  put(1126 + 108, "(F)allisci");
  put(1270, "TRIF");
  put(1274, "Nessun aiuto");
  put(1295, "Manca il file");
  put(1321, "Nessun aiuto qui");
  put(1357, "am");
  put(1360, "pm");
  return f;
}

class OptionsFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    nationalTables().reset();
    letters().reset();
    collatingTable().reset();
  }
  // Creates missing parent directories, so a name such as "bin2/options.ctl" works, and returns
  // the full path for loadOptionsFile.
  std::string write(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is handed out.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  testing_support::ScratchDir scratch_{"hvoptions"};
  // Has to stay below scratch_: members are initialised in the order they are declared, and this
  // one reads the path of the other.
  const std::string dir_ = scratch_.path();
};

TEST_F(OptionsFileTest, BuiltInTables) {
  const NationalTables& t = nationalTables();
  EXPECT_EQ(t.upperLetters(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(t.lowerLetters(), "abcdefghijklmnopqrstuvwxyz");
  const char* abbreviations[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "Novenber", "December"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(t.monthAbbreviation(m), abbreviations[m - 1]);
    EXPECT_EQ(t.monthName(m), names[m - 1]);
  }
  // Months count from 1, so 0 and 13 lie just outside the range and give an empty text.
  EXPECT_EQ(t.monthName(0), "");
  EXPECT_EQ(t.monthName(13), "");
  // The built-in weights are the byte values themselves, the same order as a byte-wise comparison.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(t.collatingWeights()[c], c);
  struct {
    PromptText which;
    const char* text;
  } texts[] = {
      {PromptText::kAction, "Action:"},
      {PromptText::kDuring, " during "},
      {PromptText::kRead, "read"},
      {PromptText::kWrite, "write"},
      {PromptText::kErrorOnDisk, "Error on disk "},
      {PromptText::kErrorOn, "Error on "},
      {PromptText::kNoHelp, "No help is available"},
      {PromptText::kHelpFileNotFound, "Help file cannot be found"},
      {PromptText::kNoHelpForTopic, "No help for this topic can be found"},
      {PromptText::kAm, "AM"},
      {PromptText::kPm, "PM"},
  };
  for (const auto& x : texts) EXPECT_EQ(t.text(x.which), x.text);
  const char* device[] = {"General failure",
                          "Printer off-line",
                          "File allocation table",
                          "Memory image corrupt",
                          "Write to write protected disk",
                          "Device not ready",
                          "CRC data error",
                          "Sector not found",
                          "Printer out of paper"};
  // The loop index is cast to the enumeration, so the array above must keep the order of its
  // values.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(t.deviceErrorText(static_cast<DeviceErrorText>(i)), device[i]);
  EXPECT_EQ(t.responseLine(Response::kAbort), "(A)bort  - End this program!");
  EXPECT_EQ(t.responseLine(Response::kRetry), "(R)etry  - After correcting error");
  EXPECT_EQ(t.responseLine(Response::kIgnore), "(I)gnore - Error is not important");
  EXPECT_EQ(t.responseLine(Response::kFail), "(F)ail   - Return error to program");
  EXPECT_EQ(t.responseLetter(Response::kAbort), 'A');
  EXPECT_EQ(t.responseLetter(Response::kRetry), 'R');
  EXPECT_EQ(t.responseLetter(Response::kIgnore), 'I');
  EXPECT_EQ(t.responseLetter(Response::kFail), 'F');
}

TEST_F(OptionsFileTest, AWholeFileReplacesEveryTableAndSwitchesCollationOn) {
  // Taken before loading as the starting point: the reversed sign further down then shows that the
  // file changed the order.
  EXPECT_LT(compareTexts("A", "B"), 0);
  OptionsFileResult r = loadOptionsFile(write("OPTIONS.CTL", optionsFile()));
  EXPECT_TRUE(r.headerValid);
  // The count leaves out the header: 1363 - 4 = 1359.
  EXPECT_EQ(r.bytesRead, 1359u);
  EXPECT_TRUE(r.collation);

  EXPECT_TRUE(collatingTable().loaded());
  EXPECT_EQ(collatingTable().weight('A'), 255 - 'A');
  EXPECT_GT(compareTexts("A", "B"), 0);  // the reversed order
  EXPECT_EQ(toUpper("m\xE4\xF6\xFCz"), "M\xC4\xD6\xDCZ");
  const NationalTables& t = nationalTables();
  EXPECT_EQ(t.monthAbbreviation(1), "GEN");
  EXPECT_EQ(t.monthName(9), "Settembre");
  EXPECT_EQ(t.text(PromptText::kAction), "Azione:");
  EXPECT_EQ(t.text(PromptText::kDuring), " durante ");
  EXPECT_EQ(t.text(PromptText::kErrorOn), "Errore su ");
  EXPECT_EQ(t.text(PromptText::kNoHelpForTopic), "Nessun aiuto qui");
  EXPECT_EQ(t.text(PromptText::kAm), "am");
  EXPECT_EQ(t.text(PromptText::kPm), "pm");
  EXPECT_EQ(t.deviceErrorText(DeviceErrorText::kWriteProtected), "Disco protetto");
  // The image leaves this slot at zeros, so the built-in text is replaced by an empty one and does
  // not show through.
  EXPECT_EQ(t.deviceErrorText(DeviceErrorText::kPrinterOffLine), "");
  EXPECT_EQ(t.responseLine(Response::kAbort), "(T)ermina");
  EXPECT_EQ(t.responseLine(Response::kRetry), "(R)iprova");
  EXPECT_EQ(t.responseLine(Response::kIgnore), "(I)gnora");
  EXPECT_EQ(t.responseLetter(Response::kAbort), 'T');
  EXPECT_EQ(t.responseLetter(Response::kFail), 'F');
}

// 500 bytes of tables replace the first 500 bytes of the block: the
// collating table, the letter lists, the abbreviations, seven month names
// and three letters of the eighth; comparison stays byte-wise.
TEST_F(OptionsFileTest, AShortFileReplacesTheBeginningOnly) {
  // 504 bytes are the 4 of the header and 500 of tables, enough for a valid header but not for the
  // whole block.
  OptionsFileResult r = loadOptionsFile(write("OPTIONS.CTL", optionsFile().substr(0, 504)));
  EXPECT_TRUE(r.headerValid);
  EXPECT_EQ(r.bytesRead, 500u);
  EXPECT_FALSE(r.collation);
  // The weights exist twice: the national block below already holds the file's 255 for byte 0, but
  // the table that comparisons use is not loaded from a short file.
  EXPECT_FALSE(collatingTable().loaded());
  EXPECT_LT(compareTexts("A", "B"), 0);
  EXPECT_EQ(toUpper("\xE4"), "\xC4");
  const NationalTables& t = nationalTables();
  EXPECT_EQ(t.collatingWeights()[0], 255);
  EXPECT_EQ(t.monthAbbreviation(12), "DIC");
  EXPECT_EQ(t.monthName(7), "Luglio");
  // The eighth name starts at file offset 410 + 7 * 13 = 501, so bytes 501 to 503 still arrive and
  // the rest of the built-in name stays.
  EXPECT_EQ(t.monthName(8), "Agoust");  // "Ago" over "August"
  EXPECT_EQ(t.monthName(9), "September");
  EXPECT_EQ(t.text(PromptText::kAction), "Action:");
  EXPECT_EQ(t.text(PromptText::kPm), "PM");
}

TEST_F(OptionsFileTest, AnotherHeaderIsIgnored) {
  std::string wrongMagic = optionsFile();
  wrongMagic[1] = '\xA6';
  std::string wrongZero = optionsFile();
  wrongZero[3] = '\x01';
  // Three bytes cannot hold the 4-byte header, so this must be refused like a wrong one.
  const std::string tooShort = optionsFile().substr(0, 3);
  for (const std::string& bytes : {wrongMagic, wrongZero, tooShort}) {
    OptionsFileResult r = loadOptionsFile(write("OPTIONS.CTL", bytes));
    EXPECT_FALSE(r.headerValid);
    EXPECT_EQ(r.bytesRead, 0u);
    EXPECT_FALSE(collatingTable().loaded());
    EXPECT_EQ(nationalTables().monthAbbreviation(1), "JAN");
    // The built-in lists have no partner for 0xE4, so it stays as it is while 'z' is raised; a
    // changed result would mean that letters had leaked in from the file.
    EXPECT_EQ(toUpper("\xE4z"), "\xE4Z");
  }
  OptionsFileResult r = loadOptionsFile(dir_ + "/MISSING.CTL");
  EXPECT_FALSE(r.headerValid);
  EXPECT_EQ(nationalTables().monthAbbreviation(1), "JAN");
}

// Runs fn in a child process in dir with PATH set; its exit code.
int inChild(const std::string& dir, const std::string& path, const std::function<int()>& fn) {
  // The directory and PATH belong to the whole process, hence the child. A failed chdir gives 100,
  // apart from the small numbers by which the callbacks tell which check failed.
  return testing_support::exitStatusOf([&] {
    if (chdir(dir.c_str()) != 0) return 100;
    setenv("PATH", path.c_str(), 1);
    return fn();
  });
}

TEST_F(OptionsFileTest, LookedForInTheCurrentDirectoryThenAlongPath) {
  const std::string bin1 = dir_ + "/bin1", bin2 = dir_ + "/bin2", work = dir_ + "/work";
  std::filesystem::create_directories(bin1);
  std::filesystem::create_directories(work);
  std::string other = optionsFile();
  // Offset 362 holds January's abbreviation, so "XXX" or "GEN" there tells which of the two files
  // was loaded.
  other.replace(362, 3, "XXX");
  write("bin2/options.ctl", optionsFile());  // any letter case answers
  write("bin3/OPTIONS.CTL", other);
  // The search has to get past a directory that does not exist and one without the file, and then
  // stop at bin2 before it reaches the other file in bin3.
  const std::string path = dir_ + "/missing:" + bin1 + ":" + bin2 + ":" + dir_ + "/bin3";

  EXPECT_EQ(inChild(work, path,
                    [&] {
                      if (findOptionsFile() != bin2 + "/options.ctl") return 1;
                      OptionsFileResult r = loadOptionsFile();
                      if (!r.collation) return 2;
                      return nationalTables().monthAbbreviation(1) == "GEN" ? 0 : 3;
                    }),
            0);

  // One in the current directory comes first.
  write("work/OPTIONS.CTL", other);
  EXPECT_EQ(inChild(work, path,
                    [&] {
                      // A file in the current directory is reported by its bare name, without a
                      // directory in front.
                      if (findOptionsFile() != "OPTIONS.CTL") return 1;
                      loadOptionsFile();
                      return nationalTables().monthAbbreviation(1) == "XXX" ? 0 : 2;
                    }),
            0);

  // None anywhere: nothing changes.
  std::filesystem::remove(work + "/OPTIONS.CTL");
  EXPECT_EQ(inChild(work, dir_ + "/missing:" + bin1,
                    [&] {
                      if (!findOptionsFile().empty()) return 1;
                      OptionsFileResult r = loadOptionsFile();
                      if (!r.path.empty() || collatingTable().loaded()) return 2;
                      return nationalTables().monthAbbreviation(1) == "JAN" ? 0 : 3;
                    }),
            0);
}

}  // namespace
}  // namespace hv::runtime
