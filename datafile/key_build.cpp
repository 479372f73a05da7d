// The BUILD statement: the keys chosen are closed, the data file is read
// once for all of them while one worker thread per key makes and sorts its
// entries (key_sort.h), then each key file is written bottom-up
// (key_tree_writer.h) and opened again.  Also the statement's settings for
// the tests and its progress hook (key_build.h).
#include "datafile/key_build.h"

#include <algorithm>
#include <atomic>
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
#include "datafile/key_scratch_file.h"
#include "datafile/key_sort.h"
#include "datafile/key_tree_writer.h"
#include "datafile/key_value.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "runtime/base/error.h"
#include "runtime/base/failure.h"
#include "util/coding.h"

namespace hv::datafile {
namespace {

namespace rt = runtime;

// The room the last entries of a key's leaves may take in memory, so that
// the levels above are made without reading the leaves back.
size_t gSeparatorRoom = size_t{8} << 20;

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
  TreeWriter tree(keyFile, plan, es, m, gSeparatorRoom);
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
// A failure of a key file's own call (its closing, its opening again) is
// handed back as it is; `rc` is the code that fails the statement.
template <typename Wanted>
rt::Failure buildChosen(OpenFile& file, Wanted wanted, Statement& statement, int* openError,
                        int* rc) {
  *rc = 0;
  FileDeclaration& decl = *file.declaration;
  std::vector<size_t> chosen;
  for (size_t i = 0; i < decl.keys.size(); ++i)
    if (wanted(i)) chosen.push_back(i);

  // The key files are closed to the rest of the system meanwhile.
  for (size_t i : chosen) {
    if (rt::Failure f = tryDropKeyFile(file.keys[i].file)) return f;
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
  *rc = collectEntries(file, collecting, work, statement.failed);
  if (*rc != 0) return rt::noFailure();

  // Each key file written and opened again.
  for (size_t j = 0; j < jobs.size(); ++j) {
    {
      ScratchFile keyFile(statement.failed);
      *rc = writeKey(file, *jobs[j], work, statement, keyFile);
    }
    if (*rc != 0) return rt::noFailure();
    reportProgress(BuildStage::kKeysWritten, static_cast<uint32_t>(j + 1),
                   static_cast<uint32_t>(jobs.size()));
    jobs[j].reset();  // its entries are not needed any more
    const size_t i = chosen[j];
    int opened = 0;
    if (rt::Failure f = tryOpenKeyFile(file.keys[i].file, keyFileContext(file), decl.keys[i],
                                       static_cast<unsigned>(i + 1), KeyStatement::kBuild, &opened))
      return f;
    if (opened != 0) *openError = opened;
  }
  return rt::noFailure();
}

// The BUILD statement over the keys chosen by `wanted`.
template <typename Wanted>
rt::Failure buildStatement(FileDeclaration& decl, Wanted wanted, int* returned) {
  *returned = 0;
  // No error and no report yet.
  rt::setCurrentError(0);
  OpenFile& file = openFileOf(decl);

  // Key building needs the data file to itself.
  if (file.state == OpenState::kShared)
    return rt::failure(openFileTable().contains(file.path) ? file.path : "ERROR IN BUILD",
                       rt::kExclusiveAccessRequired);
  // Opened when it is not; every refusal is a failure.
  if (!file.isOpen()) {
    int opened = 0;
    if (rt::Failure f = tryOpenDataFile(decl, OpenPurpose::kBuild, &opened)) return f;
  }
  // No transaction log may be active for it.
  if (rt::Failure f = tryCheckTransactionLog(file.path)) return f;

  if (file.keys.size() != decl.keys.size())
    return rt::failure("ERROR IN BUILD", rt::kInvalidRecordDeclaration);

  // The keys; a failure of the building is "ERROR IN BUILD".
  Statement statement(file.path);
  file.currentRecordValid = false;
  int error = 0;
  int rc = 0;
  try {
    if (rt::Failure f = buildChosen(file, wanted, statement, &error, &rc)) return f;
  } catch (const std::bad_alloc&) {
    rc = rt::kInsufficientMemory;
  }
  if (rc != 0) {
    // The key files and the work file are closed by now; the data file's
    // own handle goes too.  The failure carries the system error of the
    // call that failed, and a full disk the file it met.
    statement.report.close();
    int closed = 0;
    if (rt::Failure f = tryCloseDataFile(decl, &closed)) return f;
    const FailedCall& failed = statement.failed;
    rt::Failure f = rt::failure("ERROR IN BUILD", rc, failed.error());
    if (f.systemError == platform::kDiskFull) f.diskFullFile = failed.path();
    return f;
  }

  // The report closed; repeated values give 40.
  statement.report.close();
  if (statement.duplicates) error = rt::kDuplicateKey;
  rt::setCurrentError(error);
  *returned = error;
  return rt::noFailure();
}

}  // namespace

void setSeparatorRoom(size_t bytes) { gSeparatorRoom = bytes; }

void setListBudget(size_t bytes) { gListBudget = bytes; }

void setBuildProgressHook(void (*hook)(BuildStage stage, uint32_t done, uint32_t total)) {
  gProgress = hook;
}

rt::Failure tryBuildKeys(FileDeclaration& decl, int* returned) {
  return buildStatement(decl, [&](size_t i) { return !decl.keys[i].isIndex(); }, returned);
}

rt::Failure tryBuildKey(FileDeclaration& decl, size_t keyIndex, int* returned) {
  return buildStatement(decl, [&](size_t i) { return i == keyIndex; }, returned);
}

}  // namespace hv::datafile
