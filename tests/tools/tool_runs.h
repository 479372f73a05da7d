// Running the built programs from the tool tests: a command line in a
// folder with no terminal, its output collected.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace hv::tools::testing {

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file of a folder: name -> bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path());
  return files;
}

// A program of the build, by name.
inline std::string bin(const char* name) { return std::string(HV_BINARY_DIR) + "/" + name; }

// Runs a command line in a directory with stdin from /dev/null and both
// output streams into dir/out.txt; returns its exit code.
inline int run(const std::filesystem::path& dir, const std::string& command) {
  std::string line = "cd '" + dir.string() + "' && " + command + " </dev/null >'" +
                     (dir / "out.txt").string() + "' 2>&1";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with standard output and standard error kept apart, in files
// beside dir (so that the folder itself holds only what the program wrote).
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};
inline Ran runApart(const std::filesystem::path& dir, const std::string& command) {
  const std::filesystem::path out = dir.string() + ".out", err = dir.string() + ".err";
  std::string line = "cd '" + dir.string() + "' && " + command + " </dev/null >'" + out.string() +
                     "' 2>'" + err.string() + "'";
  int status = std::system(line.c_str());
  Ran r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

// A text as a manual page's source writes it: every hyphen escaped.
inline std::string asRoff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// A copy of the folder `from` under `name` in the current directory.
inline std::filesystem::path copyOf(const std::filesystem::path& from, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::current_path() / name;
  std::filesystem::copy(from, dir, std::filesystem::copy_options::recursive);
  return dir;
}

// An installation of `release` made by hvdat mkdemo under `name` in the
// current directory: 3 databases of 200 cemetery records.
inline std::filesystem::path demoOf(const std::string& release, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::current_path() / name;
  const int rc = run(std::filesystem::current_path(), bin("hvdat") + " mkdemo " + dir.string() +
                                                          " --release " + release +
                                                          " --databases 3 --records 200");
  return rc == 0 ? dir : std::filesystem::path();
}

}  // namespace hv::tools::testing
