/*
 * Builds the text of the duplicate report and appends it through a FileBuffer at a running offset.
 * The first call of repeat creates the file and enters it in the open file table; later calls only
 * add headings and record lines. The lines gather in the buffer, so flush must come before close
 * for them to reach the disk.
 */
#include "datafile/duplicate_report.h"

#include <cstdio>

#include "datafile/disk_names.h"
#include "datafile/key_file.h"
#include "datafile/open_file_table.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"

namespace hv::datafile {

namespace {

std::string recordLine(const char* format, uint32_t record) {
  // The longest line has 29 characters with a ten-digit number, so it fits with its ending zero.
  char line[48];
  std::snprintf(line, sizeof line, format, static_cast<unsigned long>(record));
  return line;
}

// A report cut short (a full disk) fails the key with the code of the
// input/output failure report, as a key file write cut short does.
int writeFailure(int rc) { return rc == FileBuffer::kShortWrite ? runtime::kAccessDenied : rc; }

}  // namespace

DuplicateReport::DuplicateReport(std::string dataPath)
    : path_(replaceExtension(dataPath, ".BLD")) {}

DuplicateReport::~DuplicateReport() { close(); }

int DuplicateReport::write(const std::string& text) {
  const int rc = io_.write(handle_, offset_, text.data(), text.size());
  if (rc != 0) return writeFailure(rc);
  // The offset moves only after a write was accepted, so the next text follows on directly.
  offset_ += text.size();
  return 0;
}

int DuplicateReport::flush() {
  if (handle_ == platform::kNoHandle) return 0;
  return writeFailure(io_.flush(handle_));
}

int DuplicateReport::repeat(const std::string& keyPath, bool firstRepeat, uint32_t groupFirst,
                            uint32_t record) {
  if (!made_) {
    path_ = createdFileName(path_);
    int rc = platform::env().create(path_, &handle_);
    if (rc != 0) return rc;
    OpenFileEntry entry;
    entry.path = path_;
    entry.handle = handle_;
    entry.kind = OpenFileKind::kOther;
    // Entered in the table so that the file is listed and closed with the engine's other open
    // files.
    openFileTable().add(entry);
    made_ = true;
  }
  std::string text;
  if (!headed_ || keyPath != lastHeading_) {
    text += headed_ ? "\r\n" : "";
    headed_ = true;
    text += "The Following record numbers are duplicates for:\r\n";
    text += keyPath + "\r\n";
    lastHeading_ = keyPath;
  }
  // Records 5, 9 and 12 with equal keys give 5 and 9 at the first call, then 12 alone.
  if (firstRepeat) text += recordLine("\r\nRECORD NUMBER: %lu\r\n", groupFirst);
  text += recordLine("RECORD NUMBER: %lu\r\n", record);
  return write(text);
}

void DuplicateReport::close() {
  io_.reset();
  if (handle_ == platform::kNoHandle) return;
  openFileTable().remove(handle_);
  (void)platform::env().close(handle_);
  handle_ = platform::kNoHandle;
}

}  // namespace hv::datafile
