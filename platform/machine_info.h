// What the program can tell about the machine it runs on, for the system
// information block of the dump file, and whether an operator's terminal is
// attached.
//
// The older runtime read the BIOS model byte and tested the processor.  On
// Linux the same lines describe this machine faithfully: a PC (x86) reports
// the model byte of an AT class machine ("PC-AT"), every x86 processor runs
// the 386 instruction set and has the numeric coprocessor built in when the
// processor lists "fpu".  Other machines are "IBM comp(?)".  The operating
// system version is the kernel's major and minor release number.
//
// Memory figures are bytes, a largest free block and a total free:
//   process   the memory this process can still obtain in one piece (the
//             system's available memory, cut to what the process's address
//             space and data limits leave); total adds the free bytes already
//             inside the process's heap.
//   resident  the system's physical memory: largest the unused memory
//             (MemFree), total the memory available for new use
//             (MemAvailable).
//   disk      the system's free swap space (SwapFree), both figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::platform {

struct MemoryFigures {
  uint64_t largest = 0;
  uint64_t total = 0;
};

struct MachineInfo {
  std::string machineType;  // "PC-AT", "PC-JR", "PC-XT", "PC", "IBM comp(?)"
  unsigned processor = 86;  // 86, 186, 286 or 386
  bool coprocessor = false;
  unsigned systemMajor = 0;
  unsigned systemMinor = 0;
  MemoryFigures process;
  MemoryFigures resident;
  MemoryFigures disk;
};

MachineInfo machineInfo();

// The value of a "Name:   value kB" line of /proc/meminfo or
// /proc/self/status, in bytes; 0 when the line is missing.
uint64_t procMemoryField(std::string_view text, std::string_view name);
// The figures from the texts of /proc/meminfo and /proc/self/status, the
// process's limits (0 meaning unlimited) and the free bytes of its heap.
struct MemorySources {
  std::string meminfo;
  std::string status;
  uint64_t addressSpaceLimit = 0;
  uint64_t dataLimit = 0;
  uint64_t heapFree = 0;
};
void memoryFigures(const MemorySources& sources, MachineInfo* info);

// The kernel release text ("6.8.0-45-generic") as major and minor number.
void parseSystemVersion(std::string_view release, unsigned* major, unsigned* minor);

// The terminal an operator answers from: standard input a terminal, and
// standard output the same or another one, or else (the summary sent to a
// file or a pipe) the process's controlling terminal to draw on.  One whose
// type is "dumb" or not set cannot show the screens.
enum class TerminalKind : uint8_t { kNone, kCannotDraw, kScreens };
TerminalKind terminalKind();

// True when there is an operator who can see the screens and answer them
// (terminalKind() is kScreens).
bool terminalAttached();

// True when standard error is a terminal (and not a file or a pipe).
bool standardErrorIsTerminal();

}  // namespace hv::platform
