// The names a profile record gives a database's files, judged as the
// conversion takes them: the one place that says which names it refuses,
// for the run and --check (which word the refusal) and for hvdat verify
// (which names the same finding).
#pragma once

#include <cstdint>
#include <string>

namespace hv::layouts {

enum class NameFault : uint8_t {
  kNone,
  kBlank,
  kOlderSystemPath,     // a drive or a directory of the older system ("C:\HV\CEM1")
  kTemporary,           // a name the conversion keeps old files under
  kCompanionExtension,  // the extension of a key, memo or log file
  kNoFileName,          // a name no file of the system can have
  kOutside,             // it leads out of the installation's directory
};

// `name` trimmed and in upper case, `dir` the installation's directory and
// `path` the data file the name stands for there, resolved on disk.
NameFault profileNameFault(const std::string& name, const std::string& dir,
                           const std::string& path);

// True for a file name (a last component, with its extension or without)
// whose base is one the conversion keeps old files under while it converts
// them: LOC_TMP, CEMTEMP, CEMTEMP3, REMTEMP, in any letter case.
bool isTemporaryBase(const std::string& name);

}  // namespace hv::layouts
