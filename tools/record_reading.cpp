/*
 * Opens a record file and its memo file and reads one record's memo text, for commands that supply
 * their own name and wording for the messages. The calls build on each other: the opened record
 * file's header and path decide whether and where a memo file is opened, and that reader then
 * serves each record's link. A false return has already been reported on err, so callers need not
 * print it again.
 */
#include "tools/record_reading.h"

#include "tools/field_values.h"

namespace hv::tools {

bool openRecordFile(const RecordCommand& command, const std::string& path, DataFileReader* file,
                    std::FILE* err) {
  std::string why;
  if (!file->open(path, &why)) {
    std::fprintf(err, "hvdat %s: %s: %s\n", command.name, path.c_str(), why.c_str());
    return false;
  }
  // The attributes come from the header, so this test has to follow open; on this refusal the
  // reader is not closed here.
  if ((file->header().attributes & datafile::kAttrEncipheredRecords) != 0) {
    std::fprintf(err, "hvdat %s: %s: its records are enciphered, which hvdat does not read\n",
                 command.name, path.c_str());
    return false;
  }
  return true;
}

bool openMemoFileOf(const RecordCommand& command, const DataFileReader& file, MemoReader* memo,
                    std::FILE* err) {
  // True here leaves memo unopened, so success alone does not mean that there is a memo file to
  // read.
  if ((file.header().attributes & datafile::kAttrMemo) == 0) return true;
  std::string why;
  if (memo->open(memoFileOf(file.path()), &why)) return true;
  std::fprintf(err, "hvdat %s: %s: %s; the records are %s without their memo texts\n", command.name,
               memo->path().c_str(), why.c_str(), command.done);
  return false;
}

// On false, *length is not set and *text may already have been written to. On true, use *length,
// not the size of *text: with memoLength 200 and 128 bytes stored, textLength is given 128.
bool readRecordMemo(const RecordCommand& command, MemoReader& memo, uint32_t link,
                    uint16_t memoLength, uint32_t n, const std::string& path, std::FILE* err,
                    std::string* text, size_t* length) {
  MemoChain chain;
  uint32_t at = 0;
  std::string problem;
  size_t stored = 0;
  if (!memo.readText(link, memoLength, text, &chain, &at, &problem, &stored)) {
    std::fprintf(err, "hvdat %s: %s: record %u: its memo cannot be read: %s; %s without it\n",
                 command.name, path.c_str(), n, problem.c_str(), command.done);
    return false;
  }
  // readText can succeed on a broken chain, so its result alone does not prove the text complete.
  if (chain != MemoChain::kWhole) {
    if (chain == MemoChain::kLeavesFile)
      std::fprintf(err,
                   "hvdat %s: %s: record %u: its memo chain leaves the memo file at block "
                   "%u (the file has %u blocks); %s without its memo\n",
                   command.name, path.c_str(), n, at, memo.blocks(), command.done);
    else
      std::fprintf(err,
                   "hvdat %s: %s: record %u: its memo chain comes back to block %u; "
                   "%s without its memo\n",
                   command.name, path.c_str(), n, at, command.done);
    return false;
  }
  // Past the bytes taken from blocks the text is blanks.
  *length = textLength(reinterpret_cast<const uint8_t*>(text->data()), stored);
  return true;
}

}  // namespace hv::tools
