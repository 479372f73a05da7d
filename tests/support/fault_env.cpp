/*
 * Holds every counted file call against a list of set faults before the base Env sees it. The
 * counted methods go through count, which ends the process, hands back a fault whose error the
 * method deals with, or hands back nothing, and then the base Env does the work. The
 * handle-to-path map that open and create fill lets the read filter and the power-cut record,
 * which work on paths, follow calls that carry only a handle. Once a power cut is set, changes are
 * reported to the record: before the call where old bytes are about to go, after it where only
 * success counts.
 */
#include "tests/support/fault_env.h"

#include <unistd.h>

#include "platform/system_error.h"

namespace hv::platform {

// The reference points into the vector and holds only until the next fault is added, so callers
// fill it in at once.
FaultEnv::Fault& FaultEnv::addFault(std::optional<CallKind> kind, uint64_t n) {
  Fault f;
  f.anyKind = !kind.has_value();
  if (kind) f.kind = *kind;
  f.n = n;
  faults_.push_back(f);
  return faults_.back();
}

void FaultEnv::failAt(uint64_t n, int systemError, int extendedError) {
  Fault& f = addFault(std::nullopt, n);
  f.error = systemError;
  f.extended = extendedError;
}

void FaultEnv::failAt(CallKind kind, uint64_t n, int systemError, int extendedError) {
  Fault& f = addFault(kind, n);
  f.error = systemError;
  f.extended = extendedError;
}

void FaultEnv::failFrom(CallKind kind, uint64_t n, int systemError) {
  Fault& f = addFault(kind, n);
  f.from = true;
  f.error = systemError;
}

void FaultEnv::stopAt(uint64_t n) { addFault(std::nullopt, n).stop = true; }

void FaultEnv::stopAt(CallKind kind, uint64_t n) { addFault(kind, n).stop = true; }

void FaultEnv::powerCutAt(uint64_t n, uint64_t tornSeed) {
  Fault& f = addFault(std::nullopt, n);
  f.powerCut = true;
  f.tornSeed = tornSeed;
  // Recording starts here, so writes made earlier count as durable: the record takes a file's
  // bytes as it finds them at the next write.
  recording_ = true;
}

void FaultEnv::powerCutAt(CallKind kind, uint64_t n, uint64_t tornSeed) {
  Fault& f = addFault(kind, n);
  f.powerCut = true;
  f.tornSeed = tornSeed;
  recording_ = true;
}

// Counts and recording go on as before; only the faults go.
void FaultEnv::clearFaults() { faults_.clear(); }

// The faults stay set, so one at call 3 can strike again at the third call after the reset.
void FaultEnv::resetCounts() {
  total_ = 0;
  perKind_.fill(0);
}

std::optional<FaultEnv::Fault> FaultEnv::count(CallKind kind) {
  ++total_;
  uint64_t ofKind = ++perKind_[static_cast<size_t>(kind)];
  for (const Fault& f : faults_) {
    // Zero marks a fault of another kind, since a real count is at least 1 by now. With a fault at
    // the 2nd write, the calls open, write, write give 0, 1 and 2, and the third call overall is
    // hit.
    uint64_t seen = f.anyKind ? total_ : (f.kind == kind ? ofKind : 0);
    if (seen == 0) continue;
    bool hit = f.from ? seen >= f.n : seen == f.n;
    if (!hit) continue;
    if (f.powerCut) {
      record_.cut(f.tornSeed);
      // _exit flushes no stdio buffers and runs no exit handlers, so these cannot change the disk
      // that cut has just put back.
      _exit(kStopExitCode);
    }
    if (f.stop) {
      if (stopAction_) {
        stopAction_();
      } else {
        _exit(kStopExitCode);
      }
      // A stop action that returns lets the call go on, and faults added later are still checked.
      continue;
    }
    recordSystemError(f.error, f.extended);
    // The first matching fault in the order added wins.
    return f;
  }
  return std::nullopt;
}

int FaultEnv::open(const std::string& path, Access access, Sharing sharing, FileHandle* out) {
  if (auto f = count(CallKind::Open)) {
    *out = kNoHandle;
    return f->error;
  }
  const int rc = base_.open(path, access, sharing, out);
  if (rc == 0) paths_[*out] = path;
  return rc;
}

int FaultEnv::create(const std::string& path, FileHandle* out) {
  if (auto f = count(CallKind::Create)) {
    *out = kNoHandle;
    return f->error;
  }
  // Has to come before the base call, which truncates an existing file and with it the bytes the
  // record must save.
  const bool recorded = recording_ && record_.beforeCreate(path);
  const int rc = base_.create(path, out);
  if (rc == 0) paths_[*out] = path;
  if (rc != 0 && recorded) record_.forgetLast();
  return rc;
}

namespace {
// An injected disk or device error goes to the device-error handler as a
// real one would; true when it asks for the call again.
bool retryInjected(bool write, int error, FileHandle h) {
  // Other errors go straight back to the caller without asking the handler.
  if (!isDeviceError(error)) return false;
  DeviceError e;
  e.write = write;
  e.systemError = error;
  e.handle = h;
  return askDeviceError(e) == DeviceErrorAnswer::kRetry;
}
}  // namespace

int FaultEnv::read(FileHandle h, uint64_t offset, void* buf, size_t n, size_t* got) {
  for (;;) {
    auto f = count(CallKind::Read);
    if (!f) {
      const int rc = base_.read(h, offset, buf, n, got);
      if (rc == 0 && readFilter_) {
        auto it = paths_.find(h);
        readFilter_(it == paths_.end() ? std::string() : it->second, offset,
                    static_cast<uint8_t*>(buf), *got);
      }
      return rc;
    }
    *got = 0;
    // With a single fault at read 2, the retry is read 3 and reaches the base Env; a failFrom
    // fault strikes each retry again.
    if (retryInjected(false, f->error, h)) continue;  // a new, counted call
    return f->error;
  }
}

int FaultEnv::write(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t* written) {
  for (;;) {
    auto f = count(CallKind::Write);
    if (!f) {
      // Comes after count, so a refused write leaves no trace in the record, and before the base
      // write, while the old bytes can still be read.
      if (recording_) record_.beforeWrite(pathOf(h));
      return base_.write(h, offset, buf, n, written);
    }
    *written = 0;
    // A full disk shows as a short write, not as a refused call.
    if (f->error == kDiskFull) return kNoError;
    if (retryInjected(true, f->error, h)) continue;  // a new, counted call
    return f->error;
  }
}

int FaultEnv::size(FileHandle h, uint64_t* out) {
  if (auto f = count(CallKind::Size)) return f->error;
  return base_.size(h, out);
}

int FaultEnv::truncate(FileHandle h, uint64_t length) {
  if (auto f = count(CallKind::Truncate)) return f->error;
  // A shorter length destroys bytes just as a write does, so they are saved first.
  if (recording_) record_.beforeWrite(pathOf(h));
  return base_.truncate(h, length);
}

int FaultEnv::commit(FileHandle h) {
  if (auto f = count(CallKind::Commit)) return f->error;
  const int rc = base_.commit(h);
  // After a failed commit the earlier writes stay unsynced and a cut still takes them back.
  if (rc == 0 && recording_) record_.committed(pathOf(h));
  return rc;
}

int FaultEnv::close(FileHandle h) {
  paths_.erase(h);
  if (auto f = count(CallKind::Close)) {
    (void)base_.close(h);  // the handle is gone either way
    // Recorded a second time because the real close ran after count and may have set another last
    // error.
    recordSystemError(f->error, f->extended);
    return f->error;
  }
  return base_.close(h);
}

int FaultEnv::remove(const std::string& path) {
  if (auto f = count(CallKind::Remove)) return f->error;
  // The file's bytes must be read before it is gone; a failed remove takes the change back below.
  const bool recorded = recording_ && record_.beforeRemove(path);
  const int rc = base_.remove(path);
  if (rc == 0 && recording_) record_.removed(path);
  if (rc != 0 && recorded) record_.forgetLast();
  return rc;
}

int FaultEnv::rename(const std::string& from, const std::string& to) {
  if (auto f = count(CallKind::Rename)) return f->error;
  const int rc = base_.rename(from, to);
  // Reported only on success, so a failed rename leaves nothing to take back.
  if (rc == 0 && recording_) record_.renamed(from, to);
  return rc;
}

int FaultEnv::syncDirectory(const std::string& dir) {
  if (auto f = count(CallKind::SyncDirectory)) return f->error;
  const int rc = base_.syncDirectory(dir);
  if (rc == 0 && recording_) record_.directorySynced(dir);
  return rc;
}

std::string FaultEnv::pathOf(FileHandle h) const {
  auto it = paths_.find(h);
  return it == paths_.end() ? std::string() : it->second;
}

int FaultEnv::getReadOnly(const std::string& path, bool* readOnly) {
  if (auto f = count(CallKind::GetReadOnly)) return f->error;
  return base_.getReadOnly(path, readOnly);
}

int FaultEnv::setReadOnly(const std::string& path, bool readOnly) {
  if (auto f = count(CallKind::SetReadOnly)) return f->error;
  return base_.setReadOnly(path, readOnly);
}

int FaultEnv::listDirectory(const std::string& dir, std::vector<std::string>* names) {
  if (auto f = count(CallKind::ListDirectory)) return f->error;
  return base_.listDirectory(dir, names);
}

}  // namespace hv::platform
