// Damaged old files: an operator's old installation may hold a data, key or
// memo file that is cut short or has wrong bytes in it.  Whatever the damage,
// every operation over such a file must end by itself, either normally or
// with the fatal report (exit code 255, "ERROR CODE:" on standard error):
// never a crash, a sanitizer report or an endless run.
//
// A seeded sequence of cases starts from small demo installations of both
// releases (written by hvdat mkdemo), damages one file of a copy in one
// place (a data header field, descriptor bytes, a slot's status or link, a
// key file header field, a node's entry count, links or entry pointers, the
// memo header, a memo block link, flipped bytes, or the file cut short) and
// runs each operation in a child process of its own over a fresh copy of
// the damaged installation:
//   - the engine reading every record of every file in physical order with
//     its memo;
//   - the engine walking every key of every file in key order;
//   - ADD of two records with full memos to every file;
//   - BUILD of every key of every file;
//   - the real program, "hvconv --check" and the conversion itself.
// A conversion that ends normally must have carried every live slot of the
// old files (counted here from their bytes) into the new ones, and one that
// the check called convertible must end normally.
// Then, over one more fresh copy, "hvdat repair" of the damaged data file (or
// of the data file whose key or memo file was damaged) must end by itself
// with 0 or 1.  A refusal says why and leaves the files as they were, or a
// backup of them; a repair that ends with 0 leaves an installation in which
// "hvdat verify" finds nothing, that holds every live record the damage
// left alone (and no more live slots than the damage touched besides), and
// that hvconv converts whole.
// In the sanitizer build any read outside a buffer becomes a report and an
// abnormal end, which the same assertions catch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datafile/engine_hooks.h"
#include "datafile/file_format.h"
#include "datafile/key_build.h"
#include "datafile/key_file.h"
#include "datafile/memo_file.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "layouts/declarations.h"
#include "tests/support/engine_statements.h"
#include "util/coding.h"

namespace fs = std::filesystem;

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using Bytes = std::vector<uint8_t>;
using Installation = std::map<std::string, Bytes>;  // file name -> contents

Bytes readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& p) {
  Bytes b = readBytes(p);
  return std::string(b.begin(), b.end());
}

Installation readInstallation(const fs::path& dir) {
  Installation files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = readBytes(e.path());
  return files;
}

// Lays the installation anew in `dir` (nothing else is left in it).
void writeInstallation(const fs::path& dir, const Installation& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// ---------------------------------------------------------------------------
// The damage.

// A deterministic generator of its own, so that a seed names the same cases
// on every machine.
class CaseRandom {
 public:
  explicit CaseRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint32_t below(uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }

 private:
  uint64_t state_;
};

uint32_t readField(const Bytes& b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width && at + i < b.size(); ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

void writeField(Bytes& b, size_t at, size_t width, uint32_t v) {
  for (size_t i = 0; i < width && at + i < b.size(); ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A value that damages a field: the edges (0, 1, all bits), the neighbours
// of the field's own value and of the scale of the structure it counts or
// links into (a node, block or slot number just past the end, or naming
// itself), or anything at all.
uint32_t damagingValue(CaseRandom& rnd, uint32_t old, uint32_t scale, uint32_t self) {
  switch (rnd.below(10)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 0xFFFFFFFFu;
    case 3: return 0x80000000u;
    case 4: return old + 1;
    case 5: return old - 1;
    case 6: return scale + 1;
    case 7: return self;
    case 8: return rnd.below(uint64_t{scale} + 3);
    default: return static_cast<uint32_t>(rnd.next());
  }
}

struct Damage {
  std::string file;
  std::string what;  // for the failure message
};

// Overwrites a field of `width` bytes at `at` with a damaging value; the
// description names the field and the value.
void damageField(Bytes& b, size_t at, size_t width, uint32_t scale, uint32_t self, CaseRandom& rnd,
                 const std::string& field, std::string* what) {
  uint32_t old = readField(b, at, width);
  uint32_t v = damagingValue(rnd, old, scale, self);
  if (v == old) v = old ^ 0x01;  // the field must change
  writeField(b, at, width, v);
  *what = field + " at " + std::to_string(at) + " " + std::to_string(old) + " -> " +
          std::to_string(readField(b, at, width));
}

void flipBytes(Bytes& b, CaseRandom& rnd, std::string* what) {
  unsigned n = 1 + rnd.below(4);
  *what = "bytes flipped at";
  for (unsigned i = 0; i < n && !b.empty(); ++i) {
    size_t at = rnd.below(b.size());
    b[at] ^= static_cast<uint8_t>(1 + rnd.below(255));
    *what += " " + std::to_string(at);
  }
}

void truncateFile(Bytes& b, CaseRandom& rnd, std::string* what) {
  size_t to = rnd.below(b.size());
  *what = "cut from " + std::to_string(b.size()) + " to " + std::to_string(to) + " bytes";
  b.resize(to);
}

// Data file: the 85-byte header, the descriptors up to the data offset, the
// record slots.
void damageDataFile(Bytes& b, CaseRandom& rnd, std::string* what) {
  const uint32_t records = readField(b, 5, 4);
  const uint32_t recordLength = readField(b, 19, 2);
  const uint32_t dataOffset = readField(b, 21, 4);
  switch (rnd.below(6)) {
    case 0: {
      struct Field {
        const char* name;
        size_t at, width;
      };
      static const Field fields[] = {
          {"signature", 0, 2},      {"attributes", 2, 2},    {"key count", 4, 1},
          {"record count", 5, 4},   {"deleted count", 9, 4}, {"field count", 13, 2},
          {"picture count", 15, 2}, {"array count", 17, 2},  {"record length", 19, 2},
          {"data offset", 21, 4},   {"last record", 25, 4},  {"first record", 29, 4},
          {"deleted head", 33, 4},  {"memo length", 67, 2},  {"memo width", 69, 2}};
      const Field& f = fields[rnd.below(std::size(fields))];
      damageField(b, f.at, f.width, records, records, rnd, std::string("header ") + f.name, what);
      return;
    }
    case 1: {
      // Descriptor bytes: a field or key descriptor's type, offset, length,
      // component count or component.
      if (dataOffset <= kFileHeaderSize || dataOffset > b.size()) break;
      size_t at = kFileHeaderSize + rnd.below(dataOffset - kFileHeaderSize);
      uint8_t old = b[at];
      b[at] = static_cast<uint8_t>(rnd.below(3) == 0 ? 0xFF : rnd.below(256));
      if (b[at] == old) b[at] ^= 0x80;
      *what = "descriptor byte at " + std::to_string(at) + " " + std::to_string(old) + " -> " +
              std::to_string(b[at]);
      return;
    }
    case 2:
    case 3: {
      // A slot's status byte or its link (memo block, or next deleted slot).
      if (records == 0 || recordLength < kRecordPrefixSize) break;
      uint32_t slot = 1 + rnd.below(records);
      size_t at = dataOffset + size_t{slot - 1} * recordLength;
      if (at + kRecordPrefixSize > b.size()) break;
      if (rnd.below(2) == 0) {
        static const uint8_t statuses[] = {0x00,           kStatusNew,  kStatusRewritten,
                                           kStatusDeleted, kStatusHeld, 0xFF};
        uint8_t old = b[at];
        b[at] = statuses[rnd.below(std::size(statuses))];
        if (b[at] == old) b[at] ^= kStatusDeleted;
        *what = "slot " + std::to_string(slot) + " status " + std::to_string(old) + " -> " +
                std::to_string(b[at]);
      } else {
        damageField(b, at + 1, 4, records, slot, rnd, "slot " + std::to_string(slot) + " link",
                    what);
      }
      return;
    }
    case 4: flipBytes(b, rnd, what); return;
    default: break;
  }
  truncateFile(b, rnd, what);
}

// Key file: the 35-byte header of block 0, the nodes from block 1 on.
void damageKeyFile(Bytes& b, CaseRandom& rnd, std::string* what) {
  const uint32_t nodes = readField(b, 8, 4);
  const uint32_t entrySize = readField(b, 31, 2);
  const uint32_t blocks = static_cast<uint32_t>(b.size() / kKeyBlockSize);
  switch (rnd.below(6)) {
    case 0: {
      struct Field {
        const char* name;
        size_t at, width;
      };
      static const Field fields[] = {{"root", 0, 4},         {"entry count", 4, 4},
                                     {"node count", 8, 4},   {"last leaf", 12, 4},
                                     {"last record", 16, 4}, {"first record", 20, 4},
                                     {"flags", 28, 1},       {"entries per node", 29, 1},
                                     {"components", 30, 1},  {"entry size", 31, 2},
                                     {"levels", 33, 2}};
      const Field& f = fields[rnd.below(std::size(fields))];
      damageField(b, f.at, f.width, nodes, 1, rnd, std::string("key header ") + f.name, what);
      return;
    }
    case 1:
    case 2:
    case 3: {
      if (blocks < 2) break;
      uint32_t node = 1 + rnd.below(blocks - 1);
      size_t base = size_t{node} * kKeyBlockSize;
      std::string name = "node " + std::to_string(node);
      switch (rnd.below(5)) {
        case 0: {
          // The entry count: empty, one past what fits, anything.
          uint32_t m = entrySize == 0 ? 0 : static_cast<uint32_t>(kNodeEntryRoom / entrySize);
          uint8_t old = b[base];
          switch (rnd.below(4)) {
            case 0: b[base] = 0; break;
            case 1: b[base] = static_cast<uint8_t>(m + 1); break;
            case 2: b[base] = 0xFF; break;
            default: b[base] = static_cast<uint8_t>(rnd.below(256)); break;
          }
          if (b[base] == old) b[base] = static_cast<uint8_t>(old + 1);
          *what = name + " entry count " + std::to_string(old) + " -> " + std::to_string(b[base]);
          return;
        }
        case 1: damageField(b, base + 1, 4, nodes, node, rnd, name + " next", what); return;
        case 2: damageField(b, base + 5, 4, nodes, node, rnd, name + " previous", what); return;
        case 3: damageField(b, base + 9, 4, nodes, node, rnd, name + " parent", what); return;
        default: {
          // An entry's pointer: a child node of an interior node, or a
          // record number of a leaf.
          uint32_t count = b[base];
          if (count == 0 || entrySize == 0) break;
          uint32_t i = rnd.below(std::min<uint32_t>(count, kNodeEntryRoom / entrySize));
          damageField(b, base + kNodeHeaderSize + size_t{i} * entrySize, 4, nodes, node, rnd,
                      name + " entry " + std::to_string(i) + " pointer", what);
          return;
        }
      }
      break;
    }
    case 4: flipBytes(b, rnd, what); return;
    default: break;
  }
  truncateFile(b, rnd, what);
}

// Memo file: the 6-byte header, then 256-byte blocks from offset 6.
void damageMemoFile(Bytes& b, CaseRandom& rnd, std::string* what) {
  const uint32_t blocks =
      b.size() < kMemoHeaderSize
          ? 0
          : static_cast<uint32_t>((b.size() - kMemoHeaderSize) / kMemoBlockSize);
  switch (rnd.below(5)) {
    case 0:
      if (rnd.below(3) == 0)
        damageField(b, 0, 2, 0, 0, rnd, "memo signature", what);
      else
        damageField(b, 2, 4, blocks, 1, rnd, "memo free head", what);
      return;
    case 1:
    case 2: {
      if (blocks == 0) break;
      uint32_t n = 1 + rnd.below(blocks);
      damageField(b, memoBlockOffset(n), 4, blocks, n, rnd, "block " + std::to_string(n) + " link",
                  what);
      return;
    }
    case 3: flipBytes(b, rnd, what); return;
    default: break;
  }
  truncateFile(b, rnd, what);
}

Damage damageOneFile(Installation& files, CaseRandom& rnd) {
  // First the kind of file, then one file of that kind.
  static const char* kinds[] = {"DAT", "K", "MEM"};
  const std::string kind = kinds[rnd.below(3)];
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    std::string ext = extensionOf(name);
    if (kind == "K" ? (ext.size() == 3 && ext[0] == 'K') : ext == kind) names.push_back(name);
  }
  Damage d;
  d.file = names.at(rnd.below(names.size()));
  Bytes& b = files[d.file];
  if (kind == "DAT") {
    const Bytes before = b;
    damageDataFile(b, rnd, &d.what);
    // A set locked bit or a non-zero busy word says another program is
    // writing the file: every header read then waits, without limit, until
    // the operator stops the program.  That wait is how the engine shares
    // files, not a runaway, so the sweep keeps both clear.
    if (b.size() >= kFileHeaderSize) {
      if ((readField(b, 2, 2) & kAttrLocked) != (readField(before, 2, 2) & kAttrLocked)) {
        b[2] = static_cast<uint8_t>((b[2] & ~kAttrLocked) | (before[2] & kAttrLocked));
        d.what += " (locked bit kept clear)";
      }
      if (readField(b, 71, 4) != readField(before, 71, 4)) {
        std::copy(before.begin() + 71, before.begin() + 75, b.begin() + 71);
        d.what += " (busy word kept clear)";
      }
    }
  } else if (kind == "K")
    damageKeyFile(b, rnd, &d.what);
  else
    damageMemoFile(b, rnd, &d.what);
  return d;
}

// ---------------------------------------------------------------------------
// The operations, each in a child process.

enum class Release { k2X, k3X };

const char* releaseName(Release r) { return r == Release::k2X ? "2.X" : "3.X"; }

// The installation's data files with the declarations the program reads
// them by.
struct DataFileOf {
  FileDeclaration layouts::FileDeclarations::*declaration;
  const char* diskName;
};

std::vector<DataFileOf> dataFilesOf(Release r) {
  if (r == Release::k2X)
    return {{&layouts::FileDeclarations::PRO, "HVLPRO.DAT"},
            {&layouts::FileDeclarations::CMO, "CEM1"},
            {&layouts::FileDeclarations::CL3, "LOC1"},
            {&layouts::FileDeclarations::RMO, "REM1"}};
  return {{&layouts::FileDeclarations::PRO, "HVLPRO.DAT"},
          {&layouts::FileDeclarations::CM3, "CEM1"},
          {&layouts::FileDeclarations::CL3, "LOC1"},
          {&layouts::FileDeclarations::RMX, "REM1"}};
}

enum class Operation { kPhysicalRead, kKeyedWalk, kAdd, kBuild, kCheck, kConvert };

const char* operationName(Operation op) {
  switch (op) {
    case Operation::kPhysicalRead: return "physical read";
    case Operation::kKeyedWalk: return "keyed walk";
    case Operation::kAdd: return "ADD";
    case Operation::kBuild: return "BUILD";
    case Operation::kCheck: return "hvconv --check";
    case Operation::kConvert: return "hvconv";
  }
  return "";
}

const Operation kOperations[] = {Operation::kPhysicalRead, Operation::kKeyedWalk,
                                 Operation::kAdd,          Operation::kBuild,
                                 Operation::kCheck,        Operation::kConvert};

// The exit code of an engine child whose NEXT loop went on past any number
// of records the files could hold: a walk that never ends.
constexpr int kEndlessWalk = 3;

// A failure the engine hands back ends the child with its fatal report, as
// the program makes it.
void stopOn(const runtime::Failure& f) {
  if (f) runtime::fatalError(f);
}

[[noreturn]] void engineChild(Release release, Operation op, uint64_t bound) {
  installEngineHooks();
  for (const DataFileOf& f : dataFilesOf(release)) {
    layouts::FileDeclarations all = layouts::makeFileDeclarations();
    FileDeclaration decl = all.*(f.declaration);
    decl.diskNameVariable = nullptr;
    decl.diskNameConstant = f.diskName;
    layouts::initialiseBuffers(decl);
    uint64_t seen = 0;
    int code = 0;
    auto next = [&] {
      stopOn(tryNextRecord(decl, &code));
      return code;
    };
    if (op == Operation::kPhysicalRead) {
      stopOn(trySetSequence(decl));
      while (next() == 0)
        if (++seen > bound) _exit(kEndlessWalk);
    } else if (op == Operation::kKeyedWalk) {
      for (size_t k = 0; k < decl.keys.size(); ++k) {
        if ((decl.keys[k].flags & KEY_INDEX) != 0) continue;
        stopOn(trySetKeySequence(decl, static_cast<int>(k)));
        seen = 0;
        while (next() == 0)
          if (++seen > bound) _exit(kEndlessWalk);
      }
    } else if (op == Operation::kAdd) {
      // Two new records with full memos: the deleted chain and the memo's
      // free chain are taken first, and every key takes an entry.
      for (int32_t n : {7, 8}) {
        for (const FieldDeclaration& field : decl.fields) {
          uint8_t* at = decl.buffer.data() + field.offset;
          if (field.type == FieldType::kLong)
            encodeI32(at, n);
          else
            std::memset(at, 'A' + n, field.length);
        }
        decl.memo.assign(decl.memo.size(), static_cast<char>('a' + n));
        stopOn(tryAddRecord(decl, &code));
      }
    } else {
      stopOn(tryBuildKeys(decl, &code));
    }
    stopOn(tryCloseDataFile(decl, &code));
  }
  _exit(0);
}

struct ChildEnd {
  bool hung = false;
  bool signalled = false;
  int code = -1;  // exit code, or the signal number when signalled
  std::string out;
  std::string err;
};

// Runs `child` in a child process in `dir`, its standard input from
// /dev/null, its standard output and error to the files given; kills it
// after the deadline.
template <typename Child>
ChildEnd runChild(const fs::path& dir, const fs::path& outPath, const fs::path& errPath,
                  Child child) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || err < 0) _exit(121);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    child();
    _exit(122);
  }
  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      end.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!end.hung) {
    end.signalled = WIFSIGNALED(status);
    end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  }
  end.out = readText(outPath);
  end.err = readText(errPath);
  return end;
}

// Runs one of the built programs with `args` in `dir`; its standard output
// and error go to files beside `dir`, so that the folder holds only what the
// program leaves in it.
ChildEnd runProgram(const fs::path& dir, const std::string& program,
                    const std::vector<std::string>& args) {
  return runChild(dir, dir.parent_path() / (program + ".out"),
                  dir.parent_path() / (program + ".err"), [&] {
                    const std::string path = std::string(HV_BINARY_DIR) + "/" + program;
                    std::vector<char*> argv{const_cast<char*>(program.c_str())};
                    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                    argv.push_back(nullptr);
                    execv(path.c_str(), argv.data());
                  });
}

// Runs the operation in a child in `dir`.
ChildEnd runOperation(const fs::path& dir, Release release, Operation op, uint64_t bound) {
  return runChild(dir, dir / "stdout.txt", dir / "stderr.txt", [&] {
    if (op == Operation::kCheck || op == Operation::kConvert) {
      const std::string program = std::string(HV_BINARY_DIR) + "/hvconv";
      const std::string from = std::string("--from=") + releaseName(release);
      if (op == Operation::kCheck)
        execl(program.c_str(), "hvconv", "--check", from.c_str(), static_cast<char*>(nullptr));
      else
        execl(program.c_str(), "hvconv", from.c_str(), static_cast<char*>(nullptr));
      return;
    }
    engineChild(release, op, bound);
  });
}

// What an old file's slots hold, counted from its bytes: the live slots
// numbered 1 to the header's record count, and whole slots after those
// that carry a new record's status.
struct SlotCount {
  bool readable = false;
  uint32_t live = 0;
  uint32_t trailing = 0;
};

SlotCount countSlots(const Bytes& b) {
  SlotCount c;
  if (b.size() < kFileHeaderSize || readField(b, 0, 2) != kFileSignature) return c;
  const uint64_t records = readField(b, 5, 4);
  const uint64_t length = readField(b, 19, 2);
  const uint64_t offset = readField(b, 21, 4);
  if (length < kRecordPrefixSize) return c;
  c.readable = true;
  for (uint64_t n = 1; offset + n * length <= b.size(); ++n) {
    const uint8_t status = b[offset + (n - 1) * length];
    if (n <= records && (status & kStatusDeleted) == 0) ++c.live;
    if (n > records && (status & kStatusNew) != 0 && (status & kStatusDeleted) == 0) ++c.trailing;
  }
  return c;
}

// The number in a summary line "  <kind> file <NAME>: N records[, M refused
// as duplicates]", or -1 when the line is not there.
int64_t summaryCount(const std::string& out, const std::string& part, bool refused) {
  const size_t at = out.find("  " + part + ": ");
  if (at == std::string::npos) return -1;
  const size_t numberAt = at + part.size() + 4;
  const size_t end = out.find('\n', at);
  const std::string line = out.substr(numberAt, end - numberAt);
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return -1;
  if (!refused) return std::stoll(line);
  const size_t comma = line.find(", ");
  return comma == std::string::npos ? 0 : std::stoll(line.substr(comma + 2));
}

// A conversion that ends normally has carried every live slot of every old
// file it converted, and a file with live slots after its last one is never
// converted as if they were not there.  A profile without a live record
// names no database, and the conversion converts nothing.
void expectEveryRecordCarried(Release release, const Installation& files, const ChildEnd& end,
                              const std::string& label) {
  const SlotCount profile = countSlots(files.at("HVLPRO.DAT"));
  if (profile.readable && profile.live == 0) {
    EXPECT_NE(end.out.find(" 0 databases, 0 records converted"), std::string::npos)
        << label << ": the profile has no live record\nstandard output:\n"
        << end.out;
    return;
  }
  struct Part {
    const char* file;
    const char* line;
  };
  std::vector<Part> parts{{"CEM1.DAT", "cemetery file CEM1.DAT"},
                          {"LOC1.DAT", "location file LOC1.DAT"}};
  if (release == Release::k2X) parts.push_back({"REM1.DAT", "remarks-name file REM1.DAT"});
  for (const Part& p : parts) {
    const SlotCount c = countSlots(files.at(p.file));
    if (!c.readable) continue;
    EXPECT_EQ(c.trailing, 0u) << label << ": " << p.file << " has " << c.trailing
                              << " live slots after its last one, and the conversion ended with 0";
    int64_t carried = summaryCount(end.out, p.line, false);
    if (std::string(p.file) == "LOC1.DAT") carried += summaryCount(end.out, p.line, true);
    EXPECT_EQ(carried, int64_t{c.live})
        << label << ": " << p.file << " has " << c.live << " live slots\nstandard output:\n"
        << end.out;
  }
}

// The line of the check report that gives a database up, with the fatal
// report's error code in it.
bool checkGaveUp(const std::string& out) {
  size_t at = out.find("not convertible: ");
  if (at == std::string::npos) return false;
  size_t end = out.find('\n', at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at)
             .find("ERROR CODE:") != std::string::npos;
}

// What every operation over a damaged installation must do.  The check
// report puts a database's failure on standard output; everything else
// that stops shows the fatal report on standard error.
void expectSoundEnd(Operation op, const ChildEnd& end, const std::string& label) {
  const std::string both = "\nstandard output:\n" + end.out + "\nstandard error:\n" + end.err;
  ASSERT_FALSE(end.hung) << label << ": still running at the deadline" << both;
  ASSERT_FALSE(end.signalled) << label << ": ended by signal " << end.code << both;
  if (op != Operation::kCheck && op != Operation::kConvert) {
    ASSERT_NE(end.code, kEndlessWalk) << label << ": NEXT never came to the end" << both;
  }
  ASSERT_TRUE(end.code == 0 || end.code == 255) << label << ": exit code " << end.code << both;
  if (end.code == 255) {
    const bool reported = end.err.find("ERROR CODE:") != std::string::npos ||
                          (op == Operation::kCheck && checkGaveUp(end.out));
    EXPECT_TRUE(reported) << label << ": no fatal report" << both;
  }
}

// ---------------------------------------------------------------------------
// Repair.

// Where a data file's slots lie by its own header.
struct SlotView {
  bool readable = false;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint32_t count = 0;  // the header's record count
  uint32_t whole = 0;  // the whole slots from the data offset on
  bool holds(const Bytes& b, uint32_t n) const { return offset + uint64_t{n} * length <= b.size(); }
  const uint8_t* slot(const Bytes& b, uint32_t n) const {
    return b.data() + offset + uint64_t{n - 1} * length;
  }
};

SlotView slotView(const Bytes& b) {
  SlotView v;
  if (b.size() < kFileHeaderSize || readField(b, 0, 2) != kFileSignature) return v;
  v.count = readField(b, 5, 4);
  v.length = readField(b, 19, 2);
  v.offset = readField(b, 21, 4);
  if (v.length < kRecordPrefixSize || v.offset > b.size()) return v;
  v.readable = true;
  v.whole = static_cast<uint32_t>((b.size() - v.offset) / v.length);
  return v;
}

// The memo of the chain from `link` in a memo file's bytes, the text of its
// blocks one after the other; an empty one for link 0, none when the chain
// leaves the file's whole blocks or comes back on itself.
std::optional<Bytes> memoText(const Bytes* memo, uint32_t link) {
  Bytes text;
  if (link == 0) return text;
  if (memo == nullptr || memo->size() < kMemoHeaderSize) return std::nullopt;
  const uint64_t blocks = (memo->size() - kMemoHeaderSize) / kMemoBlockSize;
  std::vector<bool> seen(blocks + 1, false);
  for (uint32_t b = link; b != 0;) {
    if (b > blocks || seen[b]) return std::nullopt;
    seen[b] = true;
    const size_t at = memoBlockOffset(b);
    text.insert(text.end(), memo->begin() + at + 4, memo->begin() + at + kMemoBlockSize);
    b = readField(*memo, at, 4);
  }
  return text;
}

const Bytes* fileOf(const Installation& files, const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}

// The live records of the undamaged data file whose slots the damage left
// as they were are all in the repaired file, live, with the same data bytes
// and, where the damaged memo file still holds the same sound chain, the
// same memo; and the repaired file has no more live slots beyond those than
// the damage touched.  Records are matched by their bytes, not their
// numbers, and the repaired file is read by its own header, so that a
// repair that moved every slot, or took deleted slots back as live, shows.
void expectRecordsKept(const Installation& base, const Installation& damaged,
                       const Installation& repaired, const std::string& dataFile,
                       const std::string& label) {
  const std::string memoFile = dataFile.substr(0, dataFile.find('.')) + ".MEM";
  const Bytes& was = base.at(dataFile);
  const Bytes& hit = damaged.at(dataFile);
  const SlotView before = slotView(was);
  ASSERT_TRUE(before.readable) << dataFile;
  ASSERT_TRUE(repaired.count(dataFile)) << label << ": the repair left no " << dataFile;
  const Bytes& now = repaired.at(dataFile);
  const SlotView after = slotView(now);
  ASSERT_TRUE(after.readable) << label << ": the repaired " << dataFile << " has no slots";

  using Record = std::pair<Bytes, Bytes>;  // data, memo
  std::multiset<Bytes> data;
  std::multiset<Record> withMemo;
  uint32_t live = 0;
  for (uint32_t n = 1; n <= after.count && after.holds(now, n); ++n) {
    const uint8_t* s = after.slot(now, n);
    if ((s[0] & kStatusDeleted) != 0) continue;
    ++live;
    Bytes d(s + kRecordPrefixSize, s + after.length);
    const std::optional<Bytes> memo = memoText(fileOf(repaired, memoFile), decodeU32(s + 1));
    if (memo) withMemo.insert({d, *memo});
    data.insert(std::move(d));
  }

  uint32_t touched = 0, kept = 0;
  std::string lost;
  for (uint32_t n = 1; n <= before.whole; ++n) {
    const uint8_t* s = before.slot(was, n);
    const bool unchanged =
        before.holds(hit, n) && std::equal(s, s + before.length, before.slot(hit, n));
    if (!unchanged) {
      ++touched;
      continue;
    }
    if (n > before.count || (s[0] & kStatusDeleted) != 0) continue;
    ++kept;
    const Bytes d(s + kRecordPrefixSize, s + before.length);
    const auto found = data.find(d);
    if (found == data.end()) {
      lost += " " + std::to_string(n);
      continue;
    }
    data.erase(found);
    const uint32_t link = decodeU32(s + 1);
    const std::optional<Bytes> memo = memoText(fileOf(base, memoFile), link);
    if (!memo || memoText(fileOf(damaged, memoFile), link) != memo) continue;
    const auto same = withMemo.find({d, *memo});
    if (same == withMemo.end())
      lost += " " + std::to_string(n) + " (its memo)";
    else
      withMemo.erase(same);
  }
  EXPECT_TRUE(lost.empty()) << label << ": live records of " << dataFile
                            << " that the damage left alone are not in the repaired file as they "
                               "were: slots"
                            << lost;
  EXPECT_LE(live, kept + touched) << label << ": the repaired " << dataFile << " has " << live
                                  << " live slots, but the damage left " << kept
                                  << " live records alone and touched " << touched << " slots";
}

// A sanitizer's report on standard error.
bool sanitizerReport(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

class DamagedFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/hvdamaged.XXXXXX";
    root_ = new fs::path(mkdtemp(tmpl));
    for (Release r : {Release::k2X, Release::k3X}) {
      fs::path dir = *root_ / (std::string("base") + releaseName(r)[0]);
      std::string line = std::string(HV_BINARY_DIR) + "/hvdat mkdemo '" + dir.string() +
                         "' --release " + releaseName(r) +
                         " --databases 1 --records 40 --seed 5 >/dev/null 2>&1";
      ASSERT_EQ(std::system(line.c_str()), 0) << line;
      base_[static_cast<int>(r)] = readInstallation(dir);
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  // Runs every operation over the damaged installation, each over a fresh
  // copy of it.
  void runAll(Release release, const Installation& damaged, const std::string& label) {
    const fs::path dir = *root_ / "case";
    uint64_t total = 0;
    for (const auto& [name, bytes] : damaged) total += bytes.size();
    // No file can hold more records or key entries than it has 4-byte
    // groups: a longer walk goes round in circles.
    const uint64_t bound = total / 4 + 16;
    int checkCode = -1;
    for (Operation op : kOperations) {
      writeInstallation(dir, damaged);
      ChildEnd end = runOperation(dir, release, op, bound);
      const std::string opLabel = label + ", " + operationName(op);
      expectSoundEnd(op, end, opLabel);
      if (::testing::Test::HasFatalFailure()) return;
      outcomes_[op][end.code] += 1;
      if (op == Operation::kCheck) checkCode = end.code;
      if (op == Operation::kConvert) {
        // What the check calls convertible converts completely.
        if (checkCode == 0) {
          EXPECT_EQ(end.code, 0) << opLabel << ": --check said convertible\nstandard error:\n"
                                 << end.err;
        }
        if (end.code == 0) expectEveryRecordCarried(release, damaged, end, opLabel);
        converted_ = end;
      }
    }
  }

  // Repairs the data file of the damaged file (the file itself, or the data
  // file whose key or memo file it is) in a fresh copy of the damaged
  // installation.  Repair must end by itself with 0 or 1.  A refusal says
  // why, and leaves the files as they were or a backup of them; a repair
  // that ends with 0 leaves an installation that verify finds nothing in,
  // that holds every record the damage left alone, and that hvconv
  // converts whole.  `convertedAsDamaged`, when given, is how the conversion
  // of the damaged installation ended: it stands for the conversion of a
  // file that repair left as it was.  Returns how repair ended.
  ChildEnd runRepair(Release release, const Installation& damaged, const std::string& damagedFile,
                     const std::string& label, const ChildEnd* convertedAsDamaged = nullptr) {
    const std::string dataFile = damagedFile.substr(0, damagedFile.find('.')) + ".DAT";
    const std::string repairLabel = label + ", hvdat repair " + dataFile;
    const fs::path dir = *root_ / "case";
    writeInstallation(dir, damaged);
    const ChildEnd end = runProgram(dir, "hvdat", {"repair", dataFile});
    const std::string both = "\nstandard output:\n" + end.out + "\nstandard error:\n" + end.err;
    EXPECT_FALSE(end.hung) << repairLabel << ": still running at the deadline" << both;
    EXPECT_FALSE(end.signalled) << repairLabel << ": ended by signal " << end.code << both;
    EXPECT_FALSE(sanitizerReport(end.err)) << repairLabel << ": a sanitizer report" << both;
    EXPECT_TRUE(end.code == 0 || end.code == 1)
        << repairLabel << ": exit code " << end.code << both;
    if (end.hung || end.signalled || sanitizerReport(end.err) || (end.code != 0 && end.code != 1))
      return end;
    const Installation after = readInstallation(dir);

    if (end.code == 1) {
      ++repairs_["could not repair"];
      // The last line says why, after the file's name.
      const std::string said = "hvdat repair: " + (dir / dataFile).string() + ": ";
      const size_t at = end.err.rfind(said);
      EXPECT_TRUE(at != std::string::npos && end.err.size() > at + said.size() + 1)
          << repairLabel << ": a refusal that does not say why" << both;
      if (end.err.find("nothing was changed") != std::string::npos) {
        EXPECT_TRUE(after == damaged) << repairLabel << ": said nothing was changed" << both;
        return end;
      }
      // What was written has the files as they were beside it.
      size_t backups = 0;
      for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_directory() || e.path().filename().string().rfind("hvdat-backup-", 0) != 0)
          continue;
        ++backups;
        const Installation copies = readInstallation(e.path());
        EXPECT_TRUE(copies.count(dataFile)) << repairLabel << ": the backup has no " << dataFile;
        for (const auto& [name, bytes] : copies)
          EXPECT_TRUE(damaged.count(name) && damaged.at(name) == bytes)
              << repairLabel << ": the backup's " << name << " is not the file as it was";
      }
      EXPECT_EQ(backups, 1u) << repairLabel << ": changed the files without one backup" << both;
      return end;
    }

    if (end.out.find(": nothing to repair (") != std::string::npos) {
      ++repairs_["nothing to repair"];
      EXPECT_TRUE(after == damaged) << repairLabel << ": nothing to repair, but files changed";
    } else {
      ++repairs_["repaired"];
      EXPECT_NE(end.out.find(": repaired: "), std::string::npos) << repairLabel << both;
    }
    const ChildEnd verified = runProgram(dir, "hvdat", {"verify", "."});
    EXPECT_EQ(verified.code, 0) << repairLabel << ": verify after the repair" << both
                                << "\nverify's standard output:\n"
                                << verified.out << "\nverify's standard error:\n"
                                << verified.err;
    expectRecordsKept(base_[static_cast<int>(release)], damaged, after, dataFile, repairLabel);

    // The conversion of the repaired installation, laid anew without the
    // backup.
    ChildEnd converted;
    if (after == damaged && convertedAsDamaged != nullptr) {
      converted = *convertedAsDamaged;
    } else {
      writeInstallation(dir, after);
      uint64_t total = 0;
      for (const auto& [name, bytes] : after) total += bytes.size();
      converted = runOperation(dir, release, Operation::kConvert, total / 4 + 16);
    }
    const std::string convertLabel = repairLabel + ", then hvconv";
    expectSoundEnd(Operation::kConvert, converted, convertLabel);
    if (HasFatalFailure()) return end;
    EXPECT_EQ(converted.code, 0) << convertLabel << "\nrepair's standard output:\n"
                                 << end.out << "\nstandard error:\n"
                                 << converted.err;
    if (converted.code == 0) expectEveryRecordCarried(release, after, converted, convertLabel);
    return end;
  }

  static fs::path* root_;
  static Installation base_[2];
  std::map<Operation, std::map<int, int>> outcomes_;
  std::map<std::string, int> repairs_;
  ChildEnd
      converted_;  // how the last conversion of runAll ended  // "repaired", "nothing to repair", "could not repair"
};

fs::path* DamagedFilesTest::root_ = nullptr;
Installation DamagedFilesTest::base_[2];

// The undamaged installations go through every operation without a fatal
// report, so that the sweep below starts from files the engine accepts.
TEST_F(DamagedFilesTest, UndamagedInstallationsPassEveryOperation) {
  for (Release r : {Release::k2X, Release::k3X}) {
    runAll(r, base_[static_cast<int>(r)], std::string(releaseName(r)) + " undamaged");
    ASSERT_FALSE(HasFatalFailure());
  }
  for (const auto& [op, codes] : outcomes_) {
    EXPECT_EQ(codes.size(), 1u) << operationName(op);
    EXPECT_EQ(codes.count(0), 1u) << operationName(op);
  }
  // Nor does repair find anything to mend in any of their data files.
  for (Release r : {Release::k2X, Release::k3X})
    for (const auto& [name, bytes] : base_[static_cast<int>(r)])
      if (extensionOf(name) == "DAT") {
        runRepair(r, base_[static_cast<int>(r)], name,
                  std::string(releaseName(r)) + " undamaged " + name);
        ASSERT_FALSE(HasFatalFailure());
      }
  EXPECT_EQ(repairs_.size(), 1u);
  EXPECT_EQ(repairs_["nothing to repair"], 8);
}

// Damage that once ran away or crashed, each with the report it now gives.
TEST_F(DamagedFilesTest, DamageFoundBySweepStopsWithItsError) {
  struct Case {
    const char* name;
    Release release;
    const char* file;
    void (*damage)(Bytes&);
    Operation op;
    const char* report;  // on standard error
  };
  const Case cases[] = {
      // The rightmost leaf linked to itself: NEXT in key order would hand
      // out the same entries for ever.
      {"last leaf's next link to itself", Release::k2X, "REM1.K01",
       [](Bytes& b) {
         uint32_t leaf = readField(b, 12, 4);
         writeField(b, size_t{leaf} * kKeyBlockSize + 1, 4, leaf);
       },
       Operation::kKeyedWalk, "REM1.K01\nERROR CODE:38 INVALID KEY FILE"},
      // The rightmost leaf linked to the root: the walk reached a node with
      // no next link that is not the last leaf, found its place again in
      // the leaves and went round once more, for ever.
      {"last leaf's next link to the root", Release::k2X, "REM1.K01",
       [](Bytes& b) {
         ASSERT_GT(readField(b, 33, 2), 1u) << "the key needs a level above its leaves";
         uint32_t leaf = readField(b, 12, 4);
         writeField(b, size_t{leaf} * kKeyBlockSize + 1, 4, readField(b, 0, 4));
       },
       Operation::kKeyedWalk, "REM1.K01\nERROR CODE:38 INVALID KEY FILE"},
      // Header counters that hide live records of the first cemetery file
      // (40 slots, 37 live): once they converted fewer records, or none,
      // and erased the old file.
      {"deleted count above the record count", Release::k2X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 9, 4, readField(b, 5, 4) + 1); }, Operation::kConvert,
       "CEM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"deleted count equal to the record count", Release::k3X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 9, 4, readField(b, 5, 4)); }, Operation::kConvert,
       "CEM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"last record 5", Release::k2X, "CEM1.DAT", [](Bytes& b) { writeField(b, 25, 4, 5); },
       Operation::kConvert, "CEM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"record count a third of the slots", Release::k2X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 5, 4, readField(b, 5, 4) / 3); }, Operation::kConvert,
       "CEM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"data offset one byte too large", Release::k3X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 21, 4, readField(b, 21, 4) + 1); }, Operation::kConvert,
       "CEM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"remarks-name file's last record 1", Release::k2X, "REM1.DAT",
       [](Bytes& b) { writeField(b, 25, 4, 1); }, Operation::kConvert,
       "REM1.DAT\nERROR CODE:36 INVALID DATA FILE"},
      {"location file's deleted count above the record count", Release::k2X, "LOC1.DAT",
       [](Bytes& b) { writeField(b, 9, 4, readField(b, 5, 4) + 1); }, Operation::kConvert,
       "LOC1.DAT\nERROR CODE:36 INVALID DATA FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation files = base_[static_cast<int>(c.release)];
    c.damage(files.at(c.file));
    const fs::path dir = *root_ / "fixed";
    writeInstallation(dir, files);
    uint64_t total = 0;
    for (const auto& [name, bytes] : files) total += bytes.size();
    ChildEnd end = runOperation(dir, c.release, c.op, total / 4 + 16);
    expectSoundEnd(c.op, end, c.name);
    EXPECT_EQ(end.code, 255);
    EXPECT_NE(end.err.find(c.report), std::string::npos) << end.err;
    // A stopped conversion leaves the old installation as it was.
    if (c.op == Operation::kConvert) {
      Installation after = readInstallation(dir);
      for (const char* log : {"VORLANE.DMP", "HVCONV.LOG", "stdout.txt", "stderr.txt"})
        after.erase(log);
      EXPECT_TRUE(after == files) << "the installation changed";
    }
  }
}

// Damage that repair once called mended, or nothing to mend, while verify
// still found it or hvconv converted less than the files held; each now
// with the exit code and the words repair gives, and all that the sweep
// holds a repair to (runRepair).
TEST_F(DamagedFilesTest, RepairFoundBySweepKeepsItsPromise) {
  // Where a field of the profile's one record lies in the file.
  auto profileField = [](const Bytes& b, const char* name) {
    const FileDeclaration& pro = layouts::makeFileDeclarations().PRO;
    for (const FieldDeclaration& f : pro.fields)
      if (f.name == name) return readField(b, 21, 4) + kRecordPrefixSize + f.offset;
    ADD_FAILURE() << "the profile has no field " << name;
    return size_t{0};
  };
  struct Case {
    const char* name;
    Release release;
    const char* file;
    std::function<void(Bytes&)> damage;
    int code;
    const char* words;  // on standard error for 1, standard output for 0
  };
  const Case cases[] = {
      // A byte of a profile's field name that is no letter: hvconv reads the
      // profile by its own layout and converts, but verify of the folder
      // finds no field DESC and takes the file for no profile at all.
      {"profile's DESC name with a byte 0xFF", Release::k3X, "HVLPRO.DAT",
       [](Bytes& b) { b[kFileHeaderSize + 3 * kFieldDescriptorSize + 1 + 11] = 0xFF; }, 1,
       "cannot mend: it has no text field DESC within its records, so it is not a profile file"},
      // A database's L_NAME that no file can have: hvconv refuses the
      // database, and there is no telling what the name was.
      {"profile's L_NAME with a byte 0xB4", Release::k2X, "HVLPRO.DAT",
       [&](Bytes& b) { b[profileField(b, "L_NAME") + 7] = 0xB4; }, 1,
       "cannot mend: database 1 (record 1): its L_NAME \"LOC1   \\xB4\" is a name no file of the "
       "system can have (hvconv refuses it: INVALID FILENAME)"},
      // The profile's one record marked deleted: the counters follow it, and
      // the conversion has no database to convert.
      {"profile's one record marked deleted", Release::k3X, "HVLPRO.DAT",
       [](Bytes& b) { b[readField(b, 21, 4)] = kStatusDeleted; }, 0, "deleted count 0 -> 1"},
      // A damaged prefix in the header hid which of the program's layouts
      // the file has (its key names still carry the prefix), and with it the
      // damaged memo length that hvconv's opening refuses.
      {"location file's prefix and memo length", Release::k3X, "LOC1.DAT",
       [](Bytes& b) {
         b[62] ^= 0x10;
         writeField(b, 67, 2, readField(b, 67, 2) + 1);
       },
       0, "memo length 701 -> 700: the old location layout has memos of 700 bytes"},
      // A picture or array count of 0 raised to 1: taking the data offset
      // from where the descriptors end by the header's counts moved every
      // slot, and the repaired file held garbage records.  The file's length
      // and the descriptors that end at the data offset tell the count.
      {"cemetery file's picture count 0 -> 1", Release::k2X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 15, 2, 1); }, 0,
       "picture count 1 -> 0: with it the descriptors end at the data offset 477, and the file's "
       "3477 bytes hold its 40 slots of 75 bytes from there exactly"},
      {"cemetery file's array count 0 -> 1", Release::k3X, "CEM1.DAT",
       [](Bytes& b) { writeField(b, 17, 2, 1); }, 0,
       "array count 1 -> 0: with it the descriptors end at the data offset 541"},
      // A memo link in a live record of a file whose layout has no memo, and
      // the memo attribute set in one: verify finds them, and nothing leads
      // to a memo that could be lost.
      {"remarks-name record's memo link", Release::k2X, "REM1.DAT",
       [](Bytes& b) { writeField(b, readField(b, 21, 4) + 2 * readField(b, 19, 2) + 1, 4, 12345); },
       0,
       "record 3: memo link 12345, but the 2.X remarks-name layout has no memo; the link is "
       "cleared"},
      {"remarks-name file's memo attribute", Release::k3X, "REM1.DAT",
       [](Bytes& b) { b[2] |= kAttrMemo; }, 0,
       "memo attribute cleared: the new remarks-name layout has no memo"},
      // A damaged field name hid the layout, and with it the damaged flags of
      // the key that hvconv's opening refuses: repair built the key file
      // with them, and verify found nothing.  Repair cannot tell the flags
      // back into the descriptor, and changes nothing.
      {"location file's field name and key flags", Release::k2X, "LOC1.DAT",
       [](Bytes& b) {
         b[kFileHeaderSize + 1 + 6] = '_';
         b[kFileHeaderSize + 3 * kFieldDescriptorSize + 17] = 0x9C;
       },
       1,
       "cannot mend: key 1 (ID_KEY): flags 0x9C, length 4, but the old location layout has flags "
       "0x60, length 4 (hvconv refuses the file: INVALID KEY DECLARATION)"},
      // A field's length beyond the record: the key file no longer fits the
      // descriptors, and building it fails; the refusal said only that.
      {"profile's D_NAME length 12 -> 255", Release::k2X, "HVLPRO.DAT",
       [](Bytes& b) { writeField(b, kFileHeaderSize + 19, 2, 255); }, 1,
       "still: field D_NAME (offset 0, length 255) lies beyond the record of 61 bytes\n"
       "hvdat repair: "},
      // The profile cut within its one record: the partial slot goes, and
      // with it the only database; the conversion converts nothing.
      {"profile cut within its one record", Release::k2X, "HVLPRO.DAT",
       [](Bytes& b) { b.resize(b.size() - 60); }, 0,
       "record count 1 -> 0: the file holds 0 slots, 1 lies beyond its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation files = base_[static_cast<int>(c.release)];
    c.damage(files.at(c.file));
    const ChildEnd end = runRepair(c.release, files, c.file, c.name);
    EXPECT_EQ(end.code, c.code) << end.out << end.err;
    const std::string& said = c.code == 0 ? end.out : end.err;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
  }
}

TEST_F(DamagedFilesTest, EveryOperationOverADamagedFileEndsCleanly) {
  // Another sequence can be tried with HV_DAMAGE_SEED, and a longer one with
  // HV_DAMAGE_CASES; the suite runs the same 300 cases every time.
  const char* seed = std::getenv("HV_DAMAGE_SEED");
  const char* cases = std::getenv("HV_DAMAGE_CASES");
  CaseRandom rnd(seed != nullptr ? std::strtoull(seed, nullptr, 10) : 0x48564441u);
  const int caseCount = cases != nullptr ? std::atoi(cases) : 300;
  for (int i = 0; i < caseCount; ++i) {
    const Release release = (i % 2 == 0) ? Release::k2X : Release::k3X;
    Installation files = base_[static_cast<int>(release)];
    Damage d = damageOneFile(files, rnd);
    const std::string label =
        "case " + std::to_string(i) + " (" + releaseName(release) + "): " + d.file + " " + d.what;
    runAll(release, files, label);
    if (HasFatalFailure()) return;
    runRepair(release, files, d.file, label, &converted_);
    if (HasFatalFailure()) return;
  }
  // The damage reached the engine: some cases were stopped by the fatal
  // report, in every operation.
  for (Operation op : kOperations)
    std::printf("%s: %d ended normally, %d stopped with the fatal report\n", operationName(op),
                outcomes_[op][0], outcomes_[op][255]);
  std::printf("hvdat repair: %d repaired, %d nothing to repair, %d could not repair\n",
              repairs_["repaired"], repairs_["nothing to repair"], repairs_["could not repair"]);
  for (Operation op : kOperations) EXPECT_GT(outcomes_[op][255], 0) << operationName(op);
  // And repair both mended files and refused some.
  EXPECT_GT(repairs_["repaired"], 0);
  EXPECT_GT(repairs_["could not repair"], 0);
}

}  // namespace
}  // namespace hv::datafile
