#include "datafile/key_build.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/duplicate_report.h"
#include "datafile/key_file.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "platform/system_error.h"
#include "runtime/coding.h"
#include "runtime/error.h"

namespace hv::datafile {
namespace {

using platform::env;
namespace rt = runtime;

// The code of a failed transfer: the system error it recorded, or `fallback`
// when the call succeeded but moved fewer bytes.
int transferError(int rc, int fallback) {
  if (rc != 0) return rc;
  int last = platform::lastSystemError();
  return last != 0 ? last : fallback;
}

// A file the builder creates, entered in the OpenFileTable while it is open.
class ScratchFile {
 public:
  ~ScratchFile() { close(); }
  int create(const std::string& path, OpenFileKind kind, FileDeclaration* owner) {
    path_ = createdFileName(path);
    int rc = env().create(path_, &handle_);
    if (rc != 0) {
      handle_ = platform::kNoHandle;
      return rc;
    }
    OpenFileEntry entry;
    entry.path = path_;
    entry.declaration = owner;
    entry.handle = handle_;
    entry.kind = kind;
    openFileTable().add(entry);
    return 0;
  }
  int write(uint64_t offset, const void* data, size_t n) {
    size_t written = 0;
    int rc = env().write(handle_, offset, data, n, &written);
    if (rc != 0) return rc;
    // A write cut short (a full disk) fails the key with the code of the
    // input/output failure report; the full disk stays recorded as the
    // system error that the report shows.
    return written == n ? 0 : rt::kAccessDenied;
  }
  // 0 and *got; a refused read gives its system error.
  int read(uint64_t offset, void* data, size_t n, size_t* got) {
    return env().read(handle_, offset, data, n, got);
  }
  int commit() { return env().commit(handle_); }
  void close() {
    if (handle_ == platform::kNoHandle) return;
    openFileTable().remove(handle_);
    env().close(handle_);
    handle_ = platform::kNoHandle;
  }
  bool isOpen() const { return handle_ != platform::kNoHandle; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
};

// ---------------------------------------------------------------------------
// The level plan: node counts per level from the leaves up, and the first
// node number of each level (node 1 the root, numbered top down).

struct LevelPlan {
  std::vector<uint32_t> sizes;  // sizes[0] = leaves, back() = 1 (the root)
  std::vector<uint32_t> first;  // first node number of each level
  uint32_t total = 0;
};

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
  for (size_t level = plan.sizes.size(); level-- > 0;) {
    plan.first[level] = next;
    next += plan.sizes[level];
  }
  plan.total = next - 1;
  return plan;
}

// ---------------------------------------------------------------------------
// Sorting: an in-memory list of at most 65 535 entries, spilled as sorted
// runs to the work file, merged through a heap of buffered run readers.

struct SortRun {
  uint64_t start;
  uint16_t count;
};

class EntrySorter {
 public:
  EntrySorter(size_t entrySize, size_t keyLength, const std::string& workPath,
              FileDeclaration* owner)
      : es_(entrySize), kl_(keyLength), workPath_(workPath), owner_(owner) {}

  int add(const uint8_t* entry) {
    if (count_ == kSortRunEntries) {
      int rc = spill();
      if (rc != 0) return rc;
    }
    list_.insert(list_.end(), entry, entry + es_);
    ++count_;
    return 0;
  }

  // Sorts what is left; with runs on the work file, it becomes the last run.
  int finish() {
    sortList();
    if (!runs_.empty() && count_ > 0) return spill();
    return 0;
  }

  // Hands every entry to `sink` in entry order; a sink result other than 0
  // stops the output with that code.
  template <typename Sink>
  int drain(Sink sink) {
    if (runs_.empty()) {
      for (uint32_t i : order_) {
        int rc = sink(list_.data() + size_t{i} * es_);
        if (rc != 0) return rc;
      }
      return 0;
    }
    return merge(sink);
  }

  bool usedWorkFile() const { return work_.isOpen(); }
  void dropWorkFile() {
    if (!work_.isOpen()) return;
    std::string path = work_.path();
    work_.close();
    env().remove(path);
  }
  ~EntrySorter() { dropWorkFile(); }

 private:
  void sortList() {
    order_.resize(count_);
    std::iota(order_.begin(), order_.end(), 0u);
    const uint8_t* base = list_.data();
    const size_t es = es_, kl = kl_;
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return compareEntries(base + size_t{a} * es, base + size_t{b} * es, kl) < 0;
    });
  }

  int spill() {
    if (order_.size() != count_) sortList();
    if (!work_.isOpen()) {
      int rc = work_.create(workPath_, OpenFileKind::kOther, owner_);
      if (rc != 0) return rc;
      end_ = 0;
    }
    std::vector<uint8_t> sorted(count_ * es_);
    for (size_t i = 0; i < count_; ++i)
      std::memcpy(sorted.data() + i * es_, list_.data() + size_t{order_[i]} * es_, es_);
    int rc = work_.write(end_, sorted.data(), sorted.size());
    if (rc != 0) return rc;
    runs_.push_back({end_, static_cast<uint16_t>(count_)});
    end_ += sorted.size();
    list_.clear();
    order_.clear();
    count_ = 0;
    return 0;
  }

  // One run being merged: a window of its entries in memory.
  struct Reader {
    uint64_t next;       // offset of the first entry not yet buffered
    size_t left;         // entries not yet buffered
    std::vector<uint8_t> buffer;
    size_t at = 0, held = 0;  // current entry and entries in the buffer
    const uint8_t* current() const { return buffer.data() + at; }
  };

  int refill(Reader& r) {
    size_t chunk = std::max<size_t>(1, (64 * 1024) / es_);
    size_t n = std::min(chunk, r.left);
    r.buffer.resize(n * es_);
    size_t got = 0;
    int rc = work_.read(r.next, r.buffer.data(), n * es_, &got);
    if (rc != 0 || got != n * es_) return rt::kInvalidData;
    r.next += n * es_;
    r.left -= n;
    r.at = 0;
    r.held = n * es_;
    return 0;
  }

  template <typename Sink>
  int merge(Sink sink) {
    std::vector<Reader> readers(runs_.size());
    std::vector<Reader*> heap;
    for (size_t i = 0; i < runs_.size(); ++i) {
      readers[i].next = runs_[i].start;
      readers[i].left = runs_[i].count;
      if (readers[i].left == 0) continue;
      int rc = refill(readers[i]);
      if (rc != 0) return rc;
      heap.push_back(&readers[i]);
    }
    const size_t kl = kl_;
    // A min-heap on the readers' current entries.
    auto later = [kl](const Reader* a, const Reader* b) {
      return compareEntries(a->current(), b->current(), kl) > 0;
    };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      Reader* r = heap.back();
      int rc = sink(r->current());
      if (rc != 0) return rc;
      r->at += es_;
      if (r->at == r->held) {
        if (r->left == 0) {
          heap.pop_back();
          continue;
        }
        rc = refill(*r);
        if (rc != 0) return rc;
      }
      std::push_heap(heap.begin(), heap.end(), later);
    }
    return 0;
  }

  const size_t es_, kl_;
  const std::string workPath_;
  FileDeclaration* owner_;
  std::vector<uint8_t> list_;
  std::vector<uint32_t> order_;
  size_t count_ = 0;
  ScratchFile work_;
  uint64_t end_ = 0;
  std::vector<SortRun> runs_;
};

// ---------------------------------------------------------------------------
// Writing the tree bottom-up.

class TreeWriter {
 public:
  TreeWriter(ScratchFile& file, const LevelPlan& plan, size_t entrySize, uint32_t m)
      : file_(file), plan_(plan), es_(entrySize), m_(m) {}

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

  int writeInterior() {
    std::vector<uint8_t> children;
    for (size_t level = 1; level < plan_.sizes.size(); ++level) {
      uint32_t below = plan_.sizes[level - 1];
      uint32_t firstBelow = plan_.first[level - 1];
      for (uint32_t j = 0; j < plan_.sizes[level]; ++j) {
        uint32_t from = j * m_;
        uint32_t group = std::min<uint32_t>(m_, below - from);
        children.resize(size_t{group} * kKeyBlockSize);
        size_t got = 0;
        uint64_t offset = uint64_t{firstBelow + from} * kKeyBlockSize;
        int rc = file_.read(offset, children.data(), children.size(), &got);
        if (rc != 0 || got != children.size()) return transferError(rc, rt::kInvalidData);
        NodeBytes node{};
        for (uint32_t c = 0; c < group; ++c) {
          const uint8_t* child = children.data() + size_t{c} * kKeyBlockSize;
          uint8_t count = child[0];
          if (count == 0 || count > m_) return rt::kInvalidKeyFile;
          uint8_t* e = nodeEntry(node, es_, c);
          std::memcpy(e, child + kNodeHeaderSize + es_ * (count - 1), es_);
          encodeU32(e, firstBelow + from + c);
        }
        setNodeCount(node, static_cast<uint8_t>(group));
        link(node, level, j);
        rc = writeNode(plan_.first[level] + j, node);
        if (rc != 0) return rc;
      }
    }
    return 0;
  }

  uint32_t firstRecord() const { return firstRecord_; }
  uint32_t lastRecord() const { return lastRecord_; }

 private:
  // Links of node j of a level: within the level, and the parent that takes
  // its group on the level above.
  void link(NodeBytes& node, size_t level, uint32_t j) {
    uint32_t base = plan_.first[level];
    setNodeNext(node, j + 1 < plan_.sizes[level] ? base + j + 1 : 0);
    setNodePrevious(node, j > 0 ? base + j - 1 : 0);
    setNodeParent(node, level + 1 < plan_.sizes.size() ? plan_.first[level + 1] + j / m_ : 0);
  }

  int writeLeaf() {
    setNodeCount(leaf_, static_cast<uint8_t>(leafCount_));
    link(leaf_, 0, leafIndex_);
    int rc = writeNode(plan_.first[0] + leafIndex_, leaf_);
    leaf_.fill(0);
    leafCount_ = 0;
    ++leafIndex_;
    return rc;
  }

  int writeNode(uint32_t number, const NodeBytes& node) {
    return file_.write(uint64_t{number} * kKeyBlockSize, node.data(), node.size());
  }

  ScratchFile& file_;
  const LevelPlan& plan_;
  const size_t es_;
  const uint32_t m_;
  NodeBytes leaf_{};
  uint32_t leafCount_ = 0;
  uint32_t leafIndex_ = 0;
  bool any_ = false;
  uint32_t firstRecord_ = 0, lastRecord_ = 0;
};

// ---------------------------------------------------------------------------

struct Statement {
  explicit Statement(const std::string& dataPath) : report(dataPath) {}
  DuplicateReport report;
  bool duplicates = false;
};

// Builds one key; returns 0 or the code that fails the key.  `keyFile` and
// the sorter's work file are closed by their owners on every way out.
int buildOne(OpenFile& file, size_t index, Statement& statement, ScratchFile& keyFile) {
  FileDeclaration& decl = *file.declaration;
  const KeyDeclaration& key = decl.keys[index];
  const unsigned number = static_cast<unsigned>(index + 1);
  const bool isIndex = key.isIndex();

  // 1. The key file is closed to the rest of the system meanwhile.
  dropKeyFile(file.keys[index].file);
  if (file.position.key == &file.keys[index].file) file.position.stale = true;

  // 2. The new header.
  KeyLayout layout = keyLayout(key, decl.fields);
  const size_t kl = layout.length;
  const size_t es = kl + 4;
  const uint8_t m = entriesPerNodeFor(es);
  if (m < 2) return rt::kInvalidKeyDeclaration;
  KeyFileHeader header;
  header.flags = static_cast<uint8_t>(key.flags | (isIndex ? KEY_INDEX : 0));
  header.entrySize = static_cast<uint16_t>(es);
  header.entriesPerNode = m;
  header.components = static_cast<uint8_t>(key.components.size());

  // 3. The key file, truncated.
  int rc = keyFile.create(keyFilePath(file.path, number, isIndex),
                          isIndex ? OpenFileKind::kIndex : OpenFileKind::kKey,
                          file.declaration);
  if (rc != 0) return rc;

  // 5. One pass over the record slots.
  EntrySorter sorter(es, kl, replaceExtension(file.path, ".KTP"), file.declaration);
  const bool blanksTaken = (key.flags & KEY_BLANKS) != 0;
  std::vector<uint8_t> data(decl.recordDataLength);
  std::vector<uint8_t> entry(es);
  uint32_t count = 0;
  const uint32_t slots = file.header.recordCount;
  for (uint32_t n = 1; n <= slots; ++n) {
    switch (readSlot(file, n, data.data())) {
      case SlotRead::kDeleted:
        continue;
      case SlotRead::kRefused:
      case SlotRead::kShort:
        return transferError(0, rt::kInvalidDataFile);
      case SlotRead::kLive:
        break;
    }
    KeyValue value = makeKeyValue(layout, key.flags, data);
    if (!blanksTaken && isBlankKey(layout, value)) continue;
    encodeU32(entry.data(), n);
    std::memcpy(entry.data() + 4, value.data(), kl);
    rc = sorter.add(entry.data());
    if (rc != 0) return rc;
    ++count;
  }

  // 6. - 8. Sort, write the leaves as the entries come out, then the levels
  // above them.
  header.entryCount = count;
  LevelPlan plan = planLevels(count, m);
  rc = sorter.finish();
  if (rc != 0) return rc;
  TreeWriter tree(keyFile, plan, es, m);
  const bool reportRepeats = (key.flags & KEY_DUPLICATES) == 0;
  std::vector<uint8_t> previous(es);
  bool havePrevious = false, inGroup = false;
  uint32_t groupFirst = 0;
  rc = sorter.drain([&](const uint8_t* e) -> int {
    if (reportRepeats) {
      if (havePrevious && compareKeyValues(previous.data() + 4, e + 4, kl) == 0) {
        if (!inGroup) groupFirst = decodeU32(previous.data());
        statement.duplicates = true;
        int r = statement.report.repeat(keyFile.path(), !inGroup, groupFirst, decodeU32(e));
        if (r != 0) return r;
        inGroup = true;
      } else {
        inGroup = false;
      }
      std::memcpy(previous.data(), e, es);
      havePrevious = true;
    }
    return tree.add(e);
  });
  if (rc != 0) return rc;
  rc = tree.finishLeaves();
  if (rc != 0) return rc;
  rc = tree.writeInterior();
  if (rc != 0) return rc;

  // 9. The header block, and for an empty key its empty root leaf.
  header.root = 1;
  header.nodeCount = plan.total;
  header.levels = static_cast<uint16_t>(plan.sizes.size());
  header.lastLeaf = count == 0 ? 1 : plan.total;
  header.firstRecord = tree.firstRecord();
  header.lastRecord = tree.lastRecord();
  std::vector<uint8_t> block(count == 0 ? 2 * kKeyBlockSize : kKeyBlockSize, 0);
  header.encode(block.data());
  rc = keyFile.write(0, block.data(), block.size());
  if (rc != 0) return rc;

  // 10. Commit and close; the work file goes with the sorter.
  rc = keyFile.commit();
  if (rc != 0) return rc;
  keyFile.close();
  sorter.dropWorkFile();
  return 0;
}

// The BUILD statement over the keys chosen by `wanted`.
template <typename Wanted>
int buildStatement(FileDeclaration& decl, Wanted wanted) {
  // 1.
  rt::setCurrentError(0);
  OpenFile& file = openFileOf(decl);

  // 2.
  if (file.state == OpenState::kShared) {
    rt::setCurrentError(rt::kExclusiveAccessRequired);
    rt::fatalError(openFileTable().contains(file.path) ? file.path : "ERROR IN BUILD",
                   rt::kExclusiveAccessRequired);
  }
  // 3.
  if (!file.isOpen()) openDataFile(decl, OpenPurpose::kBuild);
  // 4.
  checkTransactionLog(file.path);

  if (file.keys.size() != decl.keys.size()) {
    rt::setCurrentError(rt::kInvalidRecordDeclaration);
    rt::fatalError("ERROR IN BUILD", rt::kInvalidRecordDeclaration);
  }

  // 5.
  Statement statement(file.path);
  file.currentRecordValid = false;
  int error = 0;
  for (size_t i = 0; i < decl.keys.size(); ++i) {
    if (!wanted(i)) continue;
    int rc;
    {
      ScratchFile keyFile;
      try {
        rc = buildOne(file, i, statement, keyFile);
      } catch (const std::bad_alloc&) {
        rc = rt::kInsufficientMemory;
      }
    }
    if (rc != 0) {
      // The key files and the work file are closed by now; the data file's
      // own handle goes too before the program stops.
      statement.report.close();
      closeDataFile(decl);
      rt::setCurrentError(rc);
      rt::fatalError("ERROR IN BUILD", rc);
    }
    // 11. Open the key file again.
    int opened = openKeyFile(file.keys[i].file, keyFileContext(file), decl.keys[i],
                             static_cast<unsigned>(i + 1), KeyStatement::kBuild);
    if (opened != 0) error = opened;
  }

  // 6.
  statement.report.close();
  if (statement.duplicates) error = rt::kDuplicateKey;
  rt::setCurrentError(error);
  return error;
}

}  // namespace

int buildKeys(FileDeclaration& decl) {
  return buildStatement(decl, [&](size_t i) { return !decl.keys[i].isIndex(); });
}

int buildKey(FileDeclaration& decl, size_t keyIndex) {
  return buildStatement(decl, [&](size_t i) { return i == keyIndex; });
}

}  // namespace hv::datafile
