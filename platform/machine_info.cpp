/*
 * Gathers facts about the host from /proc texts and kernel calls, keeping the reading apart from
 * the arithmetic. machineInfo collects raw inputs into a MemorySources, and memoryFigures turns
 * those into byte counts without touching the system. A source that cannot be read becomes empty
 * text or 0 and flows on as a zero figure, so no step reports an error. The terminal queries stand
 * apart from this, and nothing is remembered between calls.
 */
#include "platform/machine_info.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hv::platform {
namespace {

// Reads a small file of /proc whole.  These are descriptions of the
// machine, not files of the program, so they are read directly.
std::string readProcFile(const char* path) {
  std::string text;
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A failed query and an infinite limit both give 0, which memoryFigures takes as no cap to apply.
uint64_t limitOf(int resource) {
  struct rlimit lim;
  if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(lim.rlim_cur);
}

// Usage can exceed a limit that was lowered later; limit 100 with 120 used gives 0 instead of
// wrapping to a huge unsigned number.
uint64_t headroom(uint64_t limit, uint64_t used) { return used >= limit ? 0 : limit - used; }

}  // namespace

uint64_t procMemoryField(std::string_view text, std::string_view name) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The length test keeps the colon lookup in range, and the colon stops "Swap" from matching a
    // "SwapFree:" line.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != ':')
      continue;
    size_t i = name.size() + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    uint64_t value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
      value = value * 10 + static_cast<uint64_t>(line[i++] - '0');
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // "MemFree:   2048 kB" gives 2048 * 1024 = 2097152; a value with no unit is returned as it
    // stands.
    if (line.substr(i) == "kB") value *= 1024;
    return value;
  }
  return 0;
}

void memoryFigures(const MemorySources& s, MachineInfo* info) {
  const uint64_t memFree = procMemoryField(s.meminfo, "MemFree");
  // Without a MemAvailable line the lookup gives 0, so the maximum falls back to MemFree and the
  // resident total never drops below its largest block.
  const uint64_t memAvailable = std::max(memFree, procMemoryField(s.meminfo, "MemAvailable"));
  const uint64_t swapFree = procMemoryField(s.meminfo, "SwapFree");

  uint64_t obtainable = memAvailable;
  // Each limit can only lower the figure: 8 GB available, a 4 GB address space limit and 1 GB of
  // VmSize leave 3 GB.
  if (s.addressSpaceLimit != 0)
    obtainable =
        std::min(obtainable, headroom(s.addressSpaceLimit, procMemoryField(s.status, "VmSize")));
  if (s.dataLimit != 0)
    obtainable = std::min(obtainable, headroom(s.dataLimit, procMemoryField(s.status, "VmData")));

  info->process.largest = obtainable;
  info->process.total = obtainable + s.heapFree;
  info->resident.largest = memFree;
  info->resident.total = memAvailable;
  info->disk.largest = swapFree;
  info->disk.total = swapFree;
}

void parseSystemVersion(std::string_view release, unsigned* major, unsigned* minor) {
  unsigned parts[2] = {0, 0};
  size_t i = 0;
  for (int k = 0; k < 2; ++k) {
    // "6.8.0-45-generic" gives 6 and 8, while a text without a dot after the first number leaves
    // minor at 0.
    while (i < release.size() && release[i] >= '0' && release[i] <= '9')
      parts[k] = parts[k] * 10 + static_cast<unsigned>(release[i++] - '0');
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  *major = parts[0];
  *minor = parts[1];
}

MachineInfo machineInfo() {
  MachineInfo info;
#if defined(__x86_64__) || defined(__i386__)
  info.machineType = "PC-AT";
  info.processor = 386;
  const std::string cpuinfo = readProcFile("/proc/cpuinfo");
  // The "flags" line lists "fpu" when the numeric coprocessor is there.
  size_t flags = cpuinfo.find("\nflags");
  if (flags != std::string::npos) {
    size_t end = cpuinfo.find('\n', flags + 1);
    // The added space lets "fpu" match as the last word too. On a final line without a newline the
    // length is oversized, and substr stops at the end of the text.
    std::string line = cpuinfo.substr(flags, end - flags) + " ";
    info.coprocessor = line.find(" fpu ") != std::string::npos;
  }
#else
  info.machineType = "IBM comp(?)";
  info.processor = 386;
#endif
  struct utsname uts;
  if (uname(&uts) == 0) parseSystemVersion(uts.release, &info.systemMajor, &info.systemMinor);

  MemorySources sources;
  sources.meminfo = readProcFile("/proc/meminfo");
  sources.status = readProcFile("/proc/self/status");
  sources.addressSpaceLimit = limitOf(RLIMIT_AS);
  sources.dataLimit = limitOf(RLIMIT_DATA);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  sources.heapFree = static_cast<uint64_t>(mallinfo2().fordblks);
#endif
  memoryFigures(sources, &info);
  return info;
}

TerminalKind terminalKind() {
  if (isatty(STDIN_FILENO) != 1) return TerminalKind::kNone;
  if (isatty(STDOUT_FILENO) != 1) {
    // Opened only to learn whether a controlling terminal exists, then closed at once.
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return TerminalKind::kNone;
    close(tty);
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0)
    return TerminalKind::kCannotDraw;
  return TerminalKind::kScreens;
}

bool terminalAttached() { return terminalKind() == TerminalKind::kScreens; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace hv::platform
