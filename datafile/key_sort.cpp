// The sort of one key's entries in a BUILD statement, and the work file
// that holds its runs (key_sort.h).
#include "datafile/key_sort.h"

#include "datafile/file_buffer.h"
#include "runtime/base/error.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

using platform::env;
namespace rt = runtime;

}  // namespace

// ---------------------------------------------------------------------------
// The sort prefix.

void SortPrefix::fix() {
  std::vector<uint16_t> positions;
  // A position that varies in any noted entry counts, even if it differs in only one.
  for (size_t i = 0; i < kl_; ++i)
    if (diff_[i] != 0) positions.push_back(static_cast<uint16_t>(i));
  stretches_.clear();
  digitStart_.assign(1, 0);
  const size_t n = positions.size();
  // With no varying byte the second condition still lets the loop run once, giving one digit
  // without stretches, which `of` reads as zeros.
  for (size_t from = 0; from < n || digitStart_.size() == 1; from += kDigitBytes) {
    const size_t to = std::min(n, from + kDigitBytes);
    for (size_t i = from; i < to;) {
      // Positions 2, 3, 7 become two stretches: two bytes from 2 to digit byte 0, and one byte
      // from 7 to digit byte 2. A stretch never crosses into the next digit.
      size_t j = i + 1;
      while (j < to && positions[j] == positions[j - 1] + 1) ++j;
      stretches_.push_back(
          {positions[i], static_cast<uint8_t>(i - from), static_cast<uint8_t>(j - i)});
      i = j;
    }
    digitStart_.push_back(stretches_.size());
  }
}

// ---------------------------------------------------------------------------
// The work file.

int WorkFile::append(const std::vector<uint8_t>& bytes, uint64_t* start) {
  if (!file_.isOpen()) {
    int rc = file_.create(path_, OpenFileKind::kOther, owner_);
    if (rc != 0) return rc;
    file_.markScratch();
    end_ = 0;
  }
  *start = end_;
  int rc = file_.write(end_, bytes.data(), bytes.size());
  if (rc != 0) return rc;
  // Moved on only after a successful write, so a run's start is the sum of the lengths written
  // before it.
  end_ += bytes.size();
  return 0;
}

void WorkFile::drop() {
  if (!file_.isOpen()) return;
  std::string path = file_.path();
  file_.close();
  (void)env().remove(path);
}

// ---------------------------------------------------------------------------
// The entries of one key.

void EntrySorter::takeSealed(size_t batch) {
  std::lock_guard<std::mutex> hold(sealedLock_);
  size_t k = 0;
  // Stopping at the first later batch relies on seal appending the lists in batch order.
  for (; k < sealed_.size() && sealed_[k].batch < batch; ++k)
    taken_.push_back(std::move(sealed_[k].list));
  sealed_.erase(sealed_.begin(), sealed_.begin() + static_cast<std::ptrdiff_t>(k));
}

int EntrySorter::writeRuns(WorkFile& work, bool last) {
  for (std::vector<uint8_t>& list : taken_) {
    int rc = writeRun(work, list);
    if (rc != 0) return rc;
    // The swap releases the list's memory at once, before the next list is written.
    std::vector<uint8_t>().swap(list);
  }
  taken_.clear();
  // Without earlier runs the list stays in memory, where drain reads it directly; finish must have
  // sorted it by now.
  if (last && !runs_.empty() && count_ > 0) {
    int rc = writeRun(work, list_);
    if (rc != 0) return rc;
    std::vector<uint8_t>().swap(list_);
    count_ = 0;
  }
  return 0;
}

void EntrySorter::seal(size_t batch) {
  // Sorted before the lock is taken, so takeSealed waits only for the push.
  sortList();
  {
    std::lock_guard<std::mutex> hold(sealedLock_);
    sealed_.push_back({batch, std::move(list_)});
  }
  list_ = std::vector<uint8_t>();
  list_.reserve(capacity_ * es_);
  count_ = 0;
}

int EntrySorter::writeRun(WorkFile& work, const std::vector<uint8_t>& list) {
  uint64_t start = 0;
  int rc = work.append(list, &start);
  if (rc != 0) return rc;
  // The count has 16 bits, so a list may hold at most 65535 entries.
  runs_.push_back({start, static_cast<uint16_t>(list.size() / es_)});
  return 0;
}

void EntrySorter::sortList() {
  order_.resize(count_);
  const uint8_t* base = list_.data();
  // Later lists may vary at more positions, so merge fixes the prefix again before it compares
  // entries across runs.
  prefix_.fix();
  for (uint32_t i = 0; i < count_; ++i) {
    const uint8_t* e = base + size_t{i} * es_;
    order_[i] = {prefix_.of(e), i, decodeU32(e)};
  }
  sortDigit(order_.data(), order_.size(), 0);
  arrange();
  std::vector<Ordered>().swap(order_);
}

void EntrySorter::arrange() {
  std::vector<uint8_t> held(es_);
  uint8_t* base = list_.data();
  for (size_t i = 0; i < order_.size(); ++i) {
    // Either the entry was in place from the start or an earlier cycle has put it there.
    if (order_[i].index == i) continue;
    std::memcpy(held.data(), base + i * es_, es_);
    size_t to = i;
    // With indexes 2, 0, 1, entry 0 is held, place 0 takes entry 2, place 2 takes entry 1, and
    // place 1 takes the held entry.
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

void EntrySorter::sortDigit(Ordered* a, size_t n, size_t digit) {
  std::sort(a, a + n, [](const Ordered& x, const Ordered& y) {
    if (x.prefix.high != y.prefix.high) return x.prefix.high < y.prefix.high;
    if (x.prefix.low != y.prefix.low) return x.prefix.low < y.prefix.low;
    // Record order is final only among entries equal in every digit; otherwise the next digit
    // re-sorts the group.
    return x.record < y.record;
  });
  if (digit + 1 >= prefix_.digits()) return;
  const uint8_t* base = list_.data();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && a[j].prefix == a[i].prefix) ++j;
    if (j - i > 1) {
      // The group's end is already found, so its prefixes can be overwritten with the next digit.
      for (size_t k = i; k < j; ++k)
        a[k].prefix = prefix_.of(base + size_t{a[k].index} * es_, digit + 1);
      sortDigit(a + i, j - i, digit + 1);
    }
    i = j;
  }
}

int EntrySorter::refill(WorkFile& work, Reader& r) {
  // At least a read block of the file's buffer, so that each refill is
  // one read of the work file.
  size_t chunk = (FileBuffer::kReadBlock + es_ - 1) / es_;
  // Callers make sure that entries are left, so the buffer has a current entry below.
  size_t n = std::min(chunk, r.left);
  r.buffer.resize(n * es_);
  size_t got = 0;
  int rc = work.read(r.next, r.buffer.data(), n * es_, &got);
  // A short read is an error too, since the run's count promised these entries.
  if (rc != 0 || got != n * es_) return rt::kInvalidData;
  r.next += n * es_;
  r.left -= n;
  r.at = 0;
  // Both `at` and `held` are in bytes: merge advances `at` by es_ until they meet.
  r.held = n * es_;
  r.prefix = prefix_.of(r.current());
  return 0;
}

}  // namespace hv::datafile
