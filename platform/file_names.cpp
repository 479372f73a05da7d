#include "platform/file_names.h"

#include <limits.h>
#include <stdlib.h>

namespace hv::platform {

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

// The folder with every link on the way followed; "" when it is not there.
std::string realFolder(const std::string& dir) {
  char resolved[PATH_MAX];
  return ::realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool under(const std::string& inner, const std::string& outer) {
  if (outer == "/") return !inner.empty() && inner[0] == '/';
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          inner[outer.size()] == '/');
}

}  // namespace

bool liesWithin(const std::string& dir, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!under(folder, dir)) return false;
  const std::string realDir = realFolder(dir);
  // The nearest folder on the way that is there decides where the links
  // lead; the folders below it, not there yet, add names alone.
  for (std::string at = folder;;) {
    const std::string real = realFolder(at);
    if (!real.empty()) return !realDir.empty() && under(real, realDir);
    if (at == dir || at.size() <= dir.size()) return true;
    at = at.substr(0, at.find_last_of('/'));
  }
}

}  // namespace hv::platform
