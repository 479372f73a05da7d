// The system information block that follows each fatal report in the dump
// file.  Lines, each ending in CR LF:
//
//   "COMPUTER  :%s 80%u %s"     machine type, processor number (86, 186, 286,
//                               386), "8087" with a numeric coprocessor or a
//                               single blank
//   "OPER. SYS.:%u.%u"          operating system version
//   "CONV MEM  :%7lu %7lu"      largest free block and total free bytes of
//   "RAM VM    :%7lu %7lu"      the process, of resident memory and of disk
//   "DISK VM   :%7lu %7lu"      memory (platform/machine_info.h says what each
//                               means on this system)
//   "ALL       :%7lu %7lu"      the largest of the three blocks, the sum of
//                               the three totals
//   "OPEN FILES:"               only when a file is open, followed by one
//                               line per open file:
//   "%3d: %02X %4.4s %c%c%c %-.78s"  running number from 1, handle in hex,
//                               kind, three state letters, name; the colon
//                               after the running number becomes "|" and
//                               trailing blanks are removed
//   "-------------------"       ends the block
#pragma once

#include <string>
#include <vector>

#include "platform/machine_info.h"
#include "runtime/base/error.h"

namespace hv::runtime {

std::string formatOpenFileLine(int number, const OpenFileInfo& file);

std::string formatSystemInfo(const platform::MachineInfo& machine,
                             const std::vector<OpenFileInfo>& openFiles);

// The open files as the data file engine lists them (none without a hook).
std::vector<OpenFileInfo> openFilesForDump();

// The block for this machine and the files open now.
std::string systemInfoBlock();

}  // namespace hv::runtime
