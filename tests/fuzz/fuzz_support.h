// What every fuzz target shares: the scratch directory the engine works in,
// the reset of the engine between inputs, the guard that no input ends the
// process, and the sample files the targets and the seed maker write with
// the engine itself.
//
// The engine answers damaged input by handing a failure back
// (runtime/base/failure.h): a target calls the operations that return one,
// takes a failure as the engine refusing the input, and puts away what the
// engine left open as the program's exit routine would (resetEngine).  No
// input may end the process: a fatal report (the exit routine run) is a
// fault, and the exit routine ends in a handler that aborts, so that the
// fuzzer keeps the input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "datafile/declaration.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/open_file.h"
#include "datafile/open_file_table.h"
#include "datafile/records.h"
#include "layouts/declarations.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "runtime/base/error.h"
#include "runtime/base/exit.h"
#include "util/coding.h"

namespace hv::fuzz {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The engine's statements on one input.  Each hands its failure back; the
// first is kept and ends what the input does (the engine refused it):
// every later statement does nothing and gives kRefused, so that a loop of
// statements ends there too.

class Statements {
 public:
  static constexpr int kRefused = -1;

  bool refused() const { return static_cast<bool>(failure_); }
  const runtime::Failure& failure() const { return failure_; }

  int open(datafile::FileDeclaration& d) {
    return code([&](int* rc) {
      return datafile::tryOpenDataFile(d, datafile::OpenPurpose::kOpenStatement, rc);
    });
  }
  int create(datafile::FileDeclaration& d) {
    return code([&](int* rc) { return datafile::tryCreateDataFile(d, rc); });
  }
  int close(datafile::FileDeclaration& d) {
    return code([&](int* rc) { return datafile::tryCloseDataFile(d, rc); });
  }
  int next(datafile::FileDeclaration& d) {
    return code([&](int* rc) { return datafile::tryNextRecord(d, rc); });
  }
  int add(datafile::FileDeclaration& d) {
    return code([&](int* rc) { return datafile::tryAddRecord(d, rc); });
  }
  int getByNumber(datafile::FileDeclaration& d, int64_t n) {
    return code([&](int* rc) { return datafile::tryGetByNumber(d, n, rc); });
  }
  int getByKey(datafile::FileDeclaration& d, int key) {
    return code([&](int* rc) { return datafile::tryGetByKey(d, key, rc); });
  }
  int getByPosition(datafile::FileDeclaration& d, int key, int64_t n) {
    return code([&](int* rc) { return datafile::tryGetByPosition(d, key, n, rc); });
  }
  uint32_t liveRecordCount(datafile::FileDeclaration& d) {
    uint32_t count = 0;
    take([&] { return datafile::tryLiveRecordCount(d, &count); });
    return count;
  }
  // The SETs, and any other operation that hands back only its failure:
  // false when the input is refused, now or before.
  template <typename Op>
  bool take(Op op) {
    if (refused()) return false;
    failure_ = op();
    return !refused();
  }

 private:
  template <typename Op>
  int code(Op op) {
    int rc = 0;
    return take([&] { return op(&rc); }) ? rc : kRefused;
  }

  runtime::Failure failure_;
};

// ---------------------------------------------------------------------------
// The process: a scratch directory made once, the working directory from
// then on, removed when the process ends normally.

inline std::string& scratchPath() {
  static std::string path;
  return path;
}

inline void removeScratch() {
  if (scratchPath().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(scratchPath(), ec);
}

// libFuzzer reads the corpus directories and the inputs named on its command
// line after LLVMFuzzerInitialize, and writes artifacts relative to the
// working directory; since the target changes directory, relative paths are
// made absolute here and artifacts go where the fuzzer was started unless
// an artifact prefix is given.
inline void absolutiseArguments(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string cwd = std::filesystem::current_path().string();
  bool prefixGiven = false;
  args.clear();
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    auto absolute = [&](const std::string& p) {
      return p.empty() || p[0] == '/' ? p : cwd + "/" + p;
    };
    if (i > 0 && !a.empty() && a[0] != '-') {
      a = absolute(a);
    } else {
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                               "-merge_control_file=", "-features_dir="}) {
        const size_t n = std::strlen(flag);
        if (a.compare(0, n, flag) == 0) a = flag + absolute(a.substr(n));
      }
      if (a.compare(0, 17, "-artifact_prefix=") == 0) prefixGiven = true;
    }
    args.push_back(a);
  }
  if (!prefixGiven) args.push_back("-artifact_prefix=" + cwd + "/");
  pointers.clear();
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

// The Env the targets run on: the real one, with a sleep that returns at
// once (the rounds of a wait for a busy file).
class NoSleepEnv final : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void sleepMillis(int) override {}
};

// Clears the busy word and the locked attribute of the data file header at
// `path`, in place, as the program that set them does when it is done.
inline void releaseHeaderMarks(const std::string& path) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  uint8_t bytes[datafile::kFileHeaderSize];
  if (!f.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return;
  datafile::FileHeader h;
  if (!datafile::decodeFileHeader(bytes, sizeof bytes, &h)) return;
  h.busyWord = 0;
  h.attributes &= static_cast<uint16_t>(~datafile::kAttrLocked);
  datafile::encodeFileHeader(h, bytes);
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Makes the scratch directory and works in it; installs the guard that no
// input ends the process, and the busy-wait hook.
inline void prepareProcess() {
  if (!scratchPath().empty()) return;
  // Under TMPDIR when it is set (scripts/fuzz.sh points it at a memory file
  // system when there is one: CLOSE and BUILD force their files to disk, and
  // on a disk that bounds the executions per second), else under /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/hvfuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  scratchPath() = pattern;
  std::atexit(removeScratch);
  std::filesystem::current_path(scratchPath());
  // The exit routine's last step.
  runtime::addExitHandler(runtime::ExitStep::kRestore, [] {
    std::fprintf(stderr, "fuzz: a fatal report ended the process\n");
    std::abort();
  });
  // A header marked in use by another program makes the engine wait until
  // the mark goes, which with a file nobody else holds is for ever.  Here
  // the other program lets go as the wait begins: the marks are taken out
  // of the header on disk, and the wait's next round reads the header
  // again and ends, without sleeping.
  static NoSleepEnv noSleep(platform::env());
  platform::setEnv(&noSleep);
  datafile::setBusyWaitHook([](datafile::BusyWaitStage stage, const std::string& path, int) {
    if (stage == datafile::BusyWaitStage::kBegins) releaseHeaderMarks(path);
  });
}

// Closes whatever the input left open, as the exit routine does after a
// failure, so that nothing leaks into the next input: CLOSE through the
// engine first (the first failure of a CLOSE ends a round), then any handle
// still in the open-file table directly, and the declarations marked
// closed so that destroying them does not close them again.
inline void resetEngine(std::initializer_list<datafile::FileDeclaration*> decls) {
  for (int attempt = 0; attempt < 3 && !datafile::openFileTable().entries().empty(); ++attempt)
    (void)datafile::tryCloseAllOpenFiles();
  while (!datafile::openFileTable().entries().empty()) {
    const platform::FileHandle h = datafile::openFileTable().entries().front().handle;
    datafile::openFileTable().remove(h);
    (void)platform::env().close(h);
  }
  for (datafile::FileDeclaration* d : decls) {
    datafile::OpenFile& f = datafile::openFileOf(*d);
    f.state = datafile::OpenState::kClosed;
    f.handle = platform::kNoHandle;
    f.memo = datafile::MemoFile{};
    f.keys.clear();
    f.position = datafile::KeyPosition{};
  }
  runtime::setCurrentError(0);
}

// ---------------------------------------------------------------------------
// Files, written and read by the harness itself (the engine reads them
// through the platform Env).

inline void writeBytes(const std::string& path, const uint8_t* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}
inline void writeBytes(const std::string& path, const Bytes& b) {
  writeBytes(path, b.data(), b.size());
}

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Declarations and sample files.

// One of the program's declarations under a constant disk name.
inline datafile::FileDeclaration declared(const datafile::FileDeclaration& d,
                                          const std::string& diskName) {
  datafile::FileDeclaration out = d;
  out.diskNameVariable = nullptr;
  out.diskNameConstant = diskName;
  layouts::initialiseBuffers(out);
  return out;
}

// Every declaration of the program, in the order of FileDeclarations.
inline std::vector<datafile::FileDeclaration> programDeclarations(const std::string& diskName) {
  layouts::FileDeclarations f = layouts::makeFileDeclarations();
  std::vector<datafile::FileDeclaration> out;
  for (datafile::FileDeclaration* d : {&f.CMT, &f.CM3, &f.CMO, &f.CMP, &f.CT3, &f.RMX, &f.RMO,
                                       &f.RMT, &f.CLC, &f.CL3, &f.CLX, &f.PRO})
    out.push_back(declared(*d, diskName));
  return out;
}

// The contents of sample record i (from 1) of any declaration: names in
// mixed case that repeat every eight records (so keys with duplicates get
// runs of equal values that span nodes), the first two LONG fields i itself
// (so the keys that must be unique stay unique), and a memo whose length
// varies from none to several blocks.
inline void fillSampleRecord(datafile::FileDeclaration& d, uint32_t i) {
  static const char* const kNames[] = {"SMITH", "O'BRIEN", "VAN DYKE", "mcDonald",
                                       "Smith", "ZIMMER",  "abel",     "Lee"};
  layouts::initialiseBuffers(d);
  int longs = 0;
  for (size_t f = 0; f < d.fields.size(); ++f) {
    const datafile::FieldDeclaration& fd = d.fields[f];
    if (size_t{fd.offset} + fd.length > d.buffer.size()) continue;
    uint8_t* p = d.buffer.data() + fd.offset;
    if (fd.type == datafile::FieldType::kLong && fd.length == 4) {
      const uint32_t v = longs++ < 2 ? i : (i * (f + 3)) % 7;
      encodeI32(p, static_cast<int32_t>(v));
    } else {
      std::string s = kNames[(i * (2 * f + 1)) % 8];
      if (f == 0) s += " " + std::to_string(i);
      encodeText(p, fd.length, s);
    }
  }
  if (d.hasMemo()) {
    const size_t length = (size_t{i} * 137 + 40) % (size_t{d.memoLength} + 1);
    d.memo.assign(d.memoLength, ' ');
    for (size_t k = 0; k < length; ++k)
      d.memo[k] = k % 7 == 6 ? ' ' : static_cast<char>('A' + (i + k) % 26);
  }
}

// Creates the declaration's file with `records` sample records and closes
// it.  False when the engine refused.
inline bool writeSampleFile(datafile::FileDeclaration& d, uint32_t records) {
  Statements s;
  const bool created = s.create(d) == 0;
  if (created) {
    for (uint32_t i = 1; i <= records && !s.refused(); ++i) {
      fillSampleRecord(d, i);
      s.add(d);
    }
    s.close(d);
  }
  const bool done = created && !s.refused();
  resetEngine({&d});
  return done;
}

// A data file with its companions as bytes, by extension (".DAT", ".K01",
// ".MEM", ...), read from the files next to `dataPath`.
struct FileSet {
  std::vector<std::pair<std::string, Bytes>> files;

  static FileSet read(const std::string& base, const datafile::FileDeclaration& d) {
    FileSet s;
    s.files.push_back({".DAT", readBytes(base + ".DAT")});
    for (size_t k = 0; k < d.keys.size(); ++k) {
      const std::string ext =
          datafile::keyExtension(static_cast<unsigned>(k + 1), d.keys[k].isIndex());
      if (std::filesystem::exists(base + ext)) s.files.push_back({ext, readBytes(base + ext)});
    }
    if (d.hasMemo()) s.files.push_back({".MEM", readBytes(base + ".MEM")});
    return s;
  }
  const Bytes* find(const std::string& ext) const {
    for (const auto& f : files)
      if (f.first == ext) return &f.second;
    return nullptr;
  }
  // Writes every file but those named in `except` under `base`.
  void write(const std::string& base, std::initializer_list<const char*> except = {}) const {
    for (const auto& f : files) {
      bool skip = false;
      for (const char* e : except) skip = skip || f.first == e;
      if (!skip) writeBytes(base + f.first, f.second);
    }
  }
};

}  // namespace hv::fuzz
