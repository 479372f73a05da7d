// hvdat verify: a data file with its deleted chain, its memo chains and its
// key files checked against its records, or every file of an installation's
// profile.
//
// What is checked, each finding on a line of its own naming the file:
//   data file   the header's counters against the slots (as the conversion
//               judges them, datafile/slot_survey.h, and a first record that
//               is 0 or above the lowest live slot); fields and key parts
//               that lie beyond the record, a key length that is not the sum
//               of its parts; a memo link in a file without a memo;
//   memo file   its header; the free chain and every live record's chain:
//               no block beyond the whole blocks of the file, no chain that
//               comes back on itself, no block in two chains;
//   key files   the header against the data file's key descriptor (entry
//               size, flags, components, entries per node) and against the
//               file (node count, root); the tree: every node reached once
//               from the root level by level, entries in entry order within
//               and across nodes, no node with more entries than it has room
//               for nor a node but an empty root without any, next and
//               previous links that run along each level, parent links that
//               name the node holding the entry, interior entries carrying
//               their child's last key value, all leaves on the header's
//               last level, lastLeaf the rightmost leaf, no node outside the
//               tree; the entry count and first and last record of the
//               header; and every live record with exactly its entry
//               (the key value formed from its fields, none for a blank value
//               in a key without KEY_BLANKS), no entry for anything else.
// Findings of one kind in one file are shown up to ten at a time, then
// counted.  The files are only read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hv::tools {

struct Finding {
  std::string file;    // the file that is wrong
  std::string text;    // what is wrong
  uint64_t count = 1;  // more than 1 for the line that counts the rest of a kind
};

// Checks the data file at `path` (as it stands on disk) with its memo and
// key files, appending what is wrong.
void verifyDataFile(const std::string& path, std::vector<Finding>* findings);

// What verify of the folder finds in `path` beyond verifyDataFile when it is
// the folder's profile file (HVLPRO.DAT): a file that does not read as a
// profile, and names of its databases that are blank, that hvconv refuses
// or that name no file.  Nothing for any other file.
void verifyProfileOf(const std::string& path, std::vector<Finding>* findings);

// Takes the national tables of the OPTIONS.CTL that hvconv run in `folder`
// would read (the folder's own, else the first along PATH), for key
// values; the file's path, or "" when there is none and the tables stay the
// built-in ones.
std::string useOptionsFileOf(const std::string& folder);

// Checks the data file an operator names (".DAT" added without extension,
// found in any letter case) or, for a folder, the profile file HVLPRO.DAT in
// it and every file its databases name.  Key values are formed with the
// tables of the OPTIONS.CTL that the conversion run in that folder would
// read.  Findings go to `out`, one per line, then a line that sums up.
// Returns 0 when nothing is wrong, 1 when anything is.
int verifyPath(const std::string& name, std::FILE* out);

}  // namespace hv::tools
