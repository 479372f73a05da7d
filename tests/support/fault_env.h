// An Env for tests: passes every call to a base Env, counts the calls, and
// at a chosen call either fails it with a chosen system error, stops the
// process there (as a kill would: the system keeps every write), or cuts
// the power there (the disk keeps only what was committed and synced).
//
//   FaultEnv faults(posixEnv());
//   faults.failAt(3, kAccessDenied);                 // the 3rd call of any kind
//   faults.failAt(CallKind::Write, 2, kDiskFull);    // the 2nd write
//   faults.stopAt(17);                               // _exit at the 17th call
//   faults.powerCutAt(17);                           // a power failure there
//   ScopedEnv use(faults);
//
// A failed call does nothing and records the chosen error as the last system
// error.  A failed write with kDiskFull is a short write (no bytes written,
// no error code), which is how a full disk shows.  An injected disk or
// device error (31 or 19) on a read or write goes to the device-error handler
// of env.h as a real one would; a retry it asks for is a new call, counted
// and checked against the faults again.  Calls are counted from 1;
// exists, probe, isDirectory, currentDirectory, localTime and sleepMillis are not
// counted.  A fixed clock can be set for reports and change stamps, and
// sleeping can be made instant (the milliseconds asked for are still added
// up), so that a wait measured in rounds of sleepMillis runs at full speed.
//
// It is the tests' machinery, in a library of its own (hvtesting) that the
// tests and the fuzz targets link and the programs never do; it keeps the
// platform's namespace, beside the Env it wraps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "tests/support/power_cut.h"

namespace hv::platform {

class FaultEnv final : public EnvWrapper {
 public:
  explicit FaultEnv(Env& base) : EnvWrapper(base), base_(base) {}

  // Fail the n-th counted call (n >= 1), of any kind or of one kind.
  void failAt(uint64_t n, int systemError, int extendedError = 0);
  void failAt(CallKind kind, uint64_t n, int systemError, int extendedError = 0);
  // Fail every call of a kind from the n-th on (a disk that stays full).
  void failFrom(CallKind kind, uint64_t n, int systemError);
  // Stop the process at the n-th counted call, before the call is made.
  void stopAt(uint64_t n);
  void stopAt(CallKind kind, uint64_t n);
  // Cut the power at the n-th counted call, before the call is made: the
  // disk is left as a power failure leaves it (power_cut.h: every write
  // since its file's last commit and every create, rename and remove since
  // its directory's last sync are lost), and the process ends with
  // kStopExitCode.  With a torn seed other than 0, a random part of the
  // unsynced writes survives, in whole sectors.  What the calls change is
  // recorded from the moment a cut is set.
  void powerCutAt(uint64_t n, uint64_t tornSeed = 0);
  void powerCutAt(CallKind kind, uint64_t n, uint64_t tornSeed = 0);
  // What stopping does; the default is _exit(kStopExitCode).
  void onStop(std::function<void()> action) { stopAction_ = std::move(action); }
  static constexpr int kStopExitCode = 86;
  void clearFaults();

  void setClock(const LocalTime& t) { clock_ = t; }
  void clearClock() { clock_.reset(); }

  // A disk that does not always give back what was written: every read
  // that succeeds is handed to the filter with the path of its file, the
  // offset and the bytes read, which it may change.
  using ReadFilter =
      std::function<void(const std::string& path, uint64_t offset, uint8_t* data, size_t got)>;
  void filterReads(ReadFilter filter) { readFilter_ = std::move(filter); }

  // Other answers of probe: every one is handed to the filter with its
  // path, which may change what the base Env found (a file held by another
  // program, a directory that refuses names, where the test cannot make
  // one).
  using ProbeFilter = std::function<void(const std::string& path, Probe* found)>;
  void filterProbes(ProbeFilter filter) { probeFilter_ = std::move(filter); }

  // sleepMillis returns at once instead of sleeping.
  void fastSleep(bool on = true) { fastSleep_ = on; }
  // The milliseconds asked of sleepMillis so far (slept or not).
  uint64_t sleptMillis() const { return slept_; }

  uint64_t calls() const { return total_; }
  uint64_t calls(CallKind kind) const { return perKind_[static_cast<size_t>(kind)]; }
  void resetCounts();

  int open(const std::string& path, Access access, Sharing sharing, FileHandle* out) override;
  int create(const std::string& path, FileHandle* out) override;
  int read(FileHandle h, uint64_t offset, void* buf, size_t n, size_t* got) override;
  int write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) override;
  int size(FileHandle h, uint64_t* out) override;
  int truncate(FileHandle h, uint64_t length) override;
  int commit(FileHandle h) override;
  int close(FileHandle h) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncDirectory(const std::string& dir) override;
  int getReadOnly(const std::string& path, bool* readOnly) override;
  int setReadOnly(const std::string& path, bool readOnly) override;
  int listDirectory(const std::string& dir, std::vector<std::string>* names) override;
  Probe probe(const std::string& path) override {
    Probe found = base_.probe(path);
    if (probeFilter_) probeFilter_(path, &found);
    return found;
  }
  LocalTime localTime() override { return clock_ ? *clock_ : base_.localTime(); }
  void sleepMillis(int ms) override {
    if (ms > 0) slept_ += static_cast<uint64_t>(ms);
    if (!fastSleep_) base_.sleepMillis(ms);
  }

 private:
  struct Fault {
    bool anyKind = true;
    CallKind kind = CallKind::Open;
    uint64_t n = 0;
    bool from = false;  // every call from n on
    bool stop = false;
    bool powerCut = false;
    uint64_t tornSeed = 0;
    int error = 0;
    int extended = 0;
  };
  // A new fault at the n-th call, of one kind or of any.
  Fault& addFault(std::optional<CallKind> kind, uint64_t n);
  // The path a handle was opened or created with ("" when unknown).
  std::string pathOf(FileHandle h) const;
  // Counts the call; returns the fault that applies to it, if any.  Stops
  // the process when a stop applies.
  std::optional<Fault> count(CallKind kind);

  Env& base_;
  std::vector<Fault> faults_;
  std::function<void()> stopAction_;
  std::optional<LocalTime> clock_;
  ReadFilter readFilter_;
  ProbeFilter probeFilter_;
  bool recording_ = false;  // a power cut is set: what the calls change is recorded
  PowerCutRecord record_;
  std::map<FileHandle, std::string> paths_;  // of the open handles, for the read filter
  bool fastSleep_ = false;
  uint64_t slept_ = 0;
  uint64_t total_ = 0;
  std::array<uint64_t, static_cast<size_t>(CallKind::kCount)> perKind_{};
};

}  // namespace hv::platform
