#include "datafile/key_tree.h"

#include <cstring>

#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

using Entry = std::vector<uint8_t>;  // pointer (4 bytes) and key value

uint32_t entryPointer(const NodeBytes& n, size_t es, size_t i) {
  return decodeU32(nodeEntry(n, es, i));
}
const uint8_t* entryValue(const NodeBytes& n, size_t es, size_t i) {
  return nodeEntry(n, es, i) + 4;
}

Entry makeEntry(uint32_t pointer, const uint8_t* value, size_t keyLength) {
  Entry e(keyLength + 4);
  encodeU32(e.data(), pointer);
  if (keyLength > 0) std::memcpy(e.data() + 4, value, keyLength);
  return e;
}

Entry entryAt(const NodeBytes& n, size_t es, size_t i) {
  const uint8_t* p = nodeEntry(n, es, i);
  return Entry(p, p + es);
}

void putEntry(NodeBytes& n, size_t es, size_t i, const Entry& e) {
  std::memcpy(nodeEntry(n, es, i), e.data(), es);
}

// Inserts e at index d, moving entries d.. one place to the right.
void insertEntry(NodeBytes& n, size_t es, size_t d, const Entry& e) {
  size_t count = nodeCount(n);
  std::memmove(nodeEntry(n, es, d + 1), nodeEntry(n, es, d), es * (count - d));
  putEntry(n, es, d, e);
  setNodeCount(n, static_cast<uint8_t>(count + 1));
}

void appendEntry(NodeBytes& n, size_t es, const Entry& e) {
  size_t count = nodeCount(n);
  putEntry(n, es, count, e);
  setNodeCount(n, static_cast<uint8_t>(count + 1));
}

// Removes the first entry: entries 1 to d - 1 move one place left and e goes
// to index d - 1 (the count stays).  Returns the entry that left.
Entry shiftOutFirst(NodeBytes& n, size_t es, size_t d, const Entry& e) {
  Entry first = entryAt(n, es, 0);
  std::memmove(nodeEntry(n, es, 0), nodeEntry(n, es, 1), es * (d - 1));
  putEntry(n, es, d - 1, e);
  return first;
}

// A walk along one level may visit at most every node once; a longer walk
// means the links of a damaged file form a loop.
class WalkGuard {
 public:
  WalkGuard(KeyFile& key, const char* context) : key_(key), context_(context) {}
  runtime::Failure step() {
    if (++steps_ > uint64_t{key_.header.nodeCount} + 1) return invalidKeyFileOf(key_, context_);
    return runtime::noFailure();
  }

 private:
  KeyFile& key_;
  const char* context_;
  uint64_t steps_ = 0;
};

// Goes down from the root by key value to the leaf level.  On return `node`
// and `bytes` hold the leaf where the scan of the leaf level starts;
// `reached` is false when the search ran past the end on an interior level.
runtime::Failure descend(KeyFile& key, const uint8_t* value, uint32_t* node, NodeBytes& bytes,
                         const char* context, bool* reached) {
  const size_t es = key.entrySize;
  *node = key.header.root;
  bytes = key.rootNode;
  *reached = true;
  WalkGuard guard(key, context);
  for (unsigned level = 1; level < key.header.levels; ++level) {
    for (;;) {
      if (runtime::Failure f = guard.step()) return f;
      size_t count = nodeCount(bytes);
      size_t i = 0;
      while (i < count && compareKeyValues(entryValue(bytes, es, i), value, key.keyLength) < 0) ++i;
      if (i < count) {
        *node = entryPointer(bytes, es, i);
        if (runtime::Failure f = tryReadNode(key, *node, bytes)) return f;
        break;
      }
      uint32_t next = nodeNext(bytes);
      if (next == 0) {
        *reached = false;
        return runtime::noFailure();
      }
      *node = next;
      if (runtime::Failure f = tryReadNode(key, *node, bytes)) return f;
    }
  }
  return runtime::noFailure();
}

// The result of running past the last entry: the end of lastLeaf.
runtime::Failure pastEnd(KeyFile& key, SearchResult& r, uint32_t node, const NodeBytes& bytes) {
  r.code = kSearchPastEnd;
  r.record = 0;
  if (node != key.header.lastLeaf) {
    r.node = key.header.lastLeaf;
    if (runtime::Failure f = tryReadNode(key, key.header.lastLeaf, r.leaf)) return f;
  } else {
    r.node = node;
    r.leaf = bytes;
  }
  r.index = nodeCount(r.leaf);
  return runtime::noFailure();
}

SearchResult emptyResult(KeyFile& key) {
  SearchResult r;
  r.code = kSearchPastEnd;
  r.record = 0;
  r.node = key.header.root;
  r.index = 0;
  r.leaf = key.rootNode;
  return r;
}

// Scans the leaf level from (node, bytes, index `from`) for the first entry
// for which `stop` answers a code (1 or 2); past the end gives code 4.
template <typename Stop>
runtime::Failure scanLeaves(KeyFile& key, uint32_t node, NodeBytes& bytes, size_t from, Stop stop,
                            const char* context, SearchResult* found) {
  const size_t es = key.entrySize;
  SearchResult& r = *found;
  WalkGuard guard(key, context);
  for (;;) {
    if (runtime::Failure f = guard.step()) return f;
    size_t count = nodeCount(bytes);
    for (size_t i = from; i < count; ++i) {
      int code = stop(nodeEntry(bytes, es, i));
      if (code != 0) {
        r.code = code;
        r.record = entryPointer(bytes, es, i);
        r.node = node;
        r.index = static_cast<unsigned>(i);
        r.leaf = bytes;
        return runtime::noFailure();
      }
    }
    uint32_t next = nodeNext(bytes);
    if (next == 0) break;
    node = next;
    if (runtime::Failure f = tryReadNode(key, node, bytes)) return f;
    from = 0;
  }
  return pastEnd(key, r, node, bytes);
}

runtime::Failure searchByValue(KeyFile& key, const KeyValue& value, bool withRecord,
                               uint32_t record, SearchResult* found) {
  if (key.header.entryCount == 0 || value.size() != key.keyLength) {
    *found = emptyResult(key);
    return runtime::noFailure();
  }
  uint32_t node;
  NodeBytes bytes;
  bool reached = false;
  if (runtime::Failure f = descend(key, value.data(), &node, bytes, "ERROR IN GETNODE", &reached))
    return f;
  if (!reached) return pastEnd(key, *found, node, bytes);
  const size_t kl = key.keyLength;
  return scanLeaves(
      key, node, bytes, 0,
      [&](const uint8_t* e) {
        int c = compareKeyValues(e + 4, value.data(), kl);
        if (c > 0) return static_cast<int>(kSearchGreater);
        if (c < 0) return 0;
        if (!withRecord) return static_cast<int>(kSearchFound);
        uint32_t r = decodeU32(e);
        if (r < record) return 0;
        return static_cast<int>(r == record ? kSearchFound : kSearchGreater);
      },
      "ERROR IN GETNODE", found);
}

// The leftmost leaf.
runtime::Failure leftmostLeaf(KeyFile& key, uint32_t* node, NodeBytes& bytes) {
  *node = key.header.root;
  bytes = key.rootNode;
  for (unsigned level = 1; level < key.header.levels; ++level) {
    if (nodeCount(bytes) == 0) return invalidKeyFileOf(key, "ERROR IN GETNODE");
    *node = entryPointer(bytes, key.entrySize, 0);
    if (runtime::Failure f = tryReadNode(key, *node, bytes)) return f;
  }
  return runtime::noFailure();
}

// ---------------------------------------------------------------------------
// Insertion.
//
// Names used for the nodes of one step, each number with its bytes (the
// node's 512-byte image) beside it as <name>b:
//   q, qb   the node the entry goes into (a leaf first, then the parent that
//           takes the entry of a split);
//   b, bb   q's left neighbour on its level, which may take one entry;
//   n, nb   the new node a split makes to the left of q;
//   p, pb   q's parent, whose entry for q is kept right (dp: the index of
//           that entry; pCount its entries; ep the entry the parent takes
//           for n; ppb the bytes of p's left neighbour);
//   x, y    a node to link under a parent, and the new node to its right
//           when the parent is full (appending at the end of the key);
//   d       the index in q where the entry goes;
//   e       the entry itself (record number and key value); es_ the entry
//           size and m_ the entries a node holds.

class Inserter {
 public:
  Inserter(KeyFile& key, KeyPosition* position)
      : key_(key), position_(position), es_(key.entrySize), m_(key.header.entriesPerNode) {
    if (position_ != nullptr && position_->key != &key_) position_ = nullptr;
  }

  // Appends e after the last entry of the key.
  runtime::Failure append(const Entry& e);
  // Inserts e at index d of leaf q (d below q's entry count).
  runtime::Failure insert(uint32_t q, NodeBytes qb, size_t d, const Entry& e);

 private:
  bool positionOn(uint32_t node) const { return position_ != nullptr && position_->node == node; }
  // Writes a node of level `level` (1 = leaves); a rewritten leaf that the
  // position holds marks it stale.
  runtime::Failure write(uint32_t node, const NodeBytes& bytes, bool leaf,
                         bool appendToLast = false) {
    if (runtime::Failure f = tryWriteNode(key_, node, bytes)) return f;
    if (leaf && positionOn(node)) {
      position_->stale = true;
      if (appendToLast) position_->leaf = bytes;
    }
    return runtime::noFailure();
  }
  runtime::Failure link(uint32_t node, NodeLink which, uint32_t value, bool leaf) {
    if (runtime::Failure f = tryWriteNodeLink(key_, node, which, value)) return f;
    if (leaf && which == NodeLink::kNext && positionOn(node)) setNodeNext(position_->leaf, value);
    return runtime::noFailure();
  }
  // What one step up the parents does with the parent's bytes: leaves them
  // unwritten and stops, or writes them and stops, or writes them and goes
  // on to the parent's own parent.
  enum class ParentStep : uint8_t { kLeave, kWriteAndStop, kWriteAndGoOn };
  // Walks up from `child` through `parent` and the parents above it, each
  // read, handed to `step` with the child it was reached from, and written
  // back as the step says; the walk ends at the root.
  template <typename Step>
  runtime::Failure walkParents(uint32_t child, uint32_t parent, Step step);
  // The new highest key value `value` of `child` travels up the right edge.
  runtime::Failure carryUp(uint32_t child, const NodeBytes& childBytes, const uint8_t* value);
  // B's highest key value changed from oldHigh to newHigh: fix the parents.
  runtime::Failure fixParents(uint32_t b, uint32_t parent, const Entry& oldHigh,
                              const uint8_t* newHigh);
  // Makes a new root over the old root `left` and the new node `right` of
  // the append path.
  runtime::Failure newRoot(uint32_t left, const NodeBytes& leftBytes, uint32_t right,
                           const uint8_t* rightHigh);
  uint32_t newNode() { return ++key_.header.nodeCount; }

  KeyFile& key_;
  KeyPosition* position_;
  const size_t es_;
  const size_t m_;
};

template <typename Step>
runtime::Failure Inserter::walkParents(uint32_t child, uint32_t parent, Step step) {
  WalkGuard guard(key_, "ERROR IN ADDKEY ");
  while (parent != 0) {
    if (runtime::Failure f = guard.step()) return f;
    NodeBytes pb;
    if (runtime::Failure f = tryReadNode(key_, parent, pb)) return f;
    const ParentStep done = step(child, pb);
    if (done == ParentStep::kLeave) return runtime::noFailure();
    if (runtime::Failure f = write(parent, pb, false)) return f;
    if (done == ParentStep::kWriteAndStop) return runtime::noFailure();
    child = parent;
    parent = nodeParent(pb);
  }
  return runtime::noFailure();
}

runtime::Failure Inserter::carryUp(uint32_t child, const NodeBytes& childBytes,
                                   const uint8_t* value) {
  // A parent without entries ends the walk there with its failure.
  runtime::Failure damaged;
  if (runtime::Failure f =
          walkParents(child, nodeParent(childBytes), [&](uint32_t from, NodeBytes& pb) {
            size_t count = nodeCount(pb);
            if (count == 0) {
              damaged = invalidKeyFileOf(key_, "ERROR IN ADDKEY ");
              return ParentStep::kLeave;
            }
            putEntry(pb, es_, count - 1, makeEntry(from, value, key_.keyLength));
            return ParentStep::kWriteAndGoOn;
          }))
    return f;
  return damaged;
}

runtime::Failure Inserter::fixParents(uint32_t b, uint32_t parent, const Entry& oldHigh,
                                      const uint8_t* newHigh) {
  return walkParents(b, parent, [&](uint32_t from, NodeBytes& pb) {
    size_t count = nodeCount(pb);
    size_t i = 0;
    while (i < count &&
           !(entryPointer(pb, es_, i) == from &&
             compareKeyValues(entryValue(pb, es_, i), oldHigh.data() + 4, key_.keyLength) == 0))
      ++i;
    if (i == count) return ParentStep::kLeave;  // no such entry: nothing to fix
    std::memcpy(nodeEntry(pb, es_, i) + 4, newHigh, key_.keyLength);
    // Only the parent's last entry carries the change further up.
    return i != count - 1 ? ParentStep::kWriteAndStop : ParentStep::kWriteAndGoOn;
  });
}

runtime::Failure Inserter::newRoot(uint32_t left, const NodeBytes& leftBytes, uint32_t right,
                                   const uint8_t* rightHigh) {
  uint32_t r = newNode();
  bool leaf = key_.header.levels == 1;
  if (runtime::Failure f = link(left, NodeLink::kParent, r, leaf)) return f;
  if (runtime::Failure f = link(right, NodeLink::kParent, r, leaf)) return f;
  NodeBytes rb{};
  size_t count = nodeCount(leftBytes);
  appendEntry(rb, es_, makeEntry(left, entryValue(leftBytes, es_, count - 1), key_.keyLength));
  appendEntry(rb, es_, makeEntry(right, rightHigh, key_.keyLength));
  key_.header.root = r;
  if (runtime::Failure f = write(r, rb, false)) return f;
  key_.header.levels = static_cast<uint16_t>(key_.header.levels + 1);
  return runtime::noFailure();
}

runtime::Failure Inserter::append(const Entry& e) {
  const uint8_t* value = e.data() + 4;
  uint32_t l = key_.header.lastLeaf;
  NodeBytes lb;
  if (runtime::Failure f = tryReadNode(key_, l, lb)) return f;
  if (nodeCount(lb) < m_) {
    appendEntry(lb, es_, e);
    if (runtime::Failure f = write(l, lb, true, true)) return f;
    return carryUp(l, lb, value);
  }

  // The last leaf is full: a new leaf to its right.
  uint32_t n = newNode();
  if (runtime::Failure f = link(l, NodeLink::kNext, n, true)) return f;
  setNodeNext(lb, n);
  if (positionOn(l)) position_->stale = true;
  NodeBytes nb{};
  appendEntry(nb, es_, e);
  setNodePrevious(nb, l);
  setNodeParent(nb, nodeParent(lb));
  if (runtime::Failure f = write(n, nb, true)) return f;
  key_.header.lastLeaf = n;

  uint32_t q = l;
  NodeBytes qb = lb;
  uint32_t x = n;
  bool leafLevel = true;
  WalkGuard guard(key_, "ERROR IN ADDKEY ");
  for (;;) {
    if (runtime::Failure f = guard.step()) return f;
    if (q == key_.header.root) {
      // q's next link already names x.
      return newRoot(q, qb, x, value);
    }
    uint32_t p = nodeParent(qb);
    NodeBytes pb;
    if (runtime::Failure f = tryReadNode(key_, p, pb)) return f;
    Entry ex = makeEntry(x, value, key_.keyLength);
    if (nodeCount(pb) < m_) {
      appendEntry(pb, es_, ex);
      if (runtime::Failure f = write(p, pb, false)) return f;
      return carryUp(p, pb, value);
    }
    // The parent is full too: a new node to its right takes the entry.
    uint32_t y = newNode();
    if (runtime::Failure f = link(x, NodeLink::kParent, y, leafLevel)) return f;
    if (runtime::Failure f = link(p, NodeLink::kNext, y, false)) return f;
    setNodeNext(pb, y);
    NodeBytes yb{};
    appendEntry(yb, es_, ex);
    setNodePrevious(yb, p);
    setNodeParent(yb, nodeParent(pb));
    if (runtime::Failure f = write(y, yb, false)) return f;
    q = p;
    qb = pb;
    x = y;
    leafLevel = false;
  }
}

runtime::Failure Inserter::insert(uint32_t q, NodeBytes qb, size_t d, const Entry& entry) {
  Entry e = entry;
  bool leaf = true;
  WalkGuard guard(key_, "ERROR IN ADDKEY ");
  for (;;) {
    if (runtime::Failure f = guard.step()) return f;
    size_t count = nodeCount(qb);
    if (d > count) return invalidKeyFileOf(key_, "ERROR IN ADDKEY ");

    // Room in the node.
    if (count < m_) {
      insertEntry(qb, es_, d, e);
      return write(q, qb, leaf);
    }

    // A left neighbour with room takes one entry.
    uint32_t b = nodePrevious(qb);
    NodeBytes bb;
    if (b != 0) {
      if (runtime::Failure f = tryReadNode(key_, b, bb)) return f;
      if (nodeCount(bb) < m_) {
        Entry moved = d > 0 ? shiftOutFirst(qb, es_, d, e) : e;
        if (d > 0) {
          if (runtime::Failure f = write(q, qb, leaf)) return f;
        }
        size_t bCount = nodeCount(bb);
        Entry oldHigh = bCount > 0 ? entryAt(bb, es_, bCount - 1) : Entry();
        appendEntry(bb, es_, moved);
        if (runtime::Failure f = write(b, bb, leaf)) return f;
        if (bCount > 0) return fixParents(b, nodeParent(bb), oldHigh, moved.data() + 4);
        return runtime::noFailure();
      }
    }

    // Split: a new node to the left of q.
    uint32_t n = newNode();
    NodeBytes nb{};
    bool qChanged = true;
    if (leaf) {
      size_t half = m_ / 2;
      std::memcpy(nodeEntry(nb, es_, 0), nodeEntry(qb, es_, 0), es_ * half);
      setNodeCount(nb, static_cast<uint8_t>(half));
      size_t rest = count - half;
      std::memmove(nodeEntry(qb, es_, 0), nodeEntry(qb, es_, half), es_ * rest);
      std::memset(nodeEntry(qb, es_, rest), 0, es_ * half);
      setNodeCount(qb, static_cast<uint8_t>(rest));
      if (d <= half)
        insertEntry(nb, es_, d, e);
      else
        insertEntry(qb, es_, d - half, e);
    } else if (d > 0) {
      appendEntry(nb, es_, shiftOutFirst(qb, es_, d, e));
    } else {
      appendEntry(nb, es_, e);
      qChanged = false;
    }
    uint32_t oldPrevious = nodePrevious(qb);
    setNodePrevious(nb, oldPrevious);
    setNodeNext(nb, q);
    setNodeParent(nb, nodeParent(qb));
    setNodePrevious(qb, n);
    if (oldPrevious != 0) {
      if (runtime::Failure f = link(oldPrevious, NodeLink::kNext, n, leaf)) return f;
    }

    const uint8_t* nHigh = entryValue(nb, es_, nodeCount(nb) - 1);
    if (q == key_.header.root) {
      uint32_t r = key_.header.nodeCount + 1;
      setNodeParent(nb, r);
      if (runtime::Failure f = write(n, nb, leaf)) return f;
      if (qChanged) {
        setNodeParent(qb, r);
        if (runtime::Failure f = write(q, qb, leaf)) return f;
      } else {
        if (runtime::Failure f = link(q, NodeLink::kPrevious, n, leaf)) return f;
      }
      // The new root: (n, n's highest) and (q, q's highest).
      newNode();
      NodeBytes rb{};
      appendEntry(rb, es_, makeEntry(n, nHigh, key_.keyLength));
      appendEntry(rb, es_, makeEntry(q, entryValue(qb, es_, nodeCount(qb) - 1), key_.keyLength));
      if (!qChanged) {
        if (runtime::Failure f = link(q, NodeLink::kParent, r, leaf)) return f;
      }
      key_.header.root = r;
      if (runtime::Failure f = write(r, rb, false)) return f;
      key_.header.levels = static_cast<uint16_t>(key_.header.levels + 1);
      return runtime::noFailure();
    }

    if (runtime::Failure f = write(n, nb, leaf)) return f;
    if (qChanged) {
      if (runtime::Failure f = write(q, qb, leaf)) return f;
    } else {
      if (runtime::Failure f = link(q, NodeLink::kPrevious, n, leaf)) return f;
    }

    // The parent takes (n, n's highest) just before q's own entry.
    uint32_t p = nodeParent(qb);
    NodeBytes pb;
    if (runtime::Failure f = tryReadNode(key_, p, pb)) return f;
    size_t pCount = nodeCount(pb);
    size_t dp = 0;
    while (dp < pCount && entryPointer(pb, es_, dp) != q) ++dp;
    if (dp == pCount) return invalidKeyFileOf(key_, "ERROR IN ADDKEY ");
    Entry ep = makeEntry(n, nHigh, key_.keyLength);
    if (pCount >= m_) {
      // One child will leave the full parent: give it its new parent now.
      uint32_t leaving = dp == 0 ? n : entryPointer(pb, es_, 0);
      uint32_t pPrevious = nodePrevious(pb);
      uint32_t newParent = key_.header.nodeCount + 1;
      if (pPrevious != 0) {
        NodeBytes ppb;
        if (runtime::Failure f = tryReadNode(key_, pPrevious, ppb)) return f;
        if (nodeCount(ppb) < m_) newParent = pPrevious;
      }
      if (runtime::Failure f = link(leaving, NodeLink::kParent, newParent, leaf)) return f;
    }
    q = p;
    qb = pb;
    d = dp;
    e = ep;
    leaf = false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

runtime::Failure tryLocateKey(KeyFile& key, const KeyValue& value, SearchResult* found) {
  return searchByValue(key, value, false, 0, found);
}

runtime::Failure tryLocateKey(KeyFile& key, const KeyValue& value, uint32_t record,
                              SearchResult* found) {
  return searchByValue(key, value, true, record, found);
}

runtime::Failure tryLocateOrdinal(KeyFile& key, uint32_t n, SearchResult* found) {
  if (key.header.entryCount == 0) {
    *found = emptyResult(key);
    return runtime::noFailure();
  }
  uint32_t node;
  NodeBytes bytes;
  if (runtime::Failure f = leftmostLeaf(key, &node, bytes)) return f;
  SearchResult& r = *found;
  uint64_t before = 0;  // entries in the leaves passed over
  WalkGuard guard(key, "ERROR IN GETNODE");
  for (;;) {
    if (runtime::Failure f = guard.step()) return f;
    size_t count = nodeCount(bytes);
    if (n >= 1 && n <= before + count) {
      r.code = kSearchFound;
      r.index = static_cast<unsigned>(n - before - 1);
      r.record = entryPointer(bytes, key.entrySize, r.index);
      r.node = node;
      r.leaf = bytes;
      return runtime::noFailure();
    }
    before += count;
    uint32_t next = nodeNext(bytes);
    if (next == 0 || n == 0) break;
    node = next;
    if (runtime::Failure f = tryReadNode(key, node, bytes)) return f;
  }
  return pastEnd(key, r, node, bytes);
}

const NodeBytes& KeyPosition::current() const {
  if (key != nullptr && key->open && node == key->header.root) return key->rootNode;
  return leaf;
}

uint32_t KeyPosition::record() const {
  if (key == nullptr) return 0;
  const NodeBytes& b = current();
  if (index >= nodeCount(b)) return 0;
  return entryPointer(b, key->entrySize, index);
}

void KeyPosition::clear() {
  node = 0;
  leaf.fill(0);
  index = 0;
  stale = false;
  leavesPassed = 0;
}

void placePosition(KeyPosition& position, KeyFile& key, const SearchResult& found) {
  position.key = &key;
  position.node = found.node;
  position.leaf = found.leaf;
  position.index = found.index;
  position.stale = false;
  position.leavesPassed = 0;
}

runtime::Failure tryPositionOrdinal(KeyPosition& position, KeyFile& key, uint32_t n,
                                    uint32_t* record) {
  *record = 0;
  if (n == 0 || n > key.header.entryCount) return runtime::noFailure();
  SearchResult r;
  if (runtime::Failure f = tryLocateOrdinal(key, n, &r)) return f;
  if (r.code != kSearchFound) return runtime::noFailure();
  placePosition(position, key, r);
  *record = r.record;
  return runtime::noFailure();
}

runtime::Failure tryPositionLast(KeyPosition& position, KeyFile& key, uint32_t* record) {
  *record = 0;
  position.key = &key;
  position.node = key.header.lastLeaf;
  if (runtime::Failure f = tryReadNode(key, key.header.lastLeaf, position.leaf)) return f;
  size_t count = nodeCount(position.leaf);
  position.index = count > 0 ? static_cast<unsigned>(count - 1) : 0;
  position.stale = false;
  position.leavesPassed = 0;
  *record = position.record();
  return runtime::noFailure();
}

runtime::Failure tryStepNext(KeyPosition& position, uint32_t recordCount, uint32_t* record) {
  *record = recordCount + 1;
  if (position.key == nullptr) return runtime::noFailure();
  KeyFile& key = *position.key;
  size_t index = size_t{position.index} + 1;
  WalkGuard guard(key, "ERROR IN GETNODE");
  for (;;) {
    if (runtime::Failure f = guard.step()) return f;
    const NodeBytes& bytes = position.current();
    if (index < nodeCount(bytes)) break;
    uint32_t next = nodeNext(bytes);
    if (next == 0) return runtime::noFailure();
    if (++position.leavesPassed > key.header.nodeCount)
      return invalidKeyFileOf(key, "ERROR IN GETNODE");
    NodeBytes nb;
    if (runtime::Failure f = tryReadNode(key, next, nb)) return f;
    position.node = next;
    position.leaf = nb;
    index = 0;
  }
  position.index = static_cast<unsigned>(index);
  *record = position.record();
  return runtime::noFailure();
}

runtime::Failure tryCheckDuplicate(KeyFile& key, const KeyValue& value, bool* duplicate) {
  *duplicate = false;
  key.insertionHint = 0;
  if (value.size() != key.keyLength) return runtime::noFailure();
  if (key.header.entryCount == 0) {
    key.insertionHint = key.header.lastLeaf;
    return runtime::noFailure();
  }
  uint32_t node;
  NodeBytes bytes;
  bool reached = false;
  if (runtime::Failure f = descend(key, value.data(), &node, bytes, "ERROR IN GETNODE", &reached))
    return f;
  if (!reached) {
    key.insertionHint = key.header.lastLeaf;
    return runtime::noFailure();
  }
  SearchResult r;
  if (runtime::Failure f = scanLeaves(
          key, node, bytes, 0,
          [&](const uint8_t* e) {
            int c = compareKeyValues(e + 4, value.data(), key.keyLength);
            if (c == 0) return static_cast<int>(kSearchFound);
            return c > 0 ? static_cast<int>(kSearchGreater) : 0;
          },
          "ERROR IN GETNODE", &r))
    return f;
  if (r.code == kSearchFound) {
    *duplicate = true;
    return runtime::noFailure();
  }
  key.insertionHint = r.node;
  return runtime::noFailure();
}

runtime::Failure tryAddKey(KeyFile& key, uint32_t recordNumber,
                           const std::vector<uint8_t>& recordBuffer, KeyPosition* position,
                           int* returned) {
  *returned = 0;
  if (!key.open) {
    *returned = runtime::kFileNotOpen;
    return runtime::noFailure();
  }
  return tryInsertKeyValue(key, recordNumber,
                           makeKeyValue(key.layout, key.declaredFlags, recordBuffer), position,
                           returned);
}

runtime::Failure tryInsertKeyValue(KeyFile& key, uint32_t recordNumber, const KeyValue& value,
                                   KeyPosition* position, int* returned) {
  *returned = 0;
  // The key must be open and the value of its length.
  if (!key.open) {
    *returned = runtime::kFileNotOpen;
    return runtime::noFailure();
  }
  if (value.size() != key.keyLength) return invalidKeyFileOf(key, "ERROR IN ADDKEY ");
  // A blank value gets no entry unless the key takes blanks.
  if ((key.header.flags & KEY_BLANKS) == 0 && isBlankKey(key.layout, value))
    return runtime::noFailure();

  // The insertion place of E = (record number, key value): before the
  // first entry greater than E, or after the last.
  Entry e = makeEntry(recordNumber, value.data(), key.keyLength);
  const size_t es = key.entrySize;
  const size_t kl = key.keyLength;
  auto greater = [&](const uint8_t* x) {
    return compareEntries(x, e.data(), kl) > 0 ? static_cast<int>(kSearchGreater) : 0;
  };
  SearchResult place;
  bool found = false;
  uint32_t hint = key.insertionHint;
  key.insertionHint = 0;  // a hint serves the one insertion after its check
  if (hint != 0 && hint != key.header.root && hint <= key.header.nodeCount) {
    NodeBytes hb;
    if (runtime::Failure f = tryReadNode(key, hint, hb)) return f;
    // The hint leaf may start the scan only when no entry before it can be
    // greater than E.
    if (nodeCount(hb) > 0 && compareEntries(nodeEntry(hb, es, 0), e.data(), kl) < 0) {
      if (runtime::Failure f = scanLeaves(key, hint, hb, 0, greater, "ERROR IN ADDKEY ", &place))
        return f;
      found = true;
    }
  }
  if (!found) {
    if (key.header.entryCount == 0) {
      place = emptyResult(key);
      place.node = key.header.lastLeaf;
      if (runtime::Failure f = tryReadNode(key, key.header.lastLeaf, place.leaf)) return f;
      place.index = nodeCount(place.leaf);
    } else {
      uint32_t node;
      NodeBytes bytes;
      bool reached = false;
      if (runtime::Failure f =
              descend(key, value.data(), &node, bytes, "ERROR IN ADDKEY ", &reached))
        return f;
      runtime::Failure f = reached
                               ? scanLeaves(key, node, bytes, 0, greater, "ERROR IN ADDKEY ", &place)
                               : pastEnd(key, place, node, bytes);
      if (f) return f;
    }
  }

  // A new first entry of the key.
  if (place.index == 0 && nodePrevious(place.leaf) == 0) key.header.firstRecord = recordNumber;

  // The entry goes in, splitting nodes as needed.
  key.header.entryCount += 1;
  Inserter inserter(key, position);
  if (place.code == kSearchPastEnd) {
    if (runtime::Failure f = inserter.append(e)) return f;
    key.header.lastRecord = recordNumber;
  } else {
    if (runtime::Failure f = inserter.insert(place.node, place.leaf, place.index, e)) return f;
  }

  // A shared key file, or one written through, has its header rewritten.
  if (key.shared || key.flushEveryWrite) return tryWriteKeyHeader(key);
  return runtime::noFailure();
}

}  // namespace hv::datafile
