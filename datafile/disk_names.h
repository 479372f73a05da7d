// Disk names: how a declaration's disk name text becomes the full path of
// its data file, the companions' names, and how names meet the directory.
//
// The disk name text is trimmed of blanks and upper-cased; a last component
// without extension gets ".DAT".  It must be a valid name: an optional
// drive letter and colon, components separated by "\" or "/", each of 1 to
// 8 characters from the letters, the digits, @ and ! # $ % & ' ( ) - _ ` { },
// optionally a dot and at most 3 such characters (trailing blanks allowed);
// the last component may not be "." or "..".  Else 45 "INVALID FILENAME".
// The name is made absolute from the current directory (a drive letter means
// the current file system).  Its extension may not be one of the engine's
// own: ".MEM", ".M00", ".LOG", ".T00", or K or I, a digit and a digit 1 to 9
// (".K05"); ".DAT" is always allowed.  Else 66 "INVALID FILE EXTENSION".
//
// Names on disk are matched without regard to letter case: "hvlpro.dat" on
// disk is the file HVLPRO.DAT.  A file the engine creates gets the
// upper-case name it formed, and any other file whose name differs from it
// only in case is removed first, so that two files never answer to one name.
// While a run keeps its directories' names (name_cache.h), the lookups
// answer from what was kept, looked at again on disk before it is used.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/failure.h"

namespace hv::datafile {

// The disk name text trimmed of blanks and upper-cased.
std::string trimmedName(const std::string& text);

// Forms the data file's full path from a disk name text: 0, 45 or 66.  The
// path is as formed (upper case, absolute), not yet resolved on disk.
int formDiskName(const std::string& text, std::string* path);

// The name made absolute without the validity checks: trimmed, upper case,
// "\" as "/", drive letter dropped, "." and ".." applied.  `addDat` adds
// ".DAT" when the last component has no extension.
std::string absoluteName(const std::string& text, bool addDat);

// A name as it can be shown in a message: bytes outside printable ASCII
// as \xNN.
std::string printableName(const std::string& name);

// The 8.3 validity rule on a trimmed, upper-cased name.
bool validDiskName(const std::string& name);
// True for an extension (without the dot) that the engine keeps for itself.
bool reservedExtension(const std::string& extension);

// The drive letter a name text starts with ("C" for "C:X.DAT"), or empty.
std::string driveLetter(const std::string& text);
// The last component of a path and whether it has an extension.
std::string lastComponent(const std::string& path);
bool hasExtension(const std::string& path);
// The extension of the last component, without the dot ("" when none).
std::string extensionOf(const std::string& path);
// The path with its extension replaced (added when there is none); the new
// extension is given with its dot, e.g. ".MEM".
std::string replaceExtension(const std::string& path, const std::string& extension);

// The path of the file that answers to `path` on disk: each component as it
// exists there in any letter case (an exact match preferred); components
// that do not exist stay as given.
std::string resolveOnDisk(const std::string& path);
// Every existing file of the directory whose name equals the last component
// of `path` but for letter case (the exact name included when it exists).
std::vector<std::string> caseVariants(const std::string& path);
// Deletes every case variant of `path`.  Returns 0 or the system error of
// the first delete that fails.
int removeCaseVariants(const std::string& path);

// The transaction log check: a file named like the data file with the
// extension ".LOG" (in any letter case) is the failure 59 "LOGOUT ALREADY
// ACTIVE", the log's path as its operation.
runtime::Failure tryCheckTransactionLog(const std::string& dataPath);

}  // namespace hv::datafile
