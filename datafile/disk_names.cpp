/*
 * Turns the disk name text of a declaration into an absolute upper-case path and finds the files
 * on disk that answer to such a path in any letter case. formDiskName is the strict way in: it
 * trims, adds the default extension, checks the 8.3 rule and then calls absoluteName, which checks
 * nothing itself. The lookups work on the result: resolveOnDisk walks down the path component by
 * component, while caseVariants and removeCaseVariants share variantsOf, which resolves the parent
 * directory first and then matches the last component. Directory names come through namesLike, and
 * kept names are confirmed against the disk before use.
 */
#include "datafile/disk_names.h"

#include <algorithm>
#include <cstdio>

#include "datafile/name_cache.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "runtime/base/error.h"
#include "runtime/national/letters.h"

namespace hv::datafile {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool nameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@':
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '_':
    case '`':
    case '{':
    case '}': return true;
    default: return false;
  }
}

std::string dropTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Measures the part after its trailing blanks are dropped, so "AB      " counts as 2 characters. A
// blank in front or in the middle stays and fails the character test. With min 0 an empty part
// passes, which is what lets a name end in a bare dot.
bool validPart(const std::string& part, size_t min, size_t max) {
  std::string p = dropTrailingBlanks(part);
  if (p.size() < min || p.size() > max) return false;
  return std::all_of(p.begin(), p.end(), nameCharacter);
}

// Splits at the first dot and refuses a second one: "SALES.DAT" is checked as 5 and 3 characters,
// "A.B.C" fails. "." and ".." pass only as directory steps, since the last component has to name a
// file.
bool validComponent(const std::string& comp, bool last) {
  if (comp == "." || comp == "..") return !last;
  size_t dot = comp.find('.');
  if (dot == std::string::npos) return validPart(comp, 1, 8);
  std::string ext = comp.substr(dot + 1);
  if (ext.find('.') != std::string::npos) return false;
  return validPart(comp.substr(0, dot), 1, 8) && validPart(ext, 0, 3);
}

std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (isSeparator(c)) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Only a single ASCII letter before the colon counts as a drive; any other colon stays in the name
// and later fails nameCharacter.
std::string withoutDrive(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return name.substr(2);
  return name;
}

// Looks for "/" only, so it expects a path already in the form absoluteName gives. "X.DAT" yields
// "." and "/X.DAT" yields "/", so the result is never empty.
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string trimmedName(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(' ');
  return runtime::toUpper(text.substr(b, e - b + 1));
}

std::string printableName(const std::string& name) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up compare and print as positive values:
  // byte 0xE9 comes out as \xE9, four characters that fit the buffer with their terminator.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Expects a name already trimmed, as formDiskName passes it. An empty first component is accepted
// only when others follow, which is a path from the root; an empty one further on, as in "A\\\\B"
// or after a closing separator, fails the minimum length of 1.
bool validDiskName(const std::string& name) {
  std::string rest = withoutDrive(name);
  if (rest.empty()) return false;
  std::vector<std::string> parts = splitComponents(rest);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == 0 && parts[i].empty() && parts.size() > 1) continue;  // from the root
    if (!validComponent(parts[i], i + 1 == parts.size())) return false;
  }
  return true;
}

bool reservedExtension(const std::string& extension) {
  std::string e = runtime::toUpper(extension);
  if (e == "DAT") return false;
  if (e == "MEM" || e == "M00" || e == "LOG" || e == "T00") return true;
  // The last digit must be 1 to 9, so "K05" and "I12" are reserved but "K00" and "K10" are not.
  return e.size() == 3 && (e[0] == 'K' || e[0] == 'I') && e[1] >= '0' && e[1] <= '9' &&
         e[2] >= '1' && e[2] <= '9';
}

std::string driveLetter(const std::string& text) {
  std::string t = trimmedName(text);
  if (t.size() >= 2 && t[1] == ':' && t[0] >= 'A' && t[0] <= 'Z') return t.substr(0, 1);
  return "";
}

std::string lastComponent(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? withoutDrive(path) : path.substr(sep + 1);
}

// A dot anywhere in the last component counts, even with nothing after it, so "SALES." keeps its
// empty extension and gets no default one.
bool hasExtension(const std::string& path) {
  return lastComponent(path).find('.') != std::string::npos;
}

std::string extensionOf(const std::string& path) {
  std::string last = lastComponent(path);
  size_t dot = last.find('.');
  return dot == std::string::npos ? "" : last.substr(dot + 1);
}

std::string replaceExtension(const std::string& path, const std::string& extension) {
  std::string last = lastComponent(path);
  size_t dot = last.find('.');
  if (dot == std::string::npos) return path + extension;
  // The last component is a suffix of the path, so its length gives the place of the dot in the
  // whole: for "/A/B.DAT" that is 8 - 5 + 1 = 4, which keeps "/A/B" and drops the old extension
  // with its dot.
  return path.substr(0, path.size() - last.size() + dot) + extension;
}

// Builds the path as a stack of components, starting with the current directory unless the text
// begins with a separator. With "/home/x" current, " ..\\data\\sales " becomes home and x, loses x
// to "..", then gains DATA and SALES.DAT, giving "/home/DATA/SALES.DAT". The directory's own
// components keep the letter case the system reports.
std::string absoluteName(const std::string& text, bool addDat) {
  std::string rest = withoutDrive(trimmedName(text));
  std::vector<std::string> parts = splitComponents(rest);
  bool fromRoot = !rest.empty() && isSeparator(rest[0]);
  std::vector<std::string> out;
  if (!fromRoot) {
    for (const std::string& p : splitComponents(platform::env().currentDirectory()))
      if (!p.empty()) out.push_back(p);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string comp = parts[i];
    // Blanks before the dot or at the end of a component are padding.
    size_t dot = comp.find('.');
    if (comp != "." && comp != ".." && dot != std::string::npos)
      comp =
          dropTrailingBlanks(comp.substr(0, dot)) + "." + dropTrailingBlanks(comp.substr(dot + 1));
    else
      comp = dropTrailingBlanks(comp);
    bool last = i + 1 == parts.size();
    if (last && addDat && comp.find('.') == std::string::npos) comp += ".DAT";
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // A ".." at the root has nothing to remove and is ignored, so the result cannot climb above
      // "/".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(comp);
  }
  std::string path;
  for (const std::string& p : out) path += "/" + p;
  return path.empty() ? "/" : path;
}

int formDiskName(const std::string& text, std::string* path) {
  std::string name = trimmedName(text);
  // A text that is empty, a bare drive or closed by a separator turns into a component ".DAT"
  // here, and validDiskName then refuses it because the part before the dot is empty.
  if (!hasExtension(name) || lastComponent(name).empty()) name += ".DAT";
  if (!validDiskName(name)) return runtime::kInvalidFilename;
  *path = absoluteName(name, true);
  // The extension is tested on the finished path, where padding blanks are gone. By then *path is
  // set, so a caller gets the path along with this failure, whereas an invalid name leaves *path
  // untouched.
  if (reservedExtension(extensionOf(*path))) return runtime::kInvalidFileExtension;
  return runtime::kOk;
}

namespace {

// The name of `dir` that answers to `name` in another letter case (the
// first in sorted order), or "" when there is none.  A kept name is used
// only while it is still on disk; one that is not is looked for in a new
// listing.
std::string otherCaseOf(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  bool listed = false;
  if (namesLike(dir, name, Look::kKept, &found, &listed) != 0 || found.empty()) return "";
  if (listed || platform::env().exists(joinPath(dir, found.front()))) return found.front();
  if (namesLike(dir, name, Look::kNew, &found, &listed) != 0 || found.empty()) return "";
  return found.front();
}

// caseVariants, from what the directory holds now when `current`.
std::vector<std::string> variantsOf(const std::string& path, bool current) {
  platform::Env& e = platform::env();
  std::vector<std::string> out;
  // The directory is first brought to its spelling on disk, because both the name lookup and the
  // full paths returned are built on it.
  const std::string dir = resolveOnDisk(parentOf(path));
  const std::string name = lastComponent(path);
  std::vector<std::string> found;
  bool listed = false;
  if (namesLike(dir, name, current ? Look::kCurrent : Look::kKept, &found, &listed) != 0)
    return out;
  if (!listed) {
    // The kept names are the answer only when every one is still on disk
    // and the exact name, when it is there, is among them.
    bool onDisk = true;
    for (const std::string& n : found)
      if (!e.exists(joinPath(dir, n))) onDisk = false;
    if (onDisk && std::find(found.begin(), found.end(), name) == found.end() &&
        e.exists(joinPath(dir, name)))
      onDisk = false;
    if (!onDisk && namesLike(dir, name, Look::kNew, &found, &listed) != 0) return out;
  }
  for (const std::string& n : found) {
    std::string full = joinPath(dir, n);
    // Directories are left out: a directory that shares the name is neither a log file nor
    // something removeCaseVariants may delete.
    if (!e.isDirectory(full)) out.push_back(full);
  }
  return out;
}

}  // namespace

// Tries the whole path first, then goes down one component at a time, taking the exact spelling
// where it exists and otherwise another case of it. At the first component with no match the rest
// is appended as given, since nothing can exist below a missing directory. A relative path starts
// with an empty `cur`, and its first lookup is made in ".".
std::string resolveOnDisk(const std::string& path) {
  platform::Env& e = platform::env();
  if (path.empty() || e.exists(path)) return path;
  std::vector<std::string> parts = splitComponents(path);
  std::string cur = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    std::string candidate = joinPath(cur, parts[i]);
    if (!e.exists(candidate)) {
      std::string found = otherCaseOf(cur.empty() ? "." : cur, parts[i]);
      if (found.empty()) {
        for (size_t j = i + 1; j < parts.size(); ++j) candidate += "/" + parts[j];
        return candidate;
      }
      candidate = joinPath(cur, found);
    }
    cur = candidate;
  }
  return cur;
}

std::vector<std::string> caseVariants(const std::string& path) { return variantsOf(path, false); }

int removeCaseVariants(const std::string& path) {
  // Before a file is made under a name, every file that answers to it goes:
  // what the directory holds now, not only what was kept of it.
  for (const std::string& p : variantsOf(path, true)) {
    // The exact name is deleted too when it exists. The first refusal ends the loop, with the
    // files before it already gone.
    int rc = platform::env().remove(p);
    if (rc != 0) return rc;
  }
  return 0;
}

runtime::Failure tryCheckTransactionLog(const std::string& dataPath) {
  std::string log = replaceExtension(dataPath, ".LOG");
  // Goes by the kept names, confirmed on disk, and reports the first match under its real spelling
  // rather than the upper-case one formed here.
  std::vector<std::string> found = caseVariants(log);
  if (found.empty()) return runtime::noFailure();
  return runtime::failure(found.front(), runtime::kLogoutAlreadyActive);
}

}  // namespace hv::datafile
