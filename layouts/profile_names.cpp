/*
 * Judges a profile's file name by tests in a fixed order and returns the first fault, with the
 * names of temporary files taken from the file declarations and not listed here.
 */
#include "layouts/profile_names.h"

#include <cctype>

#include "datafile/disk_names.h"
#include "layouts/declarations.h"
#include "platform/file_names.h"

namespace hv::layouts {

bool isTemporaryBase(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const FileDeclarations f = makeFileDeclarations();
  for (const datafile::FileDeclaration* d : {&f.CLX, &f.CMP, &f.CT3, &f.RMT}) {
    const std::string temporary = d->diskName();
    if (base == temporary.substr(0, temporary.rfind('.'))) return true;
  }
  return false;
}

NameFault profileNameFault(const std::string& name, const std::string& dir,
                           const std::string& path) {
  if (name.empty()) return NameFault::kBlank;
  if (name.find_first_of(":\\") != std::string::npos) return NameFault::kOlderSystemPath;
  // The temporary names themselves, with ".DAT" or without.
  std::string base = name;
  // "LOC_TMP.DAT" becomes "LOC_TMP"; the size test comes first because size() - 4 would wrap round
  // on a shorter name.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".DAT") == 0)
    base.resize(base.size() - 4);
  // isTemporaryBase cuts at the first dot, so without the dot test "CEMTEMP.OLD" would be refused
  // as temporary; here it goes on to the tests below.
  if (base.find_first_of("./") == std::string::npos && isTemporaryBase(base))
    return NameFault::kTemporary;
  if (!datafile::validDiskName(name)) return NameFault::kNoFileName;
  if (datafile::reservedExtension(datafile::extensionOf(name)))
    return NameFault::kCompanionExtension;
  // The run lock, the backup, the journal and the directory syncs cover the
  // installation's directory alone.
  if (!platform::liesWithin(dir, path)) return NameFault::kOutside;
  return NameFault::kNone;
}

}  // namespace hv::layouts
