// The floor of a conversion: only the work that no conversion of this
// installation can leave out, for bench/run to set beside hvconv.
//
//   floor CONVERTED        (run in a fresh copy of the old installation)
//
// CONVERTED is a folder that hvconv converted from a copy of the same
// installation.  The floor takes from it the names and sizes of the files
// and, from the header of each key file (.Kxx), the entry size and the entry
// count; it reads nothing else there.  Then, in the current folder:
//
//   - every old data file (.DAT) and memo file (.MEM) is read whole, in
//     large sequential reads;
//   - an old file that hvconv replaces (a data or memo file whose converted
//     file has another size, with every key file of the same name) is
//     renamed to a temporary name before the new files are made, and
//     removed at the end; an old key file that hvconv builds again in place
//     is removed before its new file is made;
//   - every converted data, memo and other file (the run's log, the file
//     of refused records) is written under its converted name, at its
//     converted size, with bytes of the old files read, in writes of 4 MiB;
//   - for every converted key file, as many entries as its header counts,
//     of its real entry size (the key value and a 4-byte record number),
//     are made from the bytes of the old records of the data file of the
//     same name (the key value taken at an offset of its own within each
//     record), sorted on std::thread workers, one per hardware thread: the
//     keys at the same time, a key split in shares when it holds more than
//     its part of the threads (std::sort of each share on the key value, 8
//     bytes at a time, and the record number; then a merge of the shares),
//     packed in order into 512-byte nodes, with the levels above made from
//     the last entries of the nodes below, and written as a file of the
//     converted key file's size as soon as it is packed;
//   - each file written is forced to disk once (fdatasync), at the end, its
//     writing to disk started as soon as it is written (sync_file_range);
//     then the folder once (fsync), and the temporary names are removed.
//
// What it leaves out, and what it has that hvconv has too, so that the
// ratio hvconv/floor says what the conversion costs beyond this:
//   - the same files under the same names and sizes (bench/run checks the
//     names and sizes against CONVERTED afterwards), the same sort widths
//     and entry counts, the same renames and removals of old files;
//   - one fdatasync per file written and one fsync of the folder; hvconv
//     forces more (its journal, the empty key files that making a data file
//     creates, the folder after each step), and those are its own cost;
//   - nothing of the conversion's per-field work: no field is decoded or
//     encoded, no record checked, no memo text parsed, no duplicate
//     reported, no key value made from fields (the bytes are taken as they
//     lie), no journal, no screen or progress, no lock.  A data file whose
//     converted size is the old one (the profile, the 3.X remarks-name
//     file) is kept as it is, as hvconv keeps it.
// The reads, the sorts and the writes of the data files overlap where they
// can, which no conversion beats either.
//
// At the end one line goes to standard output:
//   floor: F files written (B bytes), K keys (E entries sorted), S fdatasyncs
// With FLOOR_PHASES set in the environment, the time of each phase and of
// each key's sort goes to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kNodeHeader = 13;
constexpr size_t kNodeRoom = 499;
constexpr size_t kIoChunk = 4u << 20;

// Memory that is not cleared before it is filled.
template <typename T>
struct Uncleared : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Uncleared<U>;
  };
  Uncleared() = default;
  template <typename U>
  Uncleared(const Uncleared<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Bytes = std::vector<uint8_t, Uncleared<uint8_t>>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string stemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string extOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
bool isKeyName(const std::string& name) {
  const std::string e = upper(extOf(name));
  return e.size() == 3 && e[0] == 'K';
}

Bytes readWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path);
  struct stat st {};
  if (fstat(fd, &st) != 0) fail("stat " + path);
  Bytes out(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read(fd, out.data() + done, std::min(kIoChunk, out.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("read " + path);
    done += size_t(n);
  }
  close(fd);
  return out;
}

// A file written and not yet forced to disk.
struct Written {
  std::string path;
  int fd;
};

// Writes `size` bytes to a new file: `image` when it holds them, else the
// bytes of `source` over and over; the disk is set to writing them at once,
// and the file is forced to disk at the end (forceToDisk).
Written writeFile(const std::string& path, uint64_t size, const Bytes* image, const Bytes& source) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("create " + path);
  uint64_t done = 0;
  while (done < size) {
    const uint8_t* from;
    size_t len;
    if (image != nullptr) {
      from = image->data() + done;
      len = size_t(std::min<uint64_t>(kIoChunk, size - done));
    } else {
      const size_t at = size_t(done % source.size());
      from = source.data() + at;
      len = size_t(std::min<uint64_t>({kIoChunk, size - done, source.size() - at}));
    }
    const ssize_t n = write(fd, from, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write " + path);
    done += uint64_t(n);
  }
  if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) fail("write back " + path);
  return {path, fd};
}

// One fdatasync for each file written, in the order they were written.
void forceToDisk(std::vector<Written>& written) {
  for (const Written& w : written) {
    if (fdatasync(w.fd) != 0) fail("fdatasync " + w.path);
    if (close(w.fd) != 0) fail("close " + w.path);
  }
  written.clear();
}

// The records of an old data file, as its header describes them.
struct OldData {
  const uint8_t* slots = nullptr;
  size_t recordLength = 0;
  size_t count = 0;
};

OldData recordsOf(const Bytes& file) {
  OldData d;
  if (file.size() < 85) return d;
  const size_t length = u16(file.data() + 19);
  const size_t offset = u32(file.data() + 21);
  if (length == 0 || offset > file.size()) return d;
  d.slots = file.data() + offset;
  d.recordLength = length;
  d.count = (file.size() - offset) / length;
  return d;
}

// One key file to make: its entries, their order, and the file's image.
struct KeyJob {
  std::string name;
  uint64_t size = 0;
  uint8_t header[35] = {};
  size_t entrySize = 0;  // key length + 4
  size_t entries = 0;
  size_t keyOffset = 0;  // where the key value is taken in each record
  OldData data;
  Bytes entryBytes;  // entries * entrySize, record number first
  struct Ordered {
    uint64_t prefix;  // 8 bytes of the key value, big-endian (see sortDigit)
    uint32_t index;   // of the entry, in record order
  };
  std::vector<Ordered, Uncleared<Ordered>> order;
  std::vector<std::pair<size_t, size_t>> shares;  // sorted [begin, end) of order
  Bytes image;
};

const uint8_t* keyOf(const KeyJob& k, uint32_t i) {
  return k.entryBytes.data() + size_t(i) * k.entrySize + 4;
}

// Entry order: the key value, then the record number (entries of equal
// values stay in record order).
bool before(const KeyJob& k, uint32_t a, uint32_t b) {
  const int c = std::memcmp(keyOf(k, a), keyOf(k, b), k.entrySize - 4);
  return c != 0 ? c < 0 : a < b;
}

// Loads digit `digit` (8 bytes of the key value from 8 x digit, big-endian,
// zero past the end) into the prefix of each of a[0, n).
void loadDigit(const KeyJob& k, KeyJob::Ordered* a, size_t n, size_t digit) {
  const size_t keyLength = k.entrySize - 4;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* key = keyOf(k, a[i].index);
    uint64_t prefix = 0;
    for (size_t b = digit * 8; b < digit * 8 + 8; ++b) prefix = prefix << 8 | (b < keyLength ? key[b] : 0);
    a[i].prefix = prefix;
  }
}

// Sorts a[0, n) by the key value from digit `digit` on, each digit an
// 8-byte number: by the digit and the record number, then each run of one
// digit by the next.
void sortDigit(const KeyJob& k, KeyJob::Ordered* a, size_t n, size_t digit) {
  std::sort(a, a + n, [](const KeyJob::Ordered& x, const KeyJob::Ordered& y) {
    return x.prefix != y.prefix ? x.prefix < y.prefix : x.index < y.index;
  });
  if ((digit + 1) * 8 >= k.entrySize - 4) return;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && a[j].prefix == a[i].prefix) ++j;
    if (j - i > 1) {
      loadDigit(k, a + i, j - i, digit + 1);
      sortDigit(k, a + i, j - i, digit + 1);
    }
    i = j;
  }
}

// Makes and sorts the entries of share [begin, end) of a key.
void makeShare(KeyJob& k, size_t begin, size_t end) {
  const size_t keyLength = k.entrySize - 4;
  for (size_t i = begin; i < end; ++i) {
    uint8_t* e = k.entryBytes.data() + i * k.entrySize;
    const size_t slot = k.data.count ? i % k.data.count : 0;
    put32(e, uint32_t(slot + 1));
    if (k.data.recordLength != 0) {
      const uint8_t* rec = k.data.slots + slot * k.data.recordLength;
      for (size_t b = 0; b < keyLength;) {
        const size_t at = (k.keyOffset + b) % k.data.recordLength;
        const size_t len = std::min(keyLength - b, k.data.recordLength - at);
        std::memcpy(e + 4 + b, rec + at, len);
        b += len;
      }
    }
    k.order[i].index = uint32_t(i);
  }
  loadDigit(k, k.order.data() + begin, end - begin, 0);
  sortDigit(k, k.order.data() + begin, end - begin, 0);
}

// Merges the sorted shares of a key and packs the entries into the nodes of
// the file image: the header block, the levels above the leaves from the
// root down, the leaves last.
void packKey(KeyJob& k) {
  const size_t es = k.entrySize;
  const size_t m = std::max<size_t>(1, kNodeRoom / es);
  k.image.assign(size_t(k.size), 0);
  std::memcpy(k.image.data(), k.header, std::min<size_t>(sizeof k.header, k.image.size()));
  const size_t blocks = size_t(k.size / kBlock);

  // The level plan, leaves first.
  std::vector<size_t> levels{std::max<size_t>(1, (k.entries + m - 1) / m)};
  while (levels.back() > 1) levels.push_back((levels.back() + m - 1) / m);
  size_t first = 1;  // the first node of each level, root first
  std::vector<size_t> start(levels.size());
  for (size_t l = levels.size(); l-- > 0;) {
    start[l] = first;
    first += levels[l];
  }
  auto node = [&](size_t n) -> uint8_t* {
    return n < blocks ? k.image.data() + n * kBlock : nullptr;
  };

  // The leaves, as the merge hands out the entries.
  std::vector<std::pair<size_t, size_t>> heads = k.shares;
  std::vector<uint8_t> lasts;  // the last entry of each node of the level below
  lasts.reserve(levels[0] * es);
  size_t written = 0;
  for (size_t leaf = 0; leaf < levels[0]; ++leaf) {
    uint8_t* n = node(start[0] + leaf);
    const size_t count = std::min(m, k.entries - written);
    for (size_t j = 0; j < count; ++j) {
      size_t best = heads.size();
      for (size_t h = 0; h < heads.size(); ++h) {
        if (heads[h].first == heads[h].second) continue;
        if (best == heads.size() ||
            before(k, k.order[heads[h].first].index, k.order[heads[best].first].index))
          best = h;
      }
      const uint8_t* e = k.entryBytes.data() + size_t(k.order[heads[best].first++].index) * es;
      if (n != nullptr) std::memcpy(n + kNodeHeader + j * es, e, es);
      if (j + 1 == count) lasts.insert(lasts.end(), e, e + es);
    }
    written += count;
    if (n != nullptr) {
      n[0] = uint8_t(count);
      put32(n + 1, leaf + 1 < levels[0] ? uint32_t(start[0] + leaf + 1) : 0);
      put32(n + 5, leaf > 0 ? uint32_t(start[0] + leaf - 1) : 0);
      put32(n + 9, levels.size() > 1 ? uint32_t(start[1] + leaf / m) : 0);
    }
  }
  // The levels above: each entry the last entry of a child, with the
  // child's node number.
  for (size_t l = 1; l < levels.size(); ++l) {
    std::vector<uint8_t> up;
    up.reserve(levels[l] * es);
    const size_t children = levels[l - 1];
    for (size_t i = 0; i < levels[l]; ++i) {
      uint8_t* n = node(start[l] + i);
      const size_t count = std::min(m, children - i * m);
      for (size_t j = 0; j < count; ++j) {
        const size_t child = i * m + j;
        const uint8_t* e = lasts.data() + child * es;
        if (n != nullptr) {
          std::memcpy(n + kNodeHeader + j * es, e, es);
          put32(n + kNodeHeader + j * es, uint32_t(start[l - 1] + child));
        }
        if (j + 1 == count) up.insert(up.end(), e, e + es);
      }
      if (n != nullptr) {
        n[0] = uint8_t(count);
        put32(n + 1, i + 1 < levels[l] ? uint32_t(start[l] + i + 1) : 0);
        put32(n + 5, i > 0 ? uint32_t(start[l] + i - 1) : 0);
        put32(n + 9, l + 1 < levels.size() ? uint32_t(start[l + 1] + i / m) : 0);
      }
    }
    lasts.swap(up);
  }
  Bytes().swap(k.entryBytes);
  decltype(k.order)().swap(k.order);
}

// Runs task(0) .. task(count - 1) on the worker threads.
template <typename Task>
std::vector<std::thread> startTasks(size_t threads, size_t count, Task task,
                                    std::atomic<size_t>& next) {
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([&next, count, task] {
      for (size_t i; (i = next.fetch_add(1)) < count;) task(i);
    });
  return workers;
}

}  // namespace

// FLOOR_PHASES=1 in the environment: the time of each phase on standard error.
void phase(const char* name) {
  static const bool on = std::getenv("FLOOR_PHASES") != nullptr;
  static auto last = std::chrono::steady_clock::now();
  if (!on) return;
  const auto now = std::chrono::steady_clock::now();
  std::fprintf(stderr, "floor: %-24s %8.3f s\n", name, std::chrono::duration<double>(now - last).count());
  last = now;
}

int main(int argc, char** argv) {
  phase("start");
  if (argc != 2) {
    std::fputs("Usage: floor CONVERTED   (run in a fresh copy of the old installation)\n", stderr);
    return 2;
  }
  const fs::path converted = argv[1];

  // --- the plan: the old files here, the converted files there ------------
  std::map<std::string, std::string> old;  // upper-case name -> name here
  std::map<std::string, uint64_t> oldSize;
  for (const auto& e : fs::directory_iterator(".")) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    old[upper(name)] = name;
    oldSize[upper(name)] = e.file_size();
  }
  struct Output {
    std::string name;
    uint64_t size;
  };
  std::vector<Output> plain;  // data, memo and other files
  std::vector<KeyJob> keys;
  for (const auto& e : fs::directory_iterator(converted)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const uint64_t size = e.file_size();
    if (isKeyName(name)) {
      KeyJob k;
      k.name = name;
      k.size = size;
      const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || pread(fd, k.header, sizeof k.header, 0) != ssize_t(sizeof k.header))
        fail("read the header of " + e.path().string());
      close(fd);
      k.entries = u32(k.header + 4);
      k.entrySize = u16(k.header + 31);
      if (k.entrySize < 5 || k.entrySize > kNodeRoom) {
        std::fprintf(stderr, "floor: %s: entry size %zu\n", name.c_str(), k.entrySize);
        return 1;
      }
      keys.push_back(std::move(k));
    } else {
      const auto it = oldSize.find(upper(name));
      if (it != oldSize.end() && it->second == size) continue;  // kept as it is
      plain.push_back({name, size});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const KeyJob& a, const KeyJob& b) { return a.name < b.name; });

  // Old files replaced: every file of a name whose data or memo file is
  // written anew goes to a temporary name first.
  std::vector<std::string> replacedStems;
  for (const Output& o : plain)
    if (old.count(upper(o.name))) replacedStems.push_back(upper(stemOf(o.name)));
  std::sort(replacedStems.begin(), replacedStems.end());
  replacedStems.erase(std::unique(replacedStems.begin(), replacedStems.end()), replacedStems.end());
  auto replaced = [&](const std::string& name) {
    return std::binary_search(replacedStems.begin(), replacedStems.end(), upper(stemOf(name)));
  };
  std::map<std::string, std::string> readFrom;  // upper-case name -> where it is read
  std::vector<std::string> temporaries;
  for (const auto& [up, name] : old) {
    if (replaced(name)) {
      const std::string temp = stemOf(name) + "~." + extOf(name);
      if (std::rename(name.c_str(), temp.c_str()) != 0) fail("rename " + name);
      temporaries.push_back(temp);
      readFrom[up] = temp;
    } else {
      readFrom[up] = name;
    }
  }

  phase("plan and renames");
  // --- the reads ------------------------------------------------------------
  std::map<std::string, Bytes> contents;  // upper-case name -> bytes
  for (const auto& [up, path] : readFrom)
    if (extOf(up) == "DAT") contents[up] = readWhole(path);
  Bytes anyBytes;  // the source of bytes for files of no old file of their name
  for (const auto& [up, bytes] : contents)
    if (bytes.size() > anyBytes.size()) anyBytes = bytes;
  if (anyBytes.empty()) anyBytes.assign(kBlock, ' ');

  phase("data files read");
  // Old key files built again in place are removed before they are made.
  for (const KeyJob& k : keys) {
    const auto it = old.find(upper(k.name));
    if (it != old.end() && !replaced(k.name) && unlink(it->second.c_str()) != 0)
      fail("remove " + it->second);
  }

  // --- the sorts, on every hardware thread -----------------------------------
  // A key is sorted in shares, as many as its part of all the entries is of
  // the threads (one at least), so that every thread has about as much to
  // sort; a key's shares sorted, the thread that sorted its last share
  // merges them into the key file's image, and the main thread writes the
  // images in turn as they are made.
  const size_t threads = std::max(1u, std::thread::hardware_concurrency());
  uint64_t sorted = 0;
  for (const KeyJob& k : keys) sorted += k.entries;
  size_t keyNumber = 0;
  std::vector<std::pair<size_t, size_t>> shareTasks;  // (key, share)
  for (size_t i = 0; i < keys.size(); ++i) {
    KeyJob& k = keys[i];
    const auto it = contents.find(upper(stemOf(k.name)) + ".DAT");
    if (it != contents.end()) k.data = recordsOf(it->second);
    if (k.data.count == 0) k.data = {anyBytes.data(), anyBytes.size(), 1};
    const size_t keyLength = k.entrySize - 4;
    const size_t room = k.data.recordLength > 5 + keyLength ? k.data.recordLength - 5 - keyLength : 1;
    k.keyOffset = 5 + (keyNumber++ * 29) % room;
    k.entryBytes.resize(k.entries * k.entrySize);
    k.order.resize(k.entries);
    size_t shares = sorted ? size_t(double(k.entries) * threads / double(sorted) + 0.5) : 1;
    shares = std::clamp<size_t>(std::min(shares, k.entries / 4096), 1, threads);
    for (size_t s = 0; s < shares; ++s) {
      k.shares.push_back({k.entries * s / shares, k.entries * (s + 1) / shares});
      shareTasks.push_back({i, s});
    }
  }
  std::vector<std::atomic<size_t>> sharesLeft(keys.size());
  std::vector<std::atomic<bool>> packed(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) sharesLeft[i] = keys[i].shares.size();
  std::atomic<size_t> nextShare{0};
  std::vector<std::thread> workers = startTasks(
      threads, shareTasks.size(),
      [&](size_t t) {
        const size_t key = shareTasks[t].first;
        KeyJob& k = keys[key];
        const auto [b, e] = k.shares[shareTasks[t].second];
        const auto t0 = std::chrono::steady_clock::now();
        makeShare(k, b, e);
        const auto t1 = std::chrono::steady_clock::now();
        if (sharesLeft[key].fetch_sub(1) == 1) {
          packKey(k);
          if (std::getenv("FLOOR_PHASES"))
            std::fprintf(stderr, "floor:   %s share %zu of %zu: %zu entries sorted in %.3f s, packed in %.3f s\n",
                         k.name.c_str(), shareTasks[t].second + 1, k.shares.size(), e - b,
                         std::chrono::duration<double>(t1 - t0).count(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
          packed[key] = true;
          packed[key].notify_all();
        }
      },
      nextShare);

  // --- meanwhile the memo files are read, the data files written -------------
  for (const auto& [up, path] : readFrom)
    if (extOf(up) == "MEM") contents[up] = readWhole(path);
  phase("memo files read");
  uint64_t bytes = 0;
  size_t files = 0;
  std::vector<Written> written;
  for (const Output& o : plain) {
    const std::string up = upper(o.name);
    const Bytes* source = &anyBytes;
    if (auto it = contents.find(up); it != contents.end() && !it->second.empty())
      source = &it->second;
    else if (auto dat = contents.find(upper(stemOf(o.name)) + ".DAT");
             dat != contents.end() && !dat->second.empty())
      source = &dat->second;
    written.push_back(writeFile(o.name, o.size, nullptr, *source));
    bytes += o.size;
    ++files;
  }
  phase("data files written");

  // --- the key files, each as soon as it is packed ---------------------------
  for (size_t i = 0; i < keys.size(); ++i) {
    packed[i].wait(false);
    KeyJob& k = keys[i];
    phase(("  packed " + k.name).c_str());
    written.push_back(writeFile(k.name, k.size, &k.image, anyBytes));
    phase(("  written " + k.name).c_str());
    Bytes().swap(k.image);
    bytes += k.size;
    ++files;
  }
  for (std::thread& w : workers) w.join();
  phase("key files written");
  forceToDisk(written);
  phase("files forced to disk");
  // --- the new names to disk, then the old files away ------------------------
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) fail("fsync the folder");
  close(dir);
  for (const std::string& t : temporaries)
    if (unlink(t.c_str()) != 0) fail("remove " + t);

  phase("folder and removals");
  std::printf("floor: %zu files written (%llu bytes), %zu keys (%llu entries sorted), %zu fdatasyncs\n",
              files, static_cast<unsigned long long>(bytes), keys.size(),
              static_cast<unsigned long long>(sorted), files);
  return 0;
}
