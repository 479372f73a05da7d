// The bottom-up writing of a key file's tree for BUILD (key_tree_writer.h).
#include "datafile/key_tree_writer.h"

#include <algorithm>

#include "runtime/base/error.h"

namespace hv::datafile {
namespace {

namespace rt = runtime;

}  // namespace

// Rounds up with (n + m - 1) / m: 95 entries at m = 10 give sizes 10, 1. m must be at least 2,
// since with 1 the count would never shrink to a single node.
LevelPlan planLevels(uint64_t entries, uint32_t m) {
  LevelPlan plan;
  uint64_t nodes = entries == 0 ? 1 : (entries + m - 1) / m;
  plan.sizes.push_back(static_cast<uint32_t>(nodes));
  while (nodes > 1) {
    nodes = (nodes + m - 1) / m;
    plan.sizes.push_back(static_cast<uint32_t>(nodes));
  }
  plan.first.resize(plan.sizes.size());
  uint32_t next = 1;
  // Runs from the root down, so sizes 100, 10, 1 get first numbers 12, 2, 1 and a total of 111.
  for (size_t level = plan.sizes.size(); level-- > 0;) {
    plan.first[level] = next;
    next += plan.sizes[level];
  }
  plan.total = next - 1;
  return plan;
}

// Needs finishLeaves to have run: level 1 is built from the leaves' last entries, and each later
// level from the one just finished.
int TreeWriter::writeInterior() {
  std::vector<uint8_t> children, above;
  for (size_t level = 1; level < plan_.sizes.size(); ++level) {
    uint32_t below = plan_.sizes[level - 1];
    uint32_t firstBelow = plan_.first[level - 1];
    for (uint32_t j = 0; j < plan_.sizes[level]; ++j) {
      uint32_t from = j * m_;
      // The last group may be short: 25 nodes below at m = 10 make groups of 10, 10 and 5.
      uint32_t group = std::min<uint32_t>(m_, below - from);
      NodeBytes node{};
      if (keepLast_) {
        for (uint32_t c = 0; c < group; ++c)
          std::memcpy(nodeEntry(node, es_, c), lastEntries_.data() + size_t{from + c} * es_, es_);
      } else {
        children.resize(size_t{group} * kKeyBlockSize);
        size_t got = 0;
        uint64_t offset = uint64_t{firstBelow + from} * kKeyBlockSize;
        int rc = file_.read(offset, children.data(), children.size(), &got);
        if (rc != 0 || got != children.size()) return transferError(rc, rt::kInvalidData);
        for (uint32_t c = 0; c < group; ++c) {
          const uint8_t* child = children.data() + size_t{c} * kKeyBlockSize;
          uint8_t count = child[0];
          // The count locates the last entry, so 0 or more than m_ would point outside the child's
          // entries.
          if (count == 0 || count > m_) return rt::kInvalidKeyFile;
          std::memcpy(nodeEntry(node, es_, c), child + kNodeHeaderSize + es_ * (count - 1), es_);
        }
      }
      // Overwrites just the 4-byte pointer in front of each copied key value.
      for (uint32_t c = 0; c < group; ++c)
        encodeU32(nodeEntry(node, es_, c), firstBelow + from + c);
      if (keepLast_) {
        const uint8_t* last = nodeEntry(node, es_, group - 1);
        above.insert(above.end(), last, last + es_);
      }
      setNodeCount(node, static_cast<uint8_t>(group));
      link(node, level, j);
      int rc = writeNode(plan_.first[level] + j, node);
      if (rc != 0) return rc;
    }
    // This level's last entries become the input of the next.
    lastEntries_.swap(above);
    above.clear();
  }
  return 0;
}

// A link of 0 means no such node. The parent's j / m_ must match the grouping in writeInterior: at
// m = 10, node 23 belongs to parent 2.
void TreeWriter::link(NodeBytes& node, size_t level, uint32_t j) {
  uint32_t base = plan_.first[level];
  setNodeNext(node, j + 1 < plan_.sizes[level] ? base + j + 1 : 0);
  setNodePrevious(node, j > 0 ? base + j - 1 : 0);
  setNodeParent(node, level + 1 < plan_.sizes.size() ? plan_.first[level + 1] + j / m_ : 0);
}

// Needs at least one entry in leaf_, as leafCount_ - 1 is used as an index.
int TreeWriter::writeLeaf() {
  if (keepLast_) {
    const uint8_t* last = nodeEntry(leaf_, es_, leafCount_ - 1);
    lastEntries_.insert(lastEntries_.end(), last, last + es_);
  }
  setNodeCount(leaf_, static_cast<uint8_t>(leafCount_));
  link(leaf_, 0, leafIndex_);
  int rc = writeNode(plan_.first[0] + leafIndex_, leaf_);
  // Zeroed so that a shorter last leaf carries no entries of the one before.
  leaf_.fill(0);
  leafCount_ = 0;
  ++leafIndex_;
  return rc;
}

// Node 1 starts one block in, leaving block 0 to the header.
int TreeWriter::writeNode(uint32_t number, const NodeBytes& node) {
  return file_.write(uint64_t{number} * kKeyBlockSize, node.data(), node.size());
}

}  // namespace hv::datafile
