// The working side of key files: finding an entry by key value or by its
// place in key order, walking a key entry by entry, the duplicate check
// before an ADD, and inserting the entry of a new record (ADDKEY).
//
// Searches descend from the root: on an interior level the entries of a node
// are scanned from the first, and the first whose key value is greater than
// or equal to the one searched for leads into its child; a node scanned to
// its end passes on to its next node on the same level.  Insertion keeps
// nodes full: a full node first gives one entry to a left neighbour with
// room; a full leaf is split in halves, a full interior node gives away one
// entry, the new node going to the left; an append past the last entry adds
// new nodes at the right edge.
#pragma once

#include <cstdint>
#include <vector>

#include "datafile/key_file.h"
#include "datafile/key_value.h"

namespace hv::datafile {

enum SearchCode : int {
  kSearchFound = 1,    // an entry matches
  kSearchGreater = 2,  // the first entry greater than the one searched for
  kSearchPastEnd = 4,  // past the last entry
};

struct SearchResult {
  int code = kSearchPastEnd;
  uint32_t record = 0;  // codes 1 and 2; 0 for code 4
  uint32_t node = 1;    // the leaf of the position (code 4: lastLeaf)
  unsigned index = 0;   // within the leaf (code 4: its entry count)
  NodeBytes leaf{};     // that leaf's contents
};

// The searches read the tree; a damaged node or a failed read is their
// failure.  The entry searched for is (value, record) with a record number,
// else the first entry with that key value.
runtime::Failure tryLocateKey(KeyFile& key, const KeyValue& value, SearchResult* found);
runtime::Failure tryLocateKey(KeyFile& key, const KeyValue& value, uint32_t record,
                              SearchResult* found);
// The n-th entry in key order, counted from 1; n = 0 gives code 4.
runtime::Failure tryLocateOrdinal(KeyFile& key, uint32_t n, SearchResult* found);

// The place in key order of a data file that is read by key.
struct KeyPosition {
  KeyFile* key = nullptr;  // the key followed
  uint32_t node = 0;       // the current leaf
  NodeBytes leaf{};        // its copy (the root in memory serves a root leaf)
  unsigned index = 0;      // the current entry within the leaf
  bool stale = false;      // an insertion rewrote the current leaf
  // Leaves passed by stepping since the position was placed: more than the
  // key has nodes means the leaf links of a damaged file form a loop.
  uint32_t leavesPassed = 0;

  // The current leaf's contents.
  const NodeBytes& current() const;
  // The record number of the current entry (0 when there is none).
  uint32_t record() const;
  void clear();
};

// Puts the position on the place a search found (its leaf and index).
void placePosition(KeyPosition& position, KeyFile& key, const SearchResult& found);
// Puts the position on the n-th entry; `record` is its record number, 0
// when n is 0 or exceeds the entry count.
runtime::Failure tryPositionOrdinal(KeyPosition& position, KeyFile& key, uint32_t n,
                                    uint32_t* record);
// Puts the position on the last entry (of lastLeaf); `record` is its record
// number.  The key must have entries.
runtime::Failure tryPositionLast(KeyPosition& position, KeyFile& key, uint32_t* record);
// Moves to the next entry; `record` is its record number, at the end
// recordCount + 1 with the position staying on the last entry.  Stepping
// past more leaves than the key has nodes since the position was placed is
// the failure 38.
runtime::Failure tryStepNext(KeyPosition& position, uint32_t recordCount, uint32_t* record);

// `duplicate` true when an entry with exactly this key value exists.  Sets
// the key's insertionHint to the leaf where the value would go.
runtime::Failure tryCheckDuplicate(KeyFile& key, const KeyValue& value, bool* duplicate);

// Inserts the entry of record `recordNumber`, whose data is in
// `recordBuffer`.  `returned` is 0, or 37 "FILE NOT OPEN" when the key file
// is not open (without setting the current error code); a record whose key
// value is blank gets no entry in a key without KEY_BLANKS.  `position` is
// the data file's KeyPosition (may be null); it is marked stale when its
// current leaf is rewritten.  The header is written at once when the data
// file is shared or flushed after every write.  A damaged tree is the
// failure 38; a failed read or write of a node fails the insertion where
// it stands.
runtime::Failure tryAddKey(KeyFile& key, uint32_t recordNumber,
                           const std::vector<uint8_t>& recordBuffer, KeyPosition* position,
                           int* returned);
// The same with the key value already formed.
runtime::Failure tryInsertKeyValue(KeyFile& key, uint32_t recordNumber, const KeyValue& value,
                                   KeyPosition* position, int* returned);

}  // namespace hv::datafile
