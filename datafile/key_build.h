// Key building (BUILD): writes the key files of a data file again from its
// records.
//
// Every live record's key value is collected as a sort entry (the record
// number, 4 bytes little-endian, then the key value: the layout of a leaf
// entry).  The data file is read once for all the keys of a statement, in
// batches of records; each key's entries are made and sorted by a worker
// thread of its own, while the main thread reads the next batch only when
// every worker is done with the last one (the platform is called by the
// main thread alone, in an order that does not depend on the threads).
// A key's entries are sorted in entry order in memory, in lists of at most
// 65 535 entries: all the lists of a statement share a memory budget, and a
// list that is full is written out as a sorted run to the work file (the
// data file's name with extension ".KTP", made only when a key needs it and
// deleted when the statement's keys are built); the runs of a key are
// merged through a heap over buffered run readers.  The work file holds
// nothing but runs of entries, each run described in memory by its start
// offset and its entry count; no other program reads it.
//
// The tree is written bottom-up with full nodes, one key after another in
// declaration order.  With M entries per node
// and n entries the level plan has L0 = ceil(n / M) leaves and each level
// above ceil(nodes below / M) nodes, up to a level of one node (one level of
// one node when n = 0).  Nodes are numbered from the top down and left to
// right within a level: the root is node 1 and the leaves are the last L0
// numbers.  The leaves are written as the entries come out of the sort;
// each interior level is then made from the last entries of its children,
// kept in memory while they take at most 8 MiB, else read back M nodes at a
// time.  The header block (512 bytes) comes last, and an empty key gets one
// empty root leaf.
//
// While the leaves of a key without KEY_DUPLICATES are written, every entry
// whose key value equals the one before it is listed in the duplicate
// report (duplicate_report.h); such records keep their entries.
//
// Commit point: each key file is committed to disk before it is opened
// again.
#pragma once

#include <cstddef>

#include "datafile/declaration.h"
#include "runtime/base/failure.h"

namespace hv::datafile {

// The number of entries a sort run holds at most (its count is 16 bits).
constexpr size_t kSortRunEntries = 65535;

// BUILD of a data file: every key in declaration order (index declarations
// are passed over but keep their numbers).  BUILD of one key or index
// declaration (an index into decl.keys).  Both give 0, or 40 "CREATES
// DUPLICATE KEY" when a key without duplicates repeated a value, in
// `returned`; every other failure is handed back ("ERROR IN BUILD" with
// the system error of the call that failed, a full disk naming the file it
// met).  The data file is opened when it is closed and stays open.
runtime::Failure tryBuildKeys(FileDeclaration& decl, int* returned);
runtime::Failure tryBuildKey(FileDeclaration& decl, size_t keyIndex, int* returned);

// How far a BUILD is, for a program that shows progress: called on the
// main thread after each batch of records read (kRecordsRead, slots read
// of the record count) and after each key file written (kKeysWritten, keys
// written of the keys built).  It must not use the engine.
enum class BuildStage : uint8_t { kRecordsRead, kKeysWritten };
void setBuildProgressHook(void (*hook)(BuildStage stage, uint32_t done, uint32_t total));

// The room in memory for the last entries of a key's leaves (8 MiB); for
// the tests, which make the levels above from leaves read back with 0.
void setSeparatorRoom(size_t bytes);

// The memory the lists of a BUILD statement's keys share (24 MiB); for the
// tests, which make many short runs with a small one.  A list takes at
// least 2048 entries whatever the budget.
void setListBudget(size_t bytes);

}  // namespace hv::datafile
