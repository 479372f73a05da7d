/*
 * Builds the system information text by appending formatted lines to one string. The entry without
 * parameters takes the machine data from the platform layer and the open files from an installed
 * hook, then hands both to a formatter that works from its arguments alone. The hook is kept in
 * the base state, so it has to be installed before a dump if files are to be listed.
 */
#include "runtime/base/system_info.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "runtime/base/base_state.h"

namespace hv::runtime {
namespace {

std::function<std::vector<OpenFileInfo>()>& openFilesHook() { return baseState().openFilesHook; }

void memoryLine(std::string* out, const char* label, uint64_t largest, uint64_t total) {
  char line[96];
  std::snprintf(line, sizeof line, "%s:%7lu %7lu\r\n", label, static_cast<unsigned long>(largest),
                static_cast<unsigned long>(total));
  *out += line;
}

}  // namespace

void setOpenFilesHook(std::function<std::vector<OpenFileInfo>()> hook) {
  openFilesHook() = std::move(hook);
}

// The hook is tested first because calling an empty std::function throws.
std::vector<OpenFileInfo> openFilesForDump() {
  return openFilesHook() ? openFilesHook()() : std::vector<OpenFileInfo>{};
}

std::string formatOpenFileLine(int number, const OpenFileInfo& file) {
  // A handle is shown as the older system's 16-bit word.
  unsigned handle = file.handle < 0 ? static_cast<unsigned>(file.handle) & 0xFFFFu
                                    : static_cast<unsigned>(file.handle);
  char buf[160];
  int n = std::snprintf(buf, sizeof buf, "%3d: %02X %4.4s %c%c%c %-.78s", number, handle,
                        file.kind.c_str(), file.state[0], file.state[1], file.state[2],
                        file.name.c_str());
  // snprintf returns the length the full text would have had, or a negative value on failure; the
  // clamp limits it to the 159 characters buf can hold before its terminator.
  std::string line(buf, static_cast<size_t>(std::clamp(n, 0, 159)));
  char digits[16];
  // The colon follows the number directly, so the printed width is its index: 7 gives width 3,
  // 1000 gives width 4.
  size_t colon = static_cast<size_t>(std::snprintf(digits, sizeof digits, "%3d", number));
  if (colon < line.size()) line[colon] = '|';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string formatSystemInfo(const platform::MachineInfo& m,
                             const std::vector<OpenFileInfo>& openFiles) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "COMPUTER  :%s 80%u %s\r\n", m.machineType.c_str(), m.processor,
                m.coprocessor ? "8087" : " ");
  out += line;
  std::snprintf(line, sizeof line, "OPER. SYS.:%u.%u\r\n", m.systemMajor, m.systemMinor);
  out += line;
  memoryLine(&out, "CONV MEM  ", m.process.largest, m.process.total);
  memoryLine(&out, "RAM VM    ", m.resident.largest, m.resident.total);
  memoryLine(&out, "DISK VM   ", m.disk.largest, m.disk.total);
  memoryLine(&out, "ALL       ", std::max({m.process.largest, m.resident.largest, m.disk.largest}),
             m.process.total + m.resident.total + m.disk.total);
  if (!openFiles.empty()) {
    out += "OPEN FILES:\r\n";
    int number = 0;
    for (const OpenFileInfo& f : openFiles) out += formatOpenFileLine(++number, f) + "\r\n";
  }
  out += "-------------------\r\n";
  return out;
}

std::string systemInfoBlock() {
  return formatSystemInfo(platform::machineInfo(), openFilesForDump());
}

}  // namespace hv::runtime
