// Reading and writing the records of a data file: SET, NEXT, GET, ADD,
// APPEND, EOF, the live-record count, and the slot operations under them.
//
// A closed file is opened by SET, GET, ADD, APPEND and the live-record
// count themselves (every refusal of that opening is a failure).  Returned
// errors: NEXT 33 (nothing more to read), GET 35 (not found), ADD 40 (a
// key without duplicates would repeat a value; nothing is written).  Every
// ADD and APPEND rewrites the 85-byte header, so the header on disk always
// matches the slots written.
#pragma once

#include <cstdint>
#include <optional>

#include "datafile/declaration.h"
#include "datafile/file_format.h"
#include "datafile/open_file.h"

namespace hv::datafile {

// Every operation here that can fail returns its failure (what the fatal
// report would show); the code a statement gets comes through a pointer.

// SET in its forms: the file in physical order (key < 0) or by one of its
// keys (index into decl.keys); optionally a start key whose value is built
// from the record buffer (startKey >= 0) or a start number.
runtime::Failure trySetSequence(FileDeclaration& decl);
runtime::Failure trySetSequenceFrom(FileDeclaration& decl, uint32_t startRecord);
runtime::Failure trySetSequenceAtKey(FileDeclaration& decl, int startKey);
runtime::Failure trySetKeySequence(FileDeclaration& decl, int key);
runtime::Failure trySetKeySequenceFrom(FileDeclaration& decl, int key, uint32_t startOrdinal);
runtime::Failure trySetKeySequenceAtValue(FileDeclaration& decl, int key);

// NEXT: reads the next live record of the sequence into the record buffer
// (and the memo buffer); 0 or 33 in `returned`.  A failed read, a slot cut
// short or a damaged key or memo file is the failure.
runtime::Failure tryNextRecord(FileDeclaration& decl, int* returned);

// GET by key value (built from the record buffer), by record number, by the
// position n (from 1) in a key's order: 0 or 35 in `returned`.
runtime::Failure tryGetByKey(FileDeclaration& decl, int key, int* returned);
runtime::Failure tryGetByNumber(FileDeclaration& decl, int64_t recordNumber, int* returned);
runtime::Failure tryGetByPosition(FileDeclaration& decl, int key, int64_t n, int* returned);

// ADD (0 or 40) and APPEND (0).
runtime::Failure tryAddRecord(FileDeclaration& decl, int* returned);
runtime::Failure tryAppendRecord(FileDeclaration& decl, int* returned);

// EOF: true at the end (and for a closed or empty file).
runtime::Failure tryEndOfFile(FileDeclaration& decl, bool* atEnd);
// The live-record count: record count - deleted count.
runtime::Failure tryLiveRecordCount(FileDeclaration& decl, uint32_t* count);

// One slot as read from the file.
enum class SlotRead : uint8_t {
  kLive,     // prefix and data read
  kDeleted,  // the prefix carries the deleted bit; data not read
  kShort,    // fewer bytes than the slot holds
  kRefused,  // the system refused the read (system error recorded)
};
// Reads slot n's prefix into file.prefix and, unless it is deleted, its
// record data into `data` (record length - 5 bytes).  The physical scan of
// key building uses this directly.
SlotRead readSlot(OpenFile& file, uint32_t n, uint8_t* data);

// Reads record n into the record buffer as NEXT and GET do (refused read:
// the input/output failure; short slot: 36 with `context`) and makes the
// keys' current values anew.  `live` false when the slot is deleted (buffer
// unchanged).
runtime::Failure tryReadRecord(OpenFile& file, uint32_t n, const char* context, bool* live);

// The current value of key `key` (an index into the declaration's keys,
// not an index): the key value of the current record, made from the record
// buffer the first time it is asked for after NEXT, GET or ADD has put a
// record there (no record operation of the engine needs it, so reading a
// record does not pay for it).
const std::vector<uint8_t>& keyCurrentValue(OpenFile& file, size_t key);

// Allocates the slot of a new record (reusing the head of the deleted chain
// when the file reclaims and the head is marked deleted) and writes the
// prefix and the record buffer into it; updates last and first record.
// `written` is the record number.
runtime::Failure tryWriteNewRecord(OpenFile& file, uint32_t memoLink, uint32_t* written);

}  // namespace hv::datafile
