#include "datafile/key_build.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/duplicate_report.h"
#include "datafile/key_file.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"
#include "util/coding.h"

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

// The call that failed a BUILD statement: the system error it recorded,
// taken as it failed, and the file it was made on.  The key's files are
// closed and the work file removed before the report is made, and each of
// those calls records an error of its own; the report shows this one.
class FailedCall {
 public:
  // Takes the error of the call that has just failed with `rc` (0: none
  // failed), unless an earlier one failed the statement; hands `rc` back.
  int take(int rc, const std::string& path) {
    if (rc != 0 && !taken_) {
      error_ = platform::takeSystemError();
      path_ = path;
      taken_ = true;
    }
    return rc;
  }
  const platform::SystemErrorRecord& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool taken_ = false;
  platform::SystemErrorRecord error_;
  std::string path_;
};

// A file the builder creates, entered in the OpenFileTable while it is open.
// A call on it that fails is taken as the statement's failed call.
class ScratchFile {
 public:
  explicit ScratchFile(FailedCall& failed) : failed_(failed) {}
  ~ScratchFile() { close(); }
  int create(const std::string& path, OpenFileKind kind, FileDeclaration* owner) {
    path_ = createdFileName(path);
    int rc = env().create(path_, &handle_);
    if (rc != 0) {
      handle_ = platform::kNoHandle;
      return failed_.take(rc, path_);
    }
    OpenFileEntry entry;
    entry.path = path_;
    entry.declaration = owner;
    entry.handle = handle_;
    entry.kind = kind;
    openFileTable().add(entry);
    return 0;
  }
  // Writes are gathered in the file's buffer.  A write cut short (a full
  // disk) fails the key with the code of the input/output failure report;
  // the full disk is the error taken for the report.
  int write(uint64_t offset, const void* data, size_t n) {
    return failed_.take(transferCode(io_.write(handle_, offset, data, n)), path_);
  }
  // 0 and *got; a refused read gives its system error.  Reads see the
  // writes still in the buffer.
  int read(uint64_t offset, void* data, size_t n, size_t* got) {
    return failed_.take(io_.read(handle_, offset, data, n, got), path_);
  }
  // The buffered writes go out, then the durability barrier.
  int commit() {
    int rc = transferCode(io_.flush(handle_));
    if (rc == 0) rc = env().commit(handle_);
    return failed_.take(rc, path_);
  }
  // Closes the file; writes not committed are given up (a key that failed).
  void close() {
    io_.reset();
    if (handle_ == platform::kNoHandle) return;
    openFileTable().remove(handle_);
    (void)env().close(handle_);
    handle_ = platform::kNoHandle;
  }
  bool isOpen() const { return handle_ != platform::kNoHandle; }
  const std::string& path() const { return path_; }
  // The file is removed without being committed (the work file).
  void markScratch() { env().markScratch(handle_); }

 private:
  static int transferCode(int rc) { return rc == FileBuffer::kShortWrite ? rt::kAccessDenied : rc; }

  FailedCall& failed_;
  std::string path_;
  platform::FileHandle handle_ = platform::kNoHandle;
  FileBuffer io_;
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

// The order of a key's entries read from few of their bytes.  Bytes that
// are equal in every entry of the key (a blank field, the high bytes of a
// small number) never decide the order of two entries: the first byte at
// which two entries differ is one at which some entry differs from the
// first.  The bytes at those positions, taken sixteen at a time (a digit),
// read as two numbers, most significant first, order the entries as their
// whole key values do: by the first digit, then among equal ones by the
// next, and so on; entries equal in every digit have equal key values.
class SortPrefix {
 public:
  struct Key {
    uint64_t high = 0, low = 0;
    bool operator==(const Key&) const = default;
    bool operator<(const Key& o) const { return high != o.high ? high < o.high : low < o.low; }
  };
  static constexpr size_t kDigitBytes = 16;

  explicit SortPrefix(size_t keyLength) : kl_(keyLength), first_(keyLength), diff_(keyLength) {}

  // Every entry as it is added.
  void note(const uint8_t* entry) {
    const uint8_t* value = entry + 4;
    if (!any_) {
      // A damaged descriptor can declare a key of no bytes: nothing to copy.
      if (kl_ != 0) std::memcpy(first_.data(), value, kl_);
      any_ = true;
      return;
    }
    // Eight bytes at a time, the rest one by one.
    size_t i = 0;
    for (; i + 8 <= kl_; i += 8) {
      uint64_t v, f, d;
      std::memcpy(&v, value + i, 8);
      std::memcpy(&f, first_.data() + i, 8);
      std::memcpy(&d, diff_.data() + i, 8);
      d |= v ^ f;
      std::memcpy(diff_.data() + i, &d, 8);
    }
    for (; i < kl_; ++i) diff_[i] |= static_cast<uint8_t>(value[i] ^ first_[i]);
  }

  // Takes the positions from the entries noted so far, and the stretches
  // of consecutive positions each digit is read from.  Entries compared
  // by `of` must all have been noted before.
  void fix() {
    std::vector<uint16_t> positions;
    for (size_t i = 0; i < kl_; ++i)
      if (diff_[i] != 0) positions.push_back(static_cast<uint16_t>(i));
    stretches_.clear();
    digitStart_.assign(1, 0);
    const size_t n = positions.size();
    for (size_t from = 0; from < n || digitStart_.size() == 1; from += kDigitBytes) {
      const size_t to = std::min(n, from + kDigitBytes);
      for (size_t i = from; i < to;) {
        size_t j = i + 1;
        while (j < to && positions[j] == positions[j - 1] + 1) ++j;
        stretches_.push_back(
            {positions[i], static_cast<uint8_t>(i - from), static_cast<uint8_t>(j - i)});
        i = j;
      }
      digitStart_.push_back(stretches_.size());
    }
  }

  // The number of digits: at least one, of zeros when no byte varies.
  size_t digits() const { return digitStart_.size() - 1; }

  Key of(const uint8_t* entry, size_t digit = 0) const {
    const uint8_t* value = entry + 4;
    // The digit's bytes, zeros past the last position.
    uint8_t bytes[kDigitBytes] = {};
    if (digit + 1 < digitStart_.size()) {
      for (size_t s = digitStart_[digit]; s < digitStart_[digit + 1]; ++s) {
        const Stretch& t = stretches_[s];
        copyStretch(bytes + t.to, value + t.from, t.length);
      }
    }
    return {bigEndian64(bytes), bigEndian64(bytes + 8)};
  }

 private:
  // Value bytes [from, from + length) are digit bytes [to, to + length).
  struct Stretch {
    uint16_t from;
    uint8_t to, length;
  };

  // Copies n bytes (1 to 16) in at most two moves of a fixed width, the
  // second overlapping the first where n is no power of two.
  static void copyStretch(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
      std::memcpy(to, from, 2);
      std::memcpy(to + n - 2, from + n - 2, 2);
    } else {
      to[0] = from[0];
    }
  }

  // Eight bytes read as a number, the first the most significant.
  static uint64_t bigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }

  const size_t kl_;
  bool any_ = false;
  std::vector<uint8_t> first_, diff_;
  std::vector<Stretch> stretches_;        // of every digit, in order
  std::vector<size_t> digitStart_{0, 0};  // digit d's stretches: [start[d], start[d + 1])
};

// The work file of one BUILD statement: the sorted runs of every key that
// needed one, each at the file's end as it was written.  Made at the first
// run, deleted when the statement's keys are built (or it fails).
class WorkFile {
 public:
  WorkFile(std::string path, FileDeclaration* owner, FailedCall& failed)
      : path_(std::move(path)), owner_(owner), file_(failed) {}
  ~WorkFile() { drop(); }

  // Writes `bytes` (a run of sorted entries) at the end of the file; its
  // start in *start.
  int append(const std::vector<uint8_t>& bytes, uint64_t* start) {
    if (!file_.isOpen()) {
      int rc = file_.create(path_, OpenFileKind::kOther, owner_);
      if (rc != 0) return rc;
      file_.markScratch();
      end_ = 0;
    }
    *start = end_;
    int rc = file_.write(end_, bytes.data(), bytes.size());
    if (rc != 0) return rc;
    end_ += bytes.size();
    return 0;
  }
  int read(uint64_t offset, void* data, size_t n, size_t* got) {
    return file_.read(offset, data, n, got);
  }
  void drop() {
    if (!file_.isOpen()) return;
    std::string path = file_.path();
    file_.close();
    (void)env().remove(path);
  }

 private:
  const std::string path_;
  FileDeclaration* owner_;
  ScratchFile file_;
  uint64_t end_ = 0;
};

// The entries of one key.  While the data file is read they are added to a
// list that the key's worker sorts when it is full (sealed) and the main
// thread writes out as a run; afterwards they come out in entry order, from
// the list itself when no run was written, else merged from the runs.
class EntrySorter {
 public:
  EntrySorter(size_t entrySize, size_t keyLength, size_t capacity)
      : es_(entrySize), kl_(keyLength), capacity_(capacity), prefix_(keyLength) {
    list_.reserve(capacity_ * es_);
  }

  // Adds an entry while batch `batch` is taken; a full list is first sorted
  // and set aside for the next write, so that a key of exactly one list's
  // worth is never written out.
  void add(const uint8_t* entry, size_t batch) {
    if (count_ == capacity_) seal(batch);
    list_.insert(list_.end(), entry, entry + es_);
    prefix_.note(entry);
    ++count_;
  }

  // Sorts what is left after the last record.
  void finish() { sortList(); }

  // Takes the lists set aside while batches before `batch` were taken, to
  // be written while the worker goes on with later ones.
  void takeSealed(size_t batch) {
    std::lock_guard<std::mutex> hold(sealedLock_);
    size_t k = 0;
    for (; k < sealed_.size() && sealed_[k].batch < batch; ++k)
      taken_.push_back(std::move(sealed_[k].list));
    sealed_.erase(sealed_.begin(), sealed_.begin() + static_cast<std::ptrdiff_t>(k));
  }

  // Writes the lists taken as runs; after the last record (`last`), the
  // list itself too when runs were written before.  Touches nothing the
  // worker uses.
  int writeRuns(WorkFile& work, bool last) {
    for (std::vector<uint8_t>& list : taken_) {
      int rc = writeRun(work, list);
      if (rc != 0) return rc;
      std::vector<uint8_t>().swap(list);
    }
    taken_.clear();
    if (last && !runs_.empty() && count_ > 0) {
      int rc = writeRun(work, list_);
      if (rc != 0) return rc;
      std::vector<uint8_t>().swap(list_);
      count_ = 0;
    }
    return 0;
  }

  // Hands every entry to `sink` in entry order; a sink result other than 0
  // stops the output with that code.
  template <typename Sink>
  int drain(WorkFile& work, Sink sink) {
    if (runs_.empty()) {
      for (size_t i = 0; i < count_; ++i) {
        int rc = sink(list_.data() + i * es_);
        if (rc != 0) return rc;
      }
      return 0;
    }
    return merge(work, sink);
  }

 private:
  // One entry of the list in the sort: a digit of its key (SortPrefix), its
  // place in the list and its record number.
  struct Ordered {
    SortPrefix::Key prefix;
    uint32_t index;
    uint32_t record;
  };
  // A full list, sorted, is set aside to be written.
  void seal(size_t batch) {
    sortList();
    {
      std::lock_guard<std::mutex> hold(sealedLock_);
      sealed_.push_back({batch, std::move(list_)});
    }
    list_ = std::vector<uint8_t>();
    list_.reserve(capacity_ * es_);
    count_ = 0;
  }

  int writeRun(WorkFile& work, const std::vector<uint8_t>& list) {
    uint64_t start = 0;
    int rc = work.append(list, &start);
    if (rc != 0) return rc;
    runs_.push_back({start, static_cast<uint16_t>(list.size() / es_)});
    return 0;
  }

  // Sorts the list: the order of its entries is found on the side, then
  // the entries are moved into it.
  void sortList() {
    order_.resize(count_);
    const uint8_t* base = list_.data();
    prefix_.fix();
    for (uint32_t i = 0; i < count_; ++i) {
      const uint8_t* e = base + size_t{i} * es_;
      order_[i] = {prefix_.of(e), i, decodeU32(e)};
    }
    sortDigit(order_.data(), order_.size(), 0);
    arrange();
    std::vector<Ordered>().swap(order_);
  }

  // Moves the entries of the list into the order found, one cycle of the
  // permutation after another: place i takes the entry order_[i] names.
  void arrange() {
    std::vector<uint8_t> held(es_);
    uint8_t* base = list_.data();
    for (size_t i = 0; i < order_.size(); ++i) {
      if (order_[i].index == i) continue;
      std::memcpy(held.data(), base + i * es_, es_);
      size_t to = i;
      while (true) {
        const size_t from = order_[to].index;
        order_[to].index = static_cast<uint32_t>(to);
        if (from == i) {
          std::memcpy(base + to * es_, held.data(), es_);
          break;
        }
        std::memcpy(base + to * es_, base + from * es_, es_);
        to = from;
      }
    }
  }

  // Sorts n entries by the given digit and record number; each group equal
  // in that digit is then sorted by the next one.
  void sortDigit(Ordered* a, size_t n, size_t digit) {
    std::sort(a, a + n, [](const Ordered& x, const Ordered& y) {
      if (x.prefix.high != y.prefix.high) return x.prefix.high < y.prefix.high;
      if (x.prefix.low != y.prefix.low) return x.prefix.low < y.prefix.low;
      return x.record < y.record;
    });
    if (digit + 1 >= prefix_.digits()) return;
    const uint8_t* base = list_.data();
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && a[j].prefix == a[i].prefix) ++j;
      if (j - i > 1) {
        for (size_t k = i; k < j; ++k)
          a[k].prefix = prefix_.of(base + size_t{a[k].index} * es_, digit + 1);
        sortDigit(a + i, j - i, digit + 1);
      }
      i = j;
    }
  }

  // One run being merged: a window of its entries in memory.
  struct Reader {
    uint64_t next;  // offset of the first entry not yet buffered
    size_t left;    // entries not yet buffered
    std::vector<uint8_t> buffer;
    size_t at = 0, held = 0;  // current entry and entries in the buffer
    SortPrefix::Key prefix;   // the current entry's sort prefix
    const uint8_t* current() const { return buffer.data() + at; }
  };

  int refill(WorkFile& work, Reader& r) {
    // At least a read block of the file's buffer, so that each refill is
    // one read of the work file.
    size_t chunk = (FileBuffer::kReadBlock + es_ - 1) / es_;
    size_t n = std::min(chunk, r.left);
    r.buffer.resize(n * es_);
    size_t got = 0;
    int rc = work.read(r.next, r.buffer.data(), n * es_, &got);
    if (rc != 0 || got != n * es_) return rt::kInvalidData;
    r.next += n * es_;
    r.left -= n;
    r.at = 0;
    r.held = n * es_;
    r.prefix = prefix_.of(r.current());
    return 0;
  }

  template <typename Sink>
  int merge(WorkFile& work, Sink sink) {
    // Every entry has been noted: one set of positions for all runs.
    prefix_.fix();
    std::vector<Reader> readers(runs_.size());
    std::vector<Reader*> heap;
    for (size_t i = 0; i < runs_.size(); ++i) {
      readers[i].next = runs_[i].start;
      readers[i].left = runs_[i].count;
      if (readers[i].left == 0) continue;
      int rc = refill(work, readers[i]);
      if (rc != 0) return rc;
      heap.push_back(&readers[i]);
    }
    const size_t kl = kl_;
    // A min-heap on the readers' current entries.
    auto later = [kl](const Reader* a, const Reader* b) {
      if (!(a->prefix == b->prefix)) return b->prefix < a->prefix;
      return compareEntries(a->current(), b->current(), kl) > 0;
    };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      Reader* r = heap.front();
      int rc = sink(r->current());
      if (rc != 0) return rc;
      r->at += es_;
      if (r->at == r->held) {
        if (r->left == 0) {
          std::pop_heap(heap.begin(), heap.end(), later);
          heap.pop_back();
          continue;
        }
        rc = refill(work, *r);
        if (rc != 0) return rc;
      } else {
        r->prefix = prefix_.of(r->current());
      }
      siftDown(heap, later);
    }
    return 0;
  }

  // The heap's top reader has moved on: it goes down past every child
  // whose entry now comes before its own.
  template <typename Later>
  static void siftDown(std::vector<Reader*>& heap, Later later) {
    const size_t n = heap.size();
    Reader* moving = heap[0];
    size_t at = 0;
    while (true) {
      size_t child = 2 * at + 1;
      if (child >= n) break;
      if (child + 1 < n && later(heap[child], heap[child + 1])) ++child;
      if (!later(moving, heap[child])) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = moving;
  }

  const size_t es_, kl_;
  const size_t capacity_;  // entries a list takes before it is sealed
  std::vector<uint8_t> list_;
  std::vector<Ordered> order_;
  // Full lists, sorted, to be written, with the batch each was sealed in;
  // the worker adds to them while the main thread takes from them.
  struct Sealed {
    size_t batch;
    std::vector<uint8_t> list;
  };
  std::mutex sealedLock_;
  std::vector<Sealed> sealed_;
  std::vector<std::vector<uint8_t>> taken_;  // sealed lists the main thread is writing
  SortPrefix prefix_;
  size_t count_ = 0;
  std::vector<SortRun> runs_;
};

// ---------------------------------------------------------------------------
// Writing the tree bottom-up.

// The room the last entries of a key's leaves may take in memory, so that
// the levels above are made without reading the leaves back.
size_t gSeparatorRoom = size_t{8} << 20;

class TreeWriter {
 public:
  TreeWriter(ScratchFile& file, const LevelPlan& plan, size_t entrySize, uint32_t m)
      : file_(file),
        plan_(plan),
        es_(entrySize),
        m_(m),
        keepLast_(plan.sizes.size() > 1 && size_t{plan.sizes[0]} * entrySize <= gSeparatorRoom) {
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
  int writeInterior() {
    std::vector<uint8_t> children, above;
    for (size_t level = 1; level < plan_.sizes.size(); ++level) {
      uint32_t below = plan_.sizes[level - 1];
      uint32_t firstBelow = plan_.first[level - 1];
      for (uint32_t j = 0; j < plan_.sizes[level]; ++j) {
        uint32_t from = j * m_;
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
            if (count == 0 || count > m_) return rt::kInvalidKeyFile;
            std::memcpy(nodeEntry(node, es_, c), child + kNodeHeaderSize + es_ * (count - 1), es_);
          }
        }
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
      lastEntries_.swap(above);
      above.clear();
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
    if (keepLast_) {
      const uint8_t* last = nodeEntry(leaf_, es_, leafCount_ - 1);
      lastEntries_.insert(lastEntries_.end(), last, last + es_);
    }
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
  const bool keepLast_;               // the last entries are kept in memory
  std::vector<uint8_t> lastEntries_;  // of the nodes of the level done last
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
  FailedCall failed;
};

// One key of a BUILD statement while it is built.
struct KeyJob {
  KeyJob(OpenFile& file, size_t index, size_t capacity)
      : index(index),
        key(file.declaration->keys[index]),
        layout(keyLayout(key, file.declaration->fields)),
        kl(layout.length),
        es(kl + 4),
        m(entriesPerNodeFor(es)),
        blanksTaken((key.flags & KEY_BLANKS) != 0),
        sorter(es, kl, capacity),
        entry(es) {}

  // The entries of the records of a batch (record data of `length` bytes
  // each, their numbers beside them).  Run by the key's worker.
  void collect(const uint8_t* records, size_t length, const uint32_t* numbers, size_t n,
               size_t batch) {
    if (failure != 0) return;
    try {
      for (size_t i = 0; i < n; ++i) {
        makeKeyValueInto(layout, key.flags, records + i * length, length, entry.data() + 4);
        if (!blanksTaken && isBlankKey(layout, entry.data() + 4, kl)) continue;
        encodeU32(entry.data(), numbers[i]);
        sorter.add(entry.data(), batch);
        ++count;
      }
    } catch (const std::bad_alloc&) {
      failure = rt::kInsufficientMemory;
    }
  }
  void finish() {
    if (failure != 0) return;
    try {
      sorter.finish();
    } catch (const std::bad_alloc&) {
      failure = rt::kInsufficientMemory;
    }
  }

  const size_t index;
  const KeyDeclaration& key;
  const KeyLayout layout;
  const size_t kl, es;
  const uint8_t m;  // entries per node; a key needs two
  const bool blanksTaken;
  EntrySorter sorter;
  std::vector<uint8_t> entry;
  uint32_t count = 0;
  std::atomic<int> failure{0};  // set by the worker: no memory for the entries
};

// Memory the lists of a statement's keys may take together while the data
// file is read (24 MiB), and the records read at a time.
size_t gListBudget = size_t{24} << 20;
constexpr size_t kBatchRecords = 2048;

// The threads that make and sort the entries of the keys, each for its
// share of them, a batch of records at a time.  The main thread fills the
// batches of a ring and hands each over in turn; every worker takes the
// batches in order at its own pace, up to the last one handed over, so a
// worker slowed by a sort does not hold up the others.  A place of the
// ring is filled again only when every worker is done with the batch it
// held.  The platform is called by the main thread alone, in the same order
// however the threads are scheduled.
class KeyWorkers {
 public:
  static constexpr size_t kRing = 8;
  static constexpr size_t kWakeEvery = kRing / 2;

  struct Batch {
    std::vector<uint8_t> records;
    std::vector<uint32_t> numbers;
    size_t count = 0;
    bool last = false;  // no records: every key sorts what it holds
  };

  KeyWorkers(std::vector<KeyJob*> jobs, size_t threads, size_t recordLength)
      : jobs_(std::move(jobs)), length_(recordLength) {
    for (Batch& b : ring_) {
      b.records.resize(kBatchRecords * recordLength);
      b.numbers.resize(kBatchRecords);
    }
    if (threads == 0) return;
    done_.assign(threads, 0);
    try {
      for (size_t t = 0; t < threads; ++t)
        threads_.emplace_back([this, t, threads] { serve(t, threads); });
    } catch (const std::exception&) {
      // Not every thread could be had: the ones started are let go and the
      // main thread does all the work itself.
      stopThreads();
    }
  }
  ~KeyWorkers() { stopThreads(); }
  KeyWorkers(const KeyWorkers&) = delete;
  KeyWorkers& operator=(const KeyWorkers&) = delete;

  // The batch to fill next, once every worker is done with what its place
  // held before.
  Batch& next() {
    waitFor(posted_ + 1 > kRing ? posted_ + 1 - kRing : 0);
    Batch& b = ring_[posted_ % kRing];
    b.count = 0;
    b.last = false;
    return b;
  }
  // Hands over the batch filled; the number of batches handed over so far.
  // Waking every worker costs more than reading a batch, so the workers
  // are woken once per half ring, and whenever the main thread is about to
  // wait for them.
  size_t post() {
    if (threads_.empty()) {
      for (KeyJob* job : jobs_) take(ring_[posted_ % kRing], *job, posted_);
      return ++posted_;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++posted_;
    }
    if (posted_ - woken_ >= kWakeEvery) {
      woken_ = posted_;
      handed_.notify_all();
    }
    return posted_;
  }
  // Until every worker is done with the first `batches` batches.
  void waitFor(size_t batches) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> hold(lock_);
    auto done = [&] { return *std::min_element(done_.begin(), done_.end()) >= batches; };
    if (done()) return;
    if (woken_ < posted_) {
      woken_ = posted_;
      handed_.notify_all();
    }
    finished_.wait(hold, done);
  }
  size_t posted() const { return posted_; }

 private:
  void take(const Batch& b, KeyJob& job, size_t index) {
    if (b.last)
      job.finish();
    else
      job.collect(b.records.data(), length_, b.numbers.data(), b.count, index);
  }

  void serve(size_t t, size_t threads) {
    for (size_t index = 0;; ++index) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        handed_.wait(hold, [&] { return stop_ || posted_ > index; });
        if (stop_) return;
      }
      const Batch& b = ring_[index % kRing];
      for (size_t j = t; j < jobs_.size(); j += threads) take(b, *jobs_[j], index);
      {
        std::lock_guard<std::mutex> hold(lock_);
        done_[t] = index + 1;
      }
      finished_.notify_all();
    }
  }

  void stopThreads() {
    if (threads_.empty()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    handed_.notify_all();
    for (std::thread& th : threads_) th.join();
    threads_.clear();
  }

  std::vector<KeyJob*> jobs_;
  Batch ring_[kRing];
  const size_t length_;  // bytes of a record's data
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable handed_, finished_;
  size_t posted_ = 0;         // batches handed over (written under lock_ once threads run)
  size_t woken_ = 0;          // batches handed over when the workers were last woken
  std::vector<size_t> done_;  // per worker: batches it is done with
  bool stop_ = false;
};

void (*gProgress)(BuildStage, uint32_t, uint32_t) = nullptr;

void reportProgress(BuildStage stage, uint32_t done, uint32_t total) {
  if (gProgress != nullptr) gProgress(stage, done, total);
}

// Reads the data file once, from its first record slot to its last, and
// gives every live record to the keys' workers; the lists they fill are
// written to the work file as runs as they come.  Returns 0 or the code
// that fails the statement.
int collectEntries(OpenFile& file, std::vector<KeyJob*>& jobs, WorkFile& work, FailedCall& failed) {
  if (jobs.empty()) return 0;
  const size_t threads =
      std::min<size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  const size_t length = file.declaration->recordDataLength;
  KeyWorkers workers(jobs, jobs.size() > 1 ? threads : 0, length);
  // The lists sealed in the batches every worker is done with go out as
  // runs, key by key; a failure of a key ends the statement.  Which lists
  // those are depends on the batch count alone, not on the workers' pace.
  auto writeSealed = [&](size_t batches, bool last) -> int {
    workers.waitFor(batches);
    for (KeyJob* job : jobs) {
      if (job->failure != 0) return job->failure;
      job->sorter.takeSealed(batches);
      int rc = job->sorter.writeRuns(work, last);
      if (rc != 0) return rc;
    }
    return 0;
  };
  // The last slot of the batch in each place of the ring, for the progress.
  uint32_t lastSlot[KeyWorkers::kRing] = {};
  const uint32_t slots = file.header.recordCount;
  KeyWorkers::Batch* batch = &workers.next();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    switch (readSlot(file, slot, batch->records.data() + batch->count * length)) {
      case SlotRead::kDeleted: continue;
      case SlotRead::kRefused:
      case SlotRead::kShort: return failed.take(transferError(0, rt::kInvalidDataFile), file.path);
      case SlotRead::kLive: break;
    }
    batch->numbers[batch->count++] = slot;
    if (batch->count == kBatchRecords) {
      lastSlot[workers.posted() % KeyWorkers::kRing] = slot;
      const size_t posted = workers.post();
      // The oldest batch of the ring is waited for before its place is
      // filled again: what was sealed up to it is written first.
      if (posted >= KeyWorkers::kRing) {
        const size_t oldest = posted - KeyWorkers::kRing;
        int rc = writeSealed(oldest + 1, false);
        if (rc != 0) return rc;
        reportProgress(BuildStage::kRecordsRead, lastSlot[oldest % KeyWorkers::kRing], slots);
      }
      batch = &workers.next();
    }
  }
  if (batch->count > 0) {
    workers.post();
    batch = &workers.next();
  }
  batch->last = true;
  const size_t all = workers.post();
  return writeSealed(all, true);
}

// Writes one key's file from its sorted entries; returns 0 or the code that
// fails the key.  `keyFile` is closed by its owner on every way out.
int writeKey(OpenFile& file, KeyJob& job, WorkFile& work, Statement& statement,
             ScratchFile& keyFile) {
  const unsigned number = static_cast<unsigned>(job.index + 1);
  const bool isIndex = job.key.isIndex();
  const size_t es = job.es, kl = job.kl;
  const uint8_t m = job.m;
  if (m < 2) return rt::kInvalidKeyDeclaration;

  // The new header.
  KeyFileHeader header;
  header.flags = static_cast<uint8_t>(job.key.flags | (isIndex ? KEY_INDEX : 0));
  header.entrySize = static_cast<uint16_t>(es);
  header.entriesPerNode = m;
  header.components = static_cast<uint8_t>(job.key.components.size());

  // The key file, truncated.
  int rc = keyFile.create(keyFilePath(file.path, number, isIndex),
                          isIndex ? OpenFileKind::kIndex : OpenFileKind::kKey, file.declaration);
  if (rc != 0) return rc;

  // The leaves as the entries come out of the sort, then the levels
  // above them.
  const uint32_t count = job.count;
  header.entryCount = count;
  LevelPlan plan = planLevels(count, m);
  TreeWriter tree(keyFile, plan, es, m);
  const bool reportRepeats = (job.key.flags & KEY_DUPLICATES) == 0;
  std::vector<uint8_t> previous(es);
  bool havePrevious = false, inGroup = false;
  uint32_t groupFirst = 0;
  rc = job.sorter.drain(work, [&](const uint8_t* e) -> int {
    if (reportRepeats) {
      if (havePrevious && compareKeyValues(previous.data() + 4, e + 4, kl) == 0) {
        if (!inGroup) groupFirst = decodeU32(previous.data());
        statement.duplicates = true;
        int r = statement.report.repeat(keyFile.path(), !inGroup, groupFirst, decodeU32(e));
        if (r != 0) return statement.failed.take(r, statement.report.path());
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
  if (rc == 0) rc = statement.failed.take(statement.report.flush(), statement.report.path());
  if (rc != 0) return rc;
  rc = tree.writeInterior();
  if (rc != 0) return rc;

  // The header block, and for an empty key its empty root leaf.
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

  // Commit and close.
  rc = keyFile.commit();
  if (rc != 0) return rc;
  keyFile.close();
  return 0;
}

// The keys chosen by a BUILD statement, built: every key file closed first,
// one pass over the data file for all of them (the entries made and sorted
// by one worker per key), then each key file written in declaration order
// and opened again.  Returns 0 or the code that fails the statement; the
// key files, the work file and the workers are gone by then.
template <typename Wanted>
int buildChosen(OpenFile& file, Wanted wanted, Statement& statement, int* openError) {
  FileDeclaration& decl = *file.declaration;
  std::vector<size_t> chosen;
  for (size_t i = 0; i < decl.keys.size(); ++i)
    if (wanted(i)) chosen.push_back(i);

  // The key files are closed to the rest of the system meanwhile.
  for (size_t i : chosen) {
    dropKeyFile(file.keys[i].file);
    if (file.position.key == &file.keys[i].file) file.position.stale = true;
  }

  // The lists share the memory budget; a list holds at most one run.
  size_t perEntry = 0;
  for (size_t i : chosen) perEntry += keyLayout(decl.keys[i], decl.fields).length + 4 + 24;
  const size_t capacity = std::clamp<size_t>(
      perEntry == 0 ? kSortRunEntries : gListBudget / perEntry, kBatchRecords, kSortRunEntries);
  std::vector<std::unique_ptr<KeyJob>> jobs;
  std::vector<KeyJob*> collecting;
  for (size_t i : chosen) {
    jobs.push_back(std::make_unique<KeyJob>(file, i, capacity));
    if (jobs.back()->m >= 2) collecting.push_back(jobs.back().get());
  }

  // The entries.
  WorkFile work(replaceExtension(file.path, ".KTP"), file.declaration, statement.failed);
  int rc = collectEntries(file, collecting, work, statement.failed);
  if (rc != 0) return rc;

  // Each key file written and opened again.
  for (size_t j = 0; j < jobs.size(); ++j) {
    {
      ScratchFile keyFile(statement.failed);
      rc = writeKey(file, *jobs[j], work, statement, keyFile);
    }
    if (rc != 0) return rc;
    reportProgress(BuildStage::kKeysWritten, static_cast<uint32_t>(j + 1),
                   static_cast<uint32_t>(jobs.size()));
    jobs[j].reset();  // its entries are not needed any more
    const size_t i = chosen[j];
    int opened = openKeyFile(file.keys[i].file, keyFileContext(file), decl.keys[i],
                             static_cast<unsigned>(i + 1), KeyStatement::kBuild);
    if (opened != 0) *openError = opened;
  }
  return 0;
}

// The BUILD statement over the keys chosen by `wanted`.
template <typename Wanted>
int buildStatement(FileDeclaration& decl, Wanted wanted) {
  // No error and no report yet.
  rt::setCurrentError(0);
  OpenFile& file = openFileOf(decl);

  // Key building needs the data file to itself.
  if (file.state == OpenState::kShared) {
    rt::setCurrentError(rt::kExclusiveAccessRequired);
    rt::fatalError(openFileTable().contains(file.path) ? file.path : "ERROR IN BUILD",
                   rt::kExclusiveAccessRequired);
  }
  // Opened when it is not, stopping the program on a failure.
  if (!file.isOpen()) openDataFile(decl, OpenPurpose::kBuild);
  // No transaction log may be active for it.
  checkTransactionLog(file.path);

  if (file.keys.size() != decl.keys.size()) {
    rt::setCurrentError(rt::kInvalidRecordDeclaration);
    rt::fatalError("ERROR IN BUILD", rt::kInvalidRecordDeclaration);
  }

  // The keys; a failure stops the program with "ERROR IN BUILD".
  Statement statement(file.path);
  file.currentRecordValid = false;
  int error = 0;
  int rc;
  try {
    rc = buildChosen(file, wanted, statement, &error);
  } catch (const std::bad_alloc&) {
    rc = rt::kInsufficientMemory;
  }
  if (rc != 0) {
    // The key files and the work file are closed by now; the data file's
    // own handle goes too before the program stops.  The report shows the
    // system error of the call that failed, and a full disk is named in
    // the words with the file it met.
    statement.report.close();
    closeDataFile(decl);
    const FailedCall& failed = statement.failed;
    rt::fatalError(
        rt::withDiskFullWords(rt::failure("ERROR IN BUILD", rc, failed.error()), failed.path()));
  }

  // The report closed; repeated values give 40.
  statement.report.close();
  if (statement.duplicates) error = rt::kDuplicateKey;
  rt::setCurrentError(error);
  return error;
}

}  // namespace

void setSeparatorRoom(size_t bytes) { gSeparatorRoom = bytes; }

void setListBudget(size_t bytes) { gListBudget = bytes; }

void setBuildProgressHook(void (*hook)(BuildStage stage, uint32_t done, uint32_t total)) {
  gProgress = hook;
}

int buildKeys(FileDeclaration& decl) {
  return buildStatement(decl, [&](size_t i) { return !decl.keys[i].isIndex(); });
}

int buildKey(FileDeclaration& decl, size_t keyIndex) {
  return buildStatement(decl, [&](size_t i) { return i == keyIndex; });
}

}  // namespace hv::datafile
