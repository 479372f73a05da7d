// The sort of one key's entries in a BUILD statement.
//
// A sort entry is the record number (4 bytes little-endian) then the key
// value: the layout of a leaf entry.  The entries are gathered in a list in
// memory; a full list is sorted and written out as a run at the end of the
// statement's work file, and the runs of a key are merged through a heap of
// buffered run readers.  Entries are ordered first by a few of their bytes
// read as numbers (SortPrefix), then by their whole key value and record
// number.  The work file holds nothing but runs of entries, each described
// in memory by its start offset and its entry count; no other program
// reads it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/key_scratch_file.h"
#include "datafile/key_value.h"

namespace hv::datafile {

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
  void fix();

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
  int append(const std::vector<uint8_t>& bytes, uint64_t* start);
  int read(uint64_t offset, void* data, size_t n, size_t* got) {
    return file_.read(offset, data, n, got);
  }
  void drop();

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
  void takeSealed(size_t batch);

  // Writes the lists taken as runs; after the last record (`last`), the
  // list itself too when runs were written before.  Touches nothing the
  // worker uses.
  int writeRuns(WorkFile& work, bool last);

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
  void seal(size_t batch);

  int writeRun(WorkFile& work, const std::vector<uint8_t>& list);

  // Sorts the list: the order of its entries is found on the side, then
  // the entries are moved into it.
  void sortList();

  // Moves the entries of the list into the order found, one cycle of the
  // permutation after another: place i takes the entry order_[i] names.
  void arrange();

  // Sorts n entries by the given digit and record number; each group equal
  // in that digit is then sorted by the next one.
  void sortDigit(Ordered* a, size_t n, size_t digit);

  // One run being merged: a window of its entries in memory.
  struct Reader {
    uint64_t next;  // offset of the first entry not yet buffered
    size_t left;    // entries not yet buffered
    std::vector<uint8_t> buffer;
    size_t at = 0, held = 0;  // current entry and entries in the buffer
    SortPrefix::Key prefix;   // the current entry's sort prefix
    const uint8_t* current() const { return buffer.data() + at; }
  };

  int refill(WorkFile& work, Reader& r);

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

}  // namespace hv::datafile
