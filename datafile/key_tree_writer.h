// Writing a key file's tree bottom-up from its entries in entry order, for
// BUILD: full nodes, the leaves as the entries come, then each level above
// from the last entries of its children.
//
// With M entries per node and n entries the level plan has L0 = ceil(n / M)
// leaves and each level above ceil(nodes below / M) nodes, up to a level of
// one node (one level of one node when n = 0).  Nodes are numbered from the
// top down and left to right within a level: the root is node 1 and the
// leaves are the last L0 numbers.  The last entries of the leaves are kept
// in memory while they fit in the room given, else the levels above read
// them back M nodes at a time.  The header block is not written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datafile/key_file.h"
#include "datafile/key_scratch_file.h"
#include "util/coding.h"

namespace hv::datafile {

// The level plan: node counts per level from the leaves up, and the first
// node number of each level (node 1 the root, numbered top down).
struct LevelPlan {
  std::vector<uint32_t> sizes;  // sizes[0] = leaves, back() = 1 (the root)
  std::vector<uint32_t> first;  // first node number of each level
  uint32_t total = 0;
};

LevelPlan planLevels(uint64_t entries, uint32_t m);

class TreeWriter {
 public:
  // `separatorRoom`: the bytes the last entries of the leaves may take in
  // memory, so that the levels above are made without reading the leaves
  // back.
  TreeWriter(ScratchFile& file, const LevelPlan& plan, size_t entrySize, uint32_t m,
             size_t separatorRoom)
      : file_(file),
        plan_(plan),
        es_(entrySize),
        m_(m),
        keepLast_(plan.sizes.size() > 1 && size_t{plan.sizes[0]} * entrySize <= separatorRoom) {
    if (keepLast_) lastEntries_.reserve(size_t{plan.sizes[0]} * es_);
  }

  // The next leaf entry in entry order.
  int add(const uint8_t* entry) {
    if (leafCount_ == m_) {
      int rc = writeLeaf();
      if (rc != 0) return rc;
    }
    std::memcpy(nodeEntry(leaf_, es_, leafCount_), entry, es_);
    ++leafCount_;
    if (!any_) firstRecord_ = decodeU32(entry);
    lastRecord_ = decodeU32(entry);
    any_ = true;
    return 0;
  }

  int finishLeaves() { return leafCount_ > 0 ? writeLeaf() : 0; }

  // Each interior level from the last entries of its children: kept in
  // memory from the leaves up when they fit in the room, else read back M
  // nodes at a time.  Either way an entry is its child's last entry with the
  // child's node number in place of the record number.
  int writeInterior();

  uint32_t firstRecord() const { return firstRecord_; }
  uint32_t lastRecord() const { return lastRecord_; }

 private:
  // Links of node j of a level: within the level, and the parent that takes
  // its group on the level above.
  void link(NodeBytes& node, size_t level, uint32_t j);

  int writeLeaf();

  int writeNode(uint32_t number, const NodeBytes& node);

  ScratchFile& file_;
  const LevelPlan& plan_;
  const size_t es_;
  const uint32_t m_;
  const bool keepLast_;               // the last entries are kept in memory
  std::vector<uint8_t> lastEntries_;  // of the nodes of the level done last
  NodeBytes leaf_{};
  uint32_t leafCount_ = 0;
  uint32_t leafIndex_ = 0;
  bool any_ = false;
  uint32_t firstRecord_ = 0, lastRecord_ = 0;
};

}  // namespace hv::datafile
