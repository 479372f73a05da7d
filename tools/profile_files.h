// The databases a profile file (HVLPRO.DAT) names, read for the commands
// that work on a whole installation (hvdat verify DIR, hvdat export).
//
// The profile is read with the layout its own header describes, old release
// or new: each live record, in physical order, is one database, numbered
// from 1 by its place as the conversion numbers it.  Its D_NAME, L_NAME and
// R_NAME fields name the cemetery, location and remarks-name data files,
// formed as the conversion forms a disk name (blanks trimmed, ".DAT" added
// without an extension) relative to the installation's folder and found on
// disk in any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::tools {

// The three kinds of data file a database is made of.
enum class FileKind : uint8_t { kCemetery, kLocation, kRemarks };

struct ProfileDatabase {
  uint32_t number = 0;      // its place among the profile's live records, from 1
  uint32_t record = 0;      // its record number in the profile file
  std::string description;  // DESC without its trailing blanks, as stored
  std::string names[3];     // D_NAME, L_NAME, R_NAME trimmed, in upper case
  std::string paths[3];     // the data files on disk ("" for a blank name)
  const std::string& path(FileKind kind) const { return paths[static_cast<int>(kind)]; }
};

struct Profile {
  std::string path;  // HVLPRO.DAT on disk
  std::vector<ProfileDatabase> databases;
};

// Reads the profile file of the installation in `dir`.  False with what is
// wrong in `why` (naming the file): no profile file, one that cannot be read,
// or one without the fields D_NAME, L_NAME, R_NAME and DESC.
bool readProfile(const std::string& dir, Profile* out, std::string* why);

// What keeps hvconv from taking a name of a profile record (trimmed, upper
// case) as a file of the installation, "" when nothing does: a drive or a
// directory of the older system, one of the temporary names the conversion
// keeps old files under, a name with an extension kept for companion
// files, a name no file of the system can have, or one that leads out of
// the installation's folder `dir`; the text ends with the
// error hvconv refuses it with.
std::string profileNameFault(const std::string& dir, const std::string& name);

// The data file a name of a profile record stands for, in `dir`.
std::string profileFilePath(const std::string& dir, const std::string& name);

}  // namespace hv::tools
