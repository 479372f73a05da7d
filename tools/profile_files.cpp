/*
 * Turns the profile of an installation folder into a list of databases, and puts into words why a
 * name from it is refused. readProfile looks up four text fields by name in the layout the file
 * itself describes, checks them once, and then copies them out of the live records. The disk paths
 * come from profileFilePath, which profileNameFault also goes through, so reading and judging a
 * name rest on the same path. What goes into the Profile is copied into strings of its own and
 * stays good after the reader is closed.
 */
#include "tools/profile_files.h"

#include "layouts/profile_names.h"

#include "datafile/disk_names.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"

namespace hv::tools {
namespace {

// The field of the layout with this name, or -1.
int fieldNamed(const datafile::FileDeclaration& layout, const std::string& name) {
  for (size_t i = 0; i < layout.fields.size(); ++i)
    if (layout.fields[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string profileFilePath(const std::string& dir, const std::string& name) {
  const std::string trimmed = datafile::trimmedName(name);
  // A blank name must stop here: joined to the folder it would stand for the folder itself.
  if (trimmed.empty()) return "";
  const bool absolute = trimmed[0] == '/' || trimmed[0] == '\\';
  return dataFileOnDisk(absolute ? trimmed : dir + "/" + trimmed);
}

bool readProfile(const std::string& dir, Profile* out, std::string* why) {
  out->path = dataFileOnDisk(dir + "/HVLPRO.DAT");
  out->databases.clear();
  if (!platform::env().isDirectory(dir)) {
    *why = dir + ": there is no such folder";
    return false;
  }
  DataFileReader profile;
  std::string problem;
  if (!profile.open(out->path, &problem)) {
    *why = out->path + ": " + problem;
    return false;
  }
  const datafile::FileDeclaration& layout = profile.layout();
  // The first three follow the order of FileKind, whose value indexes names and paths; the fourth
  // is the description.
  const char* names[] = {"D_NAME", "L_NAME", "R_NAME", "DESC"};
  int fields[4];
  for (int i = 0; i < 4; ++i) {
    fields[i] = fieldNamed(layout, names[i]);
    // The test for -1 comes first because the others index the fields with it. The bounds test
    // lets the callback below read without checking: with 100 data bytes, a field of length 20
    // fits at offset 80 but not at 81.
    const bool usable = fields[i] >= 0 && shapeOf(layout.fields[fields[i]]) == FieldShape::kText &&
                        size_t{layout.fields[fields[i]].offset} + layout.fields[fields[i]].length <=
                            profile.dataLength();
    if (!usable) {
      *why = out->path + ": it has no text field " + names[i] +
             " within its records, so it is not a profile file";
      return false;
    }
  }
  uint32_t number = 0;
  const bool read = profile.forEachSlot(
      1, profile.readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        // Deleted slots leave before the counter moves: with slot 3 deleted, slot 4 gets number 3
        // and record 4.
        if (prefix.deleted()) return;
        ProfileDatabase db;
        db.number = ++number;
        db.record = n;
        auto text = [&](int i) {
          const auto& f = layout.fields[fields[i]];
          return std::string(reinterpret_cast<const char*>(data) + f.offset,
                             textLength(data + f.offset, f.length));
        };
        for (int i = 0; i < 3; ++i) {
          db.names[i] = datafile::trimmedName(text(i));
          db.paths[i] = profileFilePath(dir, db.names[i]);
        }
        db.description = text(3);
        out->databases.push_back(std::move(db));
      },
      &problem);
  if (!read) {
    *why = out->path + ": " + problem;
    // Databases read before the failure stay in the list, so callers must go by the return value.
    return false;
  }
  return true;
}

std::string profileNameFault(const std::string& dir, const std::string& name) {
  static const std::string kRefused = " (hvconv refuses it: INVALID FILENAME)";
  const std::string shown = datafile::printableName(name);
  switch (layouts::profileNameFault(name, dir, profileFilePath(dir, name))) {
    // A blank name counts as no fault, so a caller that needs a file must test for blank itself.
    case layouts::NameFault::kNone:
    case layouts::NameFault::kBlank: return "";
    case layouts::NameFault::kOlderSystemPath:
      return "\"" + shown + "\" has a drive or directory of the older system" + kRefused;
    case layouts::NameFault::kTemporary:
      return shown + " is a name hvconv keeps old files under while it converts them" + kRefused;
    case layouts::NameFault::kCompanionExtension:
      return shown +
             " has an extension the system keeps for the companions of its data files (hvconv "
             "refuses it: INVALID FILE EXTENSION)";
    case layouts::NameFault::kNoFileName:
      return "\"" + shown + "\" is a name no file of the system can have" + kRefused;
    case layouts::NameFault::kOutside:
      return shown + " names a file outside the installation's directory" + kRefused;
  }
  return "";
}

}  // namespace hv::tools
