#include "app/backup_copy.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "app/declarations.h"
#include "app/journal.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "platform/env.h"
#include "platform/file_copy.h"
#include "platform/system_error.h"
#include "runtime/base/error.h"
#include "runtime/national/options_file.h"

namespace hv::app {
namespace {

using datafile::FileDeclaration;
using platform::env;

// Profile slots are read in pieces of about this many bytes.
constexpr size_t kPieceBytes = 64 * 1024;

std::string errorWords(int rc) {
  if (rc == platform::kAccessDenied && platform::lastExtendedError() == platform::kSharingViolation)
    return "another program has it open";
  if (rc == platform::kNotRegularFile)
    return "it is not a regular file (a FIFO, a device, a socket or a folder stands under its "
           "name)";
  return "error " + std::to_string(rc) + " " + runtime::errorText(rc);
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The files that answer on disk to a data file's name and to the names of
// the key and memo files that `decl` gives it, in any letter case.
void addFilesOf(const std::string& nameText, const FileDeclaration& decl,
                std::vector<std::string>* out) {
  const std::string name = datafile::trimmedName(nameText);
  if (name.empty()) return;
  const std::string data = datafile::absoluteName(name, true);
  std::vector<std::string> names{data};
  for (size_t i = 0; i < decl.keys.size(); ++i)
    names.push_back(
        datafile::keyFilePath(data, static_cast<unsigned>(i + 1), decl.keys[i].isIndex()));
  if (decl.hasMemo()) names.push_back(datafile::replaceExtension(data, ".MEM"));
  for (const std::string& n : names)
    for (const std::string& found : datafile::caseVariants(n)) out->push_back(found);
}

// The disk names of a database: D_NAME, L_NAME, R_NAME.
struct DiskNames {
  std::string data, location, remarks;
};

// The disk names of every profile slot not marked deleted, from the first
// slot to the last whole one in the file, whatever the header's counters
// say: a damaged counter hides nothing from the backup.  The names are read
// at the places the program's declaration of the profile gives them.  A
// profile that cannot be read gives none (the run then stops on it before
// anything moves).
std::vector<DiskNames> profileNames() {
  std::vector<DiskNames> out;
  const FileDeclaration& pro = files().PRO;
  const std::vector<std::string> found =
      datafile::caseVariants(datafile::absoluteName(pro.diskName(), true));
  if (found.empty()) return out;
  platform::FileHandle h = platform::kNoHandle;
  if (env().open(found.front(), platform::Access::ReadOnly, platform::Sharing::Shared, &h) != 0)
    return out;
  uint8_t head[datafile::kFileHeaderSize];
  size_t got = 0;
  datafile::FileHeader header;
  uint64_t size = 0;
  if (env().read(h, 0, head, sizeof head, &got) != 0 ||
      !datafile::decodeFileHeader(head, got, &header) || env().size(h, &size) != 0) {
    (void)env().close(h);
    return out;
  }
  const datafile::FieldDeclaration* fields[3] = {};
  const char* fieldNames[3] = {"D_NAME", "L_NAME", "R_NAME"};
  size_t needed = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t at = fieldIndex(pro, fieldNames[i]);
    if (at == kNoField) {
      (void)env().close(h);
      return out;
    }
    fields[i] = &pro.fields[at];
    needed = std::max<size_t>(needed, size_t{fields[i]->offset} + fields[i]->length);
  }
  const uint64_t length = header.recordLength;
  if (length < datafile::kRecordPrefixSize + needed || size <= header.dataOffset) {
    (void)env().close(h);
    return out;
  }
  const uint64_t slots = (size - header.dataOffset) / length;
  const uint64_t perPiece = std::max<uint64_t>(1, kPieceBytes / length);
  std::vector<uint8_t> piece;
  for (uint64_t first = 0; first < slots; first += perPiece) {
    const uint64_t count = std::min(perPiece, slots - first);
    piece.resize(static_cast<size_t>(count * length));
    if (env().read(h, header.dataOffset + first * length, piece.data(), piece.size(), &got) != 0)
      break;
    for (uint64_t i = 0; i < count && (i + 1) * length <= got; ++i) {
      const uint8_t* slot = piece.data() + i * length;
      if (datafile::decodeRecordPrefix(slot).deleted()) continue;
      const uint8_t* data = slot + datafile::kRecordPrefixSize;
      auto text = [&](int f) {
        return std::string(reinterpret_cast<const char*>(data + fields[f]->offset),
                           fields[f]->length);
      };
      out.push_back({text(0), text(1), text(2)});
    }
    if (got < piece.size()) break;
  }
  (void)env().close(h);
  return out;
}

// The files of one database: each name with every declaration it is read,
// renamed, created or rebuilt with.
void addDatabase(const DiskNames& names, std::vector<std::string>* out) {
  FileDeclarations& f = files();
  for (const FileDeclaration* decl : {&f.CMT, &f.CM3, &f.CMO}) addFilesOf(names.data, *decl, out);
  for (const FileDeclaration* decl : {&f.CLC, &f.CL3}) addFilesOf(names.location, *decl, out);
  // The location records an earlier or interrupted run refused, kept
  // beside the location file: once LOC_TMP is gone, their only copy.
  const std::string location = datafile::trimmedName(names.location);
  if (!location.empty())
    for (const std::string& found : datafile::caseVariants(datafile::replaceExtension(
             datafile::absoluteName(location, true), kRefusedLocationsExtension)))
      out->push_back(found);
  for (const FileDeclaration* decl : {&f.RMX, &f.RMO}) addFilesOf(names.remarks, *decl, out);
}

// The name of a copy in the backup: the file's path in the installation.
bool nameInInstallation(const std::string& path, const std::string& installation,
                        std::string* name) {
  const std::string inside = installation == "/" ? "/" : installation + "/";
  if (path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0) return false;
  *name = path.substr(inside.size());
  return true;
}

// The files of the installation (the current directory) that the backup
// copies: absolute paths as they are on disk, in the order they are copied.
// False with *message set when a file lies outside the installation or the
// journal cannot be read.
bool backupFiles(std::vector<std::string>* result, std::string* message) {
  FileDeclarations& f = files();
  std::vector<std::string> found;
  addFilesOf(f.PRO.diskName(), f.PRO, &found);
  for (const DiskNames& names : profileNames()) addDatabase(names, &found);

  // An interrupted run's database is finished first, whether the profile
  // still names it or not.
  const std::vector<std::string> journals = datafile::caseVariants(journalPath());
  for (const std::string& path : journals) found.push_back(path);
  if (env().exists(journalPath())) {
    // The journal is read as the run reads it, which stops the program on
    // a refused read: that is found out here first.
    platform::FileHandle h = platform::kNoHandle;
    int rc =
        env().open(journalPath(), platform::Access::ReadOnly, platform::Sharing::Exclusive, &h);
    if (rc == 0) {
      uint8_t byte = 0;
      size_t got = 0;
      rc = env().read(h, 0, &byte, 1, &got);
      (void)env().close(h);
    }
    if (rc != 0) {
      *message = std::string(kJournalFileName) + " cannot be read: " + errorWords(rc);
      return false;
    }
    JournalEntry entry;
    if (readJournal(&entry)) addDatabase({entry.D_NAME, entry.L_NAME, entry.R_NAME}, &found);
  }

  for (const FileDeclaration* decl : {&f.CLX, &f.CMP, &f.CT3, &f.RMT})
    addFilesOf(decl->diskName(), *decl, &found);
  for (const std::string& path :
       datafile::caseVariants(env().currentDirectory() + "/" + runtime::kOptionsFileName))
    found.push_back(path);

  // Each file once, in the order found.
  std::set<std::string> seen;
  result->clear();
  const std::string installation = env().currentDirectory();
  for (const std::string& path : found) {
    if (!seen.insert(path).second) continue;
    std::string name;
    if (!nameInInstallation(path, installation, &name)) {
      *message = path + " lies outside the installation " + installation +
                 "; copy it by hand and run hvconv without --backup";
      return false;
    }
    result->push_back(path);
  }
  return true;
}

}  // namespace

bool makeBackup(const std::string& folder, BackupMade* made, std::string* message) {
  const std::string installation = env().currentDirectory();
  std::string target = folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target.empty() || target[0] != '/') target = installation + "/" + target;
  const std::string said = "--backup=" + folder + ": ";

  // The folder: new, or empty.
  bool folderMade = false;
  if (env().exists(target)) {
    if (!env().isDirectory(target)) {
      *message = said + folder + " is a file, not a folder; nothing was changed";
      return false;
    }
    std::vector<std::string> entries;
    const int rc = env().listDirectory(target, &entries);
    if (rc != 0) {
      *message = said + folder + " cannot be listed: " + errorWords(rc) + "; nothing was changed";
      return false;
    }
    if (!entries.empty()) {
      *message =
          said + folder + " is not empty; name a new folder or an empty one; nothing was changed";
      return false;
    }
  } else if (!env().isDirectory(parentOf(target))) {
    *message = said + "the folder " + parentOf(target) + ", in which " + folder +
               " would be made, does not exist; nothing was changed";
    return false;
  }

  std::vector<std::string> sources;
  std::string why;
  if (!backupFiles(&sources, &why)) {
    *message = said + why + "; nothing was changed";
    return false;
  }

  if (!env().exists(target)) {
    const int rc = platform::makeDirectory(target);
    if (rc != 0) {
      *message = said + folder + " cannot be made: " + errorWords(rc) + "; nothing was changed";
      return false;
    }
    folderMade = true;
  }

  // The copies, each compared with its original.  A failure leaves what
  // was copied: the installation is as it was, and the operator sees what
  // the backup reached.
  const std::string partial = "; the partial backup is left in " + folder +
                              "; nothing of the installation was changed and the conversion "
                              "did not start";
  std::vector<std::string> folders{target};
  *made = {};
  for (const std::string& source : sources) {
    std::string name;
    nameInInstallation(source, installation, &name);
    // A file of a subfolder goes into the same subfolder of the backup.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string sub = target + "/" + name.substr(0, slash);
      if (std::find(folders.begin(), folders.end(), sub) != folders.end()) continue;
      const int rc = platform::makeDirectory(sub);
      if (rc != 0 && !env().isDirectory(sub)) {
        *message = said + "the folder " + sub + " cannot be made: " + errorWords(rc) + partial;
        return false;
      }
      folders.push_back(sub);
    }
    const platform::CopyOutcome copied = platform::copyFileChecked(source, target + "/" + name);
    if (!copied.ok()) {
      *message = said + name +
                 " could not be copied: " + platform::copyFailureText(copied, errorWords) + partial;
      return false;
    }
    ++made->files;
    made->bytes += copied.bytes;
  }

  // Every copy is committed; their names go to disk with the folders.
  if (folderMade) folders.push_back(parentOf(target));
  for (const std::string& dir : folders) {
    const int rc = env().syncDirectory(dir);
    if (rc != 0) {
      *message =
          said + "the folder " + dir + " cannot be synced to disk: " + errorWords(rc) + partial;
      return false;
    }
  }
  return true;
}

bool backUpInstallation(const std::string& folder) {
  BackupMade made;
  std::string message;
  const bool ok = makeBackup(folder, &made, &message);
  std::fflush(stdout);
  if (ok)
    std::fprintf(stderr,
                 "hvconv: backup of %u files (%llu bytes) in %s, each compared with its original\n",
                 made.files, static_cast<unsigned long long>(made.bytes), folder.c_str());
  else
    std::fprintf(stderr, "hvconv: %s\n", message.c_str());
  std::fflush(stderr);
  return ok;
}

}  // namespace hv::app
