// Error codes, the current error code, and the one way the program stops on
// an unrecoverable failure.
//
// A routine either returns an ErrorCode (and sets the current error code) or
// calls fatalError, which never returns: it shows the fatal error report,
// appends it with a block of system information to "VORLANE.DMP", runs the
// exit routine and ends the program with exit code 255.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::runtime {

enum ErrorCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kInvalidData = 13,
  kSubscriptOutOfRange = 21,
  kFileMismatch = 27,  // DATA FILE DOES NOT MATCH PROGRAM
  kRecordNotAvailable = 33,
  kEndOfFile = 34,
  kRecordNotFound = 35,
  kInvalidDataFile = 36,
  kFileNotOpen = 37,
  kInvalidKeyFile = 38,
  kDuplicateKey = 40,  // CREATES DUPLICATE KEY
  kInvalidKeyDeclaration = 42,
  kInvalidFilename = 45,
  kKeyFileMustBeRebuilt = 46,
  kInvalidRecordDeclaration = 47,
  kFileAlreadyOpen = 51,
  kNoCreateAttribute = 54,
  kNoOpenScreen = 58,
  kLogoutAlreadyActive = 59,
  kInvalidMemoFile = 60,
  kExclusiveAccessRequired = 63,
  kSharingViolation = 64,
  kInvalidFileExtension = 66,
  kFileOpenedReadOnly = 67,
  kVirtualMemoryError = 68,
  kNormalEnd = 69,
  kUserAbortedByBreak = 70,
  kCriticalErrorAbort = 71,
  kRunTimeHalt = 72,
  kSuppliedText = 999,
};

// The text of a code in the fatal report: the table text for 0 to 72, the
// supplied text for 999, "** INTERNAL ERROR **" for any other code.
std::string errorText(int code);
// The text a program statement gets for a code: as errorText for 0 to 72
// and 999, "UNKNOWN ERROR" for 73 and above.
std::string programErrorText(int code);
// The text that code 999 carries.
void setSuppliedErrorText(std::string text);

int currentError();
void setCurrentError(int code);

// One line of the dump file's open-file list, as the data file engine
// describes its open files.
struct OpenFileInfo {
  int handle = 0;
  std::string kind;  // "FILE", "KEY", "INDX", "MEMO", "DOS", ...
  char state[3] = {' ', ' ', ' '};
  std::string name;
};
// The data file engine registers this at start so that the dump lists the
// open files without the runtime depending on the engine.
void setOpenFilesHook(std::function<std::vector<OpenFileInfo>()> hook);
// The screens register this so that the report is shown in the Program Halt
// window; without it (or without a terminal) it goes to standard error.
void setFatalDisplayHook(std::function<void(const std::string& report)> hook);
// Plain words for the operator that go with the next fatal report: what the
// program found and what to do.  The program writes them on standard error
// once the terminal is given back (the report itself keeps its four lines).
void setFatalNote(std::string text);
const std::string& fatalNote();
// True once a fatal report is being made (the exit routine's Program Halt
// wait and the screens ask).
bool fatalReportShown();
// The code, the operation text and the system error shown ("DOS ERROR")
// of the fatal report being made.
int fatalReportCode();
const std::string& fatalReportOperation();
int fatalReportSystemError();
// The report's four lines as the dump file keeps them.
const std::string& fatalReportText();

// Writes the program's own lines (the fatal report, the Program Stop and
// disk-error messages) to standard error.  They are made with CR LF line
// ends, as the screen and the dump file keep them; a log file or a pipe
// gets plain line feeds.
void writeStandardError(std::string_view text);
// The text with each CR LF line end made a plain line feed.
std::string withLineFeeds(std::string_view text);

// Builds the four-line report text (CR LF line ends) for an operation text,
// a code and the last system error, with the clock of the platform Env:
//
//   "%s %s %s %s\r\n%s\r\nERROR CODE:%d %s\r\nDOS ERROR :%d %s\r\n"
//
// filled with "VORLANE", "Version 2.1 Release 2105", the date "%2u/%02u/%02u"
// (month, day, year - 1900), the time "%2d:%02d %s" (12-hour clock, AM or
// PM from the national tables), the operation text, the code and its text,
// and the system error and its text.  The system error shown: 32 "SHARING
// VIOLATION" for 5 with the extended error 32; 0 and no text when it equals
// the code; the table text for 1 to 18 (none for 0); "UNKNOWN DOS ERROR"
// above 18.
std::string formatFatalReport(std::string_view operation, int code);
// The system error a report of `code` shows, and its text, for the last
// system error and extended error given.
void shownSystemError(int code, int last, int extended, int* number, std::string* text);

// Shows the report (the Program Halt window through the display hook when a
// terminal is attached, standard error otherwise), appends it and the system
// information block to the dump file, sets the current error code to 72 and
// ends the program through the exit routine with exit code 255.  A failure
// while the report is being made ends the program at once (exit code 255).
// A code that is the system error of a full disk (39, handed on by a call
// the system refused for want of space) is reported as 5 ACCESS DENIED
// with the system error 39, as a write cut short by a full disk is.
[[noreturn]] void fatalError(std::string_view operation, int code);

}  // namespace hv::runtime
