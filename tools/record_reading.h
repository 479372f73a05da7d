// What the commands that read a data file's records (hvdat dump, hvdat
// list) share: opening the file and its memo file through the read-only
// readers, and reading a record's memo with what goes wrong said on the
// error stream, each report naming the command and the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/file_reading.h"

namespace hv::tools {

// A command as its reports name it: "dump" and what its records are
// ("dumped"), "list" and "listed".
struct RecordCommand {
  const char* name;
  const char* done;
};

// Opens the data file at `path`; one whose records are enciphered is
// refused, as hvdat does not read them.  Either is said on `err`: false.
bool openRecordFile(const RecordCommand& command, const std::string& path, DataFileReader* file,
                    std::FILE* err);

// Opens the memo file of `file` when its header has the memo attribute.
// False, said on `err`, when it has one that cannot be opened: the records
// are then read without their memo texts.
bool openMemoFileOf(const RecordCommand& command, const DataFileReader& file, MemoReader* memo,
                    std::FILE* err);

// Reads the memo text of record n, whose first block is `link`, into
// `text` and its length without the trailing blanks and zero bytes into
// `length`.  A memo that cannot be read whole (a refused read, a chain
// that leaves the memo file or comes back on itself) is said on `err` with
// the record number, and the record goes without it: false.
bool readRecordMemo(const RecordCommand& command, MemoReader& memo, uint32_t link,
                    uint16_t memoLength, uint32_t n, const std::string& path, std::FILE* err,
                    std::string* text, size_t* length);

}  // namespace hv::tools
