#include "app/plain_words.h"

#include "app/preflight.h"
#include "datafile/disk_names.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::app {
namespace {

// The extended error of a sharing violation.
constexpr int kSharingViolation = 32;

// The data file a key or memo file belongs to: the tools take the data file.
std::string dataFileOf(const std::string& path) {
  // A dot counts as the start of an extension only after the last slash: /a/X.MEM becomes
  // /a/X.DAT, while /a.b/X has no extension and comes back unchanged.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return datafile::replaceExtension(path, ".DAT");
}

// A slash tells a path from a fixed operation text such as ERROR IN BUILD, which must not be
// printed as a file name.
bool namesFile(const std::string& operation) { return operation.find('/') != std::string::npos; }

}  // namespace

std::string diskFullWords(const std::string& file) {
  return "hvconv: the disk is full (or a file reached the size limit) while " + file +
         " was written; the old data is kept; free space and run hvconv again to finish the "
         "work\n";
}

std::string stoppedText(const std::string& where) {
  return "hvconv: stopped " + where + "; run hvconv again in this directory to finish the work\n";
}

std::string plainWordsFor(int code, const std::string& operation, int shownSystemError) {
  // A full disk (or a file at the size limit) met by a call on the file the
  // report names, whatever the code it was reported with.
  if (shownSystemError == platform::kDiskFull && namesFile(operation))
    return diskFullWords(operation);
  const bool inUse = (code == runtime::kAccessDenied && shownSystemError == kSharingViolation) ||
                     code == runtime::kExclusiveAccessRequired ||
                     code == runtime::kSharingViolation;
  if (inUse && namesFile(operation))
    return "hvconv: " + shownPath(operation) +
           " is in use by another program (here or on another computer that shares the "
           "directory); nothing of its database was changed\n"
           "hvconv: end the programs of the system that use it, then run hvconv again\n";
  if (code == runtime::kAccessDenied && operation == "ERROR IN BUILD")
    return "hvconv: a key file could not be made: another program may hold it, or the directory "
           "refuses writing; the records are kept\n"
           "hvconv: end the programs of the system that use the database, then run hvconv again "
           "to finish the work\n";
  const bool damaged = code == runtime::kInvalidDataFile || code == runtime::kInvalidKeyFile ||
                       code == runtime::kKeyFileMustBeRebuilt || code == runtime::kInvalidMemoFile;
  if (damaged && namesFile(operation)) {
    const std::string file = shownPath(dataFileOf(operation));
    return "hvconv: " + shownPath(operation) + " is damaged (" + runtime::errorText(code) +
           "); the file is left as it is\n"
           "hvconv: \"hvdat verify " +
           file + "\" shows what is wrong, \"hvdat repair " + file +
           "\" mends it (after a backup); then run hvconv again\n";
  }
  // A FIFO, device, socket or folder under a file's name: refused at once
  // by every opening, never waited for.
  if (code == platform::kNotRegularFile && namesFile(operation))
    return "hvconv: " + shownPath(operation) +
           " is not a regular file (a FIFO, a device, a socket or a folder stands under its "
           "name), which hvconv neither reads nor writes; it is left as it is\n"
           "hvconv: put the file itself there in its place (from the backup), then run hvconv "
           "again\n";
  // The refused mark of another program of the system.
  if (code == runtime::kFileMismatch && namesFile(operation)) {
    const std::string file = shownPath(dataFileOf(operation));
    return "hvconv: " + file +
           " carries the refused mark, which makes every opening refuse it; the file is left as "
           "it is\n"
           "hvconv: \"hvdat repair " +
           file +
           "\" clears the mark (after a backup); then run "
           "hvconv again\n";
  }
  // A memo file that is not there: the memo texts of the records are in it.
  const std::string ext = datafile::extensionOf(operation);
  if (code == runtime::kFileNotFound && namesFile(operation) && (ext == "MEM" || ext == "mem")) {
    const std::string file = shownPath(dataFileOf(operation));
    return "hvconv: " + shownPath(operation) + ", the memo file of " + file +
           ", is not there; the file is left as it is\n"
           "hvconv: put it back from the backup, since the memo texts of the records are in it "
           "(\"hvdat repair " +
           file + "\" makes an empty one only when no record has a memo); then run hvconv again\n";
  }
  // A header or descriptor that departs from the layout hvconv reads the
  // file with (a memo length, an attribute bit, a key's flags).  The words
  // of a file in the other release's layout come from the check that found
  // it, before these.
  const bool declaration =
      code == runtime::kInvalidRecordDeclaration || code == runtime::kInvalidKeyDeclaration;
  if (declaration && namesFile(operation)) {
    const std::string file = shownPath(dataFileOf(operation));
    return "hvconv: " + file + " does not match the layout hvconv reads it with (" +
           runtime::errorText(code) +
           "); the file is left as it is\n"
           "hvconv: \"hvdat verify " +
           file + "\" shows where it departs, \"hvdat repair " + file +
           "\" mends it (after a backup) where the file shows what it should be, or says that "
           "it cannot, and then only a backup of the installation can; then run hvconv again\n";
  }
  return {};
}

std::string plainWordsFor(const runtime::Failure& failure) {
  if (!failure.diskFullFile.empty()) return diskFullWords(failure.diskFullFile);
  if (!failure.note.empty()) return failure.note;
  int shown = 0;
  std::string text;
  runtime::shownSystemError(failure.code, failure.systemError, failure.extendedError, &shown,
                            &text);
  return plainWordsFor(failure.code, failure.operation, shown);
}

}  // namespace hv::app
