/*
 * Checks the text of the fatal error report, the lookups behind its error lines and the stored
 * error code. Formatting returns a string and does not end the process, so these tests need no
 * child process. Most go through the fixture, which fixes the clock, records a system error and
 * then formats, in that order, because the report is built from this ambient state and not just
 * from its arguments. The system error, supplied text and national tables outlive a test, so the
 * fixture puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/national/national_tables.h"
#include "tests/support/fault_env.h"

namespace hv::runtime {
namespace {

// The seconds and hundredths are set to nonzero values that no expected report contains: a report
// shows hours and minutes only.
platform::LocalTime at(int year, int month, int day, int hour, int minute) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = 41;
  t.hundredth = 7;
  return t;
}

class FatalReportTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so changed tables or a leftover supplied text cannot alter the
  // next test's report. The current error code is not put back here.
  void TearDown() override {
    platform::recordSystemError(0);
    setSuppliedErrorText("");
    nationalTables().reset();
  }
  // Both the system error and its extended code are recorded on each call, so nothing from an
  // earlier report carries over.
  std::string report(const platform::LocalTime& t, const char* operation, int code, int last,
                     int extended = 0) {
    platform::FaultEnv clock(platform::posixEnv());
    clock.setClock(t);
    // Declared after the environment it refers to, so it is destroyed first; both last until the
    // report has been formatted.
    platform::ScopedEnv use(clock);
    platform::recordSystemError(last, extended);
    return formatFatalReport(operation, code);
  }
  // The last line of a report, without its CR LF.
  static std::string dosLine(const std::string& report) {
    // Index of the final CR. The backward search starts one before it, so it finds the CR LF that
    // ends the previous line. The report must therefore have at least two lines and end in CR LF.
    size_t end = report.size() - 2;
    size_t start = report.rfind("\r\n", end - 1) + 2;
    return report.substr(start, end - start);
  }
};

// Whole reports, byte for byte: date with year - 1900, 12-hour time.
TEST_F(FatalReportTest, FourLinesWithCrLf) {
  // The rows cover the edges of the formats: 1999 gives 99 but 2000 gives 100, and midnight prints
  // as 0:00 AM while noon prints as 12:00 PM. Month and hour are padded with a blank, day and
  // minute with a zero.
  struct Case {
    platform::LocalTime time;
    const char* operation;
    int code, last, extended;
    const char* supplied;
    const char* expected;
  } cases[] = {
      {at(2026, 12, 22, 14, 5), "ERROR IN OPEN", 2, 2, 0, "",
       "VORLANE Version 2.1 Release 2105 12/22/126  2:05 PM\r\n"
       "ERROR IN OPEN\r\n"
       "ERROR CODE:2 FILE NOT FOUND\r\n"
       "DOS ERROR :0 \r\n"},
      {at(1999, 1, 5, 0, 0), "ERROR IN NEXT", 36, 5, 32, "",
       "VORLANE Version 2.1 Release 2105  1/05/99  0:00 AM\r\n"
       "ERROR IN NEXT\r\n"
       "ERROR CODE:36 INVALID DATA FILE\r\n"
       "DOS ERROR :32 SHARING VIOLATION\r\n"},
      {at(2000, 3, 1, 12, 30), "GETNODE", 1005, 19, 0, "",
       "VORLANE Version 2.1 Release 2105  3/01/100 12:30 PM\r\n"
       "GETNODE\r\n"
       "ERROR CODE:1005 ** INTERNAL ERROR **\r\n"
       "DOS ERROR :19 UNKNOWN DOS ERROR\r\n"},
      {at(2026, 7, 4, 11, 59), "PARAMETER 3", 5, 0, 0, "",
       "VORLANE Version 2.1 Release 2105  7/04/126 11:59 AM\r\n"
       "PARAMETER 3\r\n"
       "ERROR CODE:5 ACCESS DENIED\r\n"
       "DOS ERROR :0 \r\n"},
      {at(2031, 10, 31, 23, 7), "", 999, 4, 0, "TEXT OF THE CALLER",
       "VORLANE Version 2.1 Release 2105 10/31/131 11:07 PM\r\n"
       "\r\n"
       "ERROR CODE:999 TEXT OF THE CALLER\r\n"
       "DOS ERROR :4 TOO MANY OPEN FILES\r\n"},
      {at(2026, 2, 9, 13, 0), "2 DEFINED - 3 PASSED", 52, 0, 0, "",
       "VORLANE Version 2.1 Release 2105  2/09/126  1:00 PM\r\n"
       "2 DEFINED - 3 PASSED\r\n"
       "ERROR CODE:52  HAS COMPILE ERRORS\r\n"
       "DOS ERROR :0 \r\n"},
      {at(2026, 1, 1, 12, 0), "/data/CEMETERY.DAT", 0, 0, 0, "",
       "VORLANE Version 2.1 Release 2105  1/01/126 12:00 PM\r\n"
       "/data/CEMETERY.DAT\r\n"
       "ERROR CODE:0 \r\n"
       "DOS ERROR :0 \r\n"},
  };
  for (const Case& c : cases) {
    // Set on every pass, so that a row never sees the text of the row before it.
    setSuppliedErrorText(c.supplied);
    EXPECT_EQ(report(c.time, c.operation, c.code, c.last, c.extended), c.expected);
  }
}

// Which system error the last line shows, and with which text.
TEST_F(FatalReportTest, DosErrorRules) {
  // The rules apply in this order: last error 5 with extended 32 shows 32 as a sharing violation;
  // a last error equal to the code shows 0 without text; otherwise the last error shows with its
  // own text. So 5, 5, 32 gives 32, but 5, 5, 0 gives 0. A plain 32 without the extended code is
  // unknown.
  struct Case {
    int code, last, extended;
    const char* line;
  } cases[] = {
      {2, 2, 0, "DOS ERROR :0 "},    // equal to the code
      {39, 39, 0, "DOS ERROR :0 "},  // equal beats above 18
      {5, 5, 0, "DOS ERROR :0 "},
      {36, 5, 32, "DOS ERROR :32 SHARING VIOLATION"},  // sharing conflict
      {5, 5, 32, "DOS ERROR :32 SHARING VIOLATION"},   // beats equality
      {64, 5, 32, "DOS ERROR :32 SHARING VIOLATION"},
      {36, 2, 32, "DOS ERROR :2 FILE NOT FOUND"},  // 32 only goes with 5
      {36, 5, 0, "DOS ERROR :5 ACCESS DENIED"},
      {36, 0, 0, "DOS ERROR :0 "},
      {36, 1, 0, "DOS ERROR :1 INVALID FUNCTION NUMBER"},
      {36, 14, 0, "DOS ERROR :14 UNKNOWN DOS ERROR"},
      {36, 16, 0, "DOS ERROR :16 CAN'T DELETE CURRENT DIRECTORY"},
      {36, 18, 0, "DOS ERROR :18 NO MORE FILES"},
      {36, 19, 0, "DOS ERROR :19 UNKNOWN DOS ERROR"},
      {36, 32, 0, "DOS ERROR :32 UNKNOWN DOS ERROR"},
      {36, 83, 0, "DOS ERROR :83 UNKNOWN DOS ERROR"},
  };
  for (const Case& c : cases) {
    // The date and operation are arbitrary, as only the last line is compared.
    std::string r = report(at(2026, 5, 5, 9, 9), "ERROR IN ADD", c.code, c.last, c.extended);
    EXPECT_EQ(dosLine(r), c.line) << "code " << c.code << " last " << c.last << " ext "
                                  << c.extended;
  }
}

// The AM and PM texts are those of the national tables.
TEST_F(FatalReportTest, MeridianComesFromTheNationalTables) {
  // "AM" at offset 1353 of the tables, "PM" at 1356, 3 bytes each.
  std::memcpy(nationalTables().data() + 1353, "vm\0", 3);
  // Writes straight into the shared tables; the third byte is the zero that ends the two-letter
  // text.
  std::memcpy(nationalTables().data() + 1356, "nm\0", 3);
  auto firstLine = [](const std::string& r) { return r.substr(0, r.find("\r\n")); };
  // Hours 9 and 21 both print as 9:09, so the two expected lines differ only in the text taken
  // from the tables.
  EXPECT_EQ(firstLine(report(at(2026, 5, 5, 9, 9), "X", 2, 2)),
            "VORLANE Version 2.1 Release 2105  5/05/126  9:09 vm");
  EXPECT_EQ(firstLine(report(at(2026, 5, 5, 21, 9), "X", 2, 2)),
            "VORLANE Version 2.1 Release 2105  5/05/126  9:09 nm");
}

// The two lookups part ways only for positive codes without a text: 73, 998 and 1005 are internal
// errors in a report but unknown errors to a program. For -1 both give the internal error text.
TEST_F(FatalReportTest, ErrorTextsForReportsAndForPrograms) {
  setSuppliedErrorText("SUPPLIED");
  struct Case {
    int code;
    const char* report;
    const char* program;
  } cases[] = {
      {0, "", ""},
      {1, "INVALID FUNCTION NUMBER", "INVALID FUNCTION NUMBER"},
      {14, "UNKNOWN DOS ERROR", "UNKNOWN DOS ERROR"},
      {28, "", ""},
      {41, "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",
       "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA"},
      {52, " HAS COMPILE ERRORS", " HAS COMPILE ERRORS"},
      {62, "ASK/ACCEPT IN IDLE PROCEDURE", "ASK/ACCEPT IN IDLE PROCEDURE"},
      {69, "NORMAL END OF PROGRAM", "NORMAL END OF PROGRAM"},
      {72, "RUN TIME HALT", "RUN TIME HALT"},
      {73, "** INTERNAL ERROR **", "UNKNOWN ERROR"},
      {998, "** INTERNAL ERROR **", "UNKNOWN ERROR"},
      {999, "SUPPLIED", "SUPPLIED"},
      {1005, "** INTERNAL ERROR **", "UNKNOWN ERROR"},
      {-1, "** INTERNAL ERROR **", "** INTERNAL ERROR **"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText(c.code), c.report) << c.code;
    EXPECT_EQ(programErrorText(c.code), c.program) << c.code;
  }
  // Code 999 has no fixed text; the lookup follows whatever was supplied last.
  setSuppliedErrorText("");
  EXPECT_EQ(errorText(999), "");
}

// Compares with plain numbers, which also pins the values of the named codes. Ending on 0 matters
// because the fixture does not reset this code.
TEST_F(FatalReportTest, CurrentErrorCodeIsKept) {
  setCurrentError(kRecordNotFound);
  EXPECT_EQ(currentError(), 35);
  setCurrentError(kOk);
  EXPECT_EQ(currentError(), 0);
}

}  // namespace
}  // namespace hv::runtime
