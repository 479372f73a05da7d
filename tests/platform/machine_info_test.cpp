/*
 * Checks how memory figures and the system version are worked out. The parsing tests use fixed
 * text laid out like the kernel's meminfo and status files, so their results do not depend on the
 * machine. The last test asks the real machine and can therefore compare only with uname and check
 * how the figures relate to each other.
 */
#include "platform/machine_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

namespace hv::platform {
namespace {

// MemFree and SwapFree end in "Free" and SwapCached in "Cached", so a search for part of a name
// would find a wrong line.
const char kMeminfo[] =
    "MemTotal:       16318412 kB\n"
    "MemFree:         1200000 kB\n"
    "MemAvailable:    9000000 kB\n"
    "Buffers:          310000 kB\n"
    "SwapCached:           12 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        2000000 kB\n"
    "HugePages_Total:       7\n";

const char kStatus[] =
    "Name:\thvconv\n"
    "VmPeak:\t   30000 kB\n"
    "VmSize:\t   20000 kB\n"
    "VmData:\t    5000 kB\n";

TEST(MachineInfoTest, ReadsNamedFieldsInBytes) {
  struct Case {
    const char* text;
    const char* name;
    // A kB figure is multiplied by 1024; a name that is not found gives 0, as does empty text.
    uint64_t bytes;
  } cases[] = {
      {kMeminfo, "MemFree", 1200000ull * 1024},
      {kMeminfo, "MemAvailable", 9000000ull * 1024},
      {kMeminfo, "SwapFree", 2000000ull * 1024},
      {kMeminfo, "SwapCached", 12ull * 1024},  // not confused with SwapFree
      {kMeminfo, "HugePages_Total", 7},        // a count, no unit
      {kMeminfo, "Free", 0},                   // only whole names match
      {kMeminfo, "Cached", 0},
      {kStatus, "VmSize", 20000ull * 1024},  // tab after the colon
      {kStatus, "VmData", 5000ull * 1024},
      {"", "MemFree", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(procMemoryField(c.text, c.name), c.bytes) << c.name;
}

TEST(MachineInfoTest, MemoryFiguresFromTheSystemAndTheProcessLimits) {
  const uint64_t kB = 1024;
  struct Case {
    const char* what;
    uint64_t addressLimit, dataLimit;
    // Without limits this is MemAvailable. A limit leaves what is not yet used: 50000 - 20000
    // (VmSize) = 30000 kB, or 8000 - 5000 (VmData) = 3000 kB. With 20000 kB in use under a limit
    // of 10000 the result is 0 and does not wrap round.
    uint64_t processLargest;
  } cases[] = {
      {"no limits", 0, 0, 9000000 * kB},
      {"address space limit", 50000 * kB, 0, 30000 * kB},
      {"data limit", 0, 8000 * kB, 3000 * kB},
      {"the tighter limit counts", 50000 * kB, 8000 * kB, 3000 * kB},
      {"limit already used up", 10000 * kB, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySources s;
    s.meminfo = kMeminfo;
    s.status = kStatus;
    s.addressSpaceLimit = c.addressLimit;
    s.dataLimit = c.dataLimit;
    s.heapFree = 4096;
    MachineInfo info;
    memoryFigures(s, &info);
    EXPECT_EQ(info.process.largest, c.processLargest);
    // Free heap is added in bytes, even when the limit leaves nothing more.
    EXPECT_EQ(info.process.total, c.processLargest + 4096);
    EXPECT_EQ(info.resident.largest, 1200000 * kB);
    EXPECT_EQ(info.resident.total, 9000000 * kB);
    EXPECT_EQ(info.disk.largest, 2000000 * kB);
    EXPECT_EQ(info.disk.total, 2000000 * kB);
  }
  // Available memory is never shown below the unused memory.
  MemorySources s;
  s.meminfo = "MemFree: 500 kB\nMemAvailable: 100 kB\n";
  MachineInfo info;
  memoryFigures(s, &info);
  EXPECT_EQ(info.resident.largest, 500 * kB);
  EXPECT_EQ(info.resident.total, 500 * kB);
}

TEST(MachineInfoTest, SystemVersionIsTheKernelsMajorAndMinor) {
  struct Case {
    const char* release;
    unsigned major, minor;
  } cases[] = {
      {"6.8.0-45-generic", 6, 8}, {"5.10", 5, 10}, {"4.19.112+", 4, 19}, {"6", 6, 0}, {"", 0, 0},
      {"10.2-rc1", 10, 2}};
  for (const auto& c : cases) {
    // Starts at 99 so that a missing part must be stored as 0 by the parser.
    unsigned major = 99, minor = 99;
    parseSystemVersion(c.release, &major, &minor);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
  }
}

TEST(MachineInfoTest, DescribesThisMachine) {
  MachineInfo info = machineInfo();
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(info.machineType, "PC-AT");
#endif
  EXPECT_TRUE(info.processor == 86 || info.processor == 186 || info.processor == 286 ||
              info.processor == 386);
  struct utsname uts;
  ASSERT_EQ(uname(&uts), 0);
  unsigned major, minor;
  // The same parser serves both sides, so this checks where the version comes from, not how it is
  // read.
  parseSystemVersion(uts.release, &major, &minor);
  EXPECT_EQ(info.systemMajor, major);
  EXPECT_EQ(info.systemMinor, minor);
  EXPECT_GT(info.systemMajor, 0u);
  EXPECT_GT(info.resident.total, 0u);
  EXPECT_GE(info.resident.total, info.resident.largest);
  EXPECT_GE(info.process.total, info.process.largest);
  // Holds on a machine without swap as well, where both would be 0; hence no check that they are
  // above 0.
  EXPECT_EQ(info.disk.total, info.disk.largest);
}

}  // namespace
}  // namespace hv::platform
