// hvdat: the operators' data file tool.
//
//   hvdat mkdemo DIR --release 2.X|3.X [--databases N] [--records N]
//                    [--seed S] [--force]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/engine_hooks.h"
#include "platform/fault_env.h"
#include "runtime/error.h"
#include "tools/demo_content.h"
#include "tools/demo_writer.h"
#include "tools/file_listing.h"

namespace {
namespace tools = hv::tools;
namespace datafile = hv::datafile;
namespace runtime = hv::runtime;

const char kUsage[] =
    "Usage: hvdat COMMAND [ARGUMENTS]\n"
    "\n"
    "The operators' data file tool of the HALDERVALE cemetery records system.\n"
    "\n"
    "Commands:\n"
    "  mkdemo DIR --release 2.X|3.X [--databases N] [--records N] [--seed S] [--force]\n"
    "         write an old-release demo installation into DIR\n"
    "  list FILE [--limit N]\n"
    "         show a data file's header and its live records, field by field\n"
    "\n"
    "Run 'hvdat COMMAND --help' for the details of a command.\n";

const char kMkdemoUsage[] =
    "Usage: hvdat mkdemo DIR --release 2.X|3.X [--databases N] [--records N]\n"
    "                        [--seed S] [--force]\n"
    "\n"
    "Writes an installation of release 2.X or 3.X into DIR (created when\n"
    "missing), as an operator would hand it over before the upgrade:\n"
    "HVLPRO.DAT naming N databases (default 3), and for each database its old\n"
    "cemetery file, location file and remarks-name file with their key and\n"
    "memo files.  The content looks like real burial records and is the same\n"
    "for the same seed (default 1).\n"
    "\n"
    "  --release 2.X|3.X  the release whose layouts are written (required)\n"
    "  --databases N      number of databases, 1 to 9 (default 3)\n"
    "  --records N        cemetery records per database, 1 to 100000 (default 40)\n"
    "  --seed S           seed of the content (default 1)\n"
    "  --force            write even when DIR already holds HVLPRO.DAT\n"
    "\n"
    "Then run hvconv in DIR to convert it.\n";

bool parseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool holdsProfile(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HVLPRO.DAT") return true;
  }
  return false;
}

int mkdemo(int argc, char** argv) {
  std::string dir;
  std::string release;
  long databases = 3, records = 40, seed = 1;
  bool force = false;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "hvdat mkdemo: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kMkdemoUsage, stdout);
      return 0;
    } else if (a == "--release") {
      release = value("--release");
    } else if (a.rfind("--release=", 0) == 0) {
      release = a.substr(10);
    } else if (a == "--databases" || a.rfind("--databases=", 0) == 0) {
      const char* v = a == "--databases" ? value("--databases") : argv[i] + 12;
      if (!parseNumber(v, 1, 9, &databases)) {
        std::fprintf(stderr, "hvdat mkdemo: --databases must be a number from 1 to 9\n");
        return 2;
      }
    } else if (a == "--records" || a.rfind("--records=", 0) == 0) {
      const char* v = a == "--records" ? value("--records") : argv[i] + 10;
      if (!parseNumber(v, 1, 100000, &records)) {
        std::fprintf(stderr, "hvdat mkdemo: --records must be a number from 1 to 100000\n");
        return 2;
      }
    } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
      const char* v = a == "--seed" ? value("--seed") : argv[i] + 7;
      if (!parseNumber(v, 0, 2147483647L, &seed)) {
        std::fprintf(stderr, "hvdat mkdemo: --seed must be a number from 0 to 2147483647\n");
        return 2;
      }
    } else if (a == "--force") {
      force = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hvdat mkdemo: unknown option %s\n", a.c_str());
      return 2;
    } else if (dir.empty()) {
      dir = a;
    } else {
      std::fprintf(stderr, "hvdat mkdemo: more than one directory given\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::fputs(kMkdemoUsage, stderr);
    return 2;
  }
  tools::Release rel;
  if (release == "2.X" || release == "2.x") {
    rel = tools::Release::k2X;
  } else if (release == "3.X" || release == "3.x") {
    rel = tools::Release::k3X;
  } else {
    std::fprintf(stderr, "hvdat mkdemo: --release must be 2.X or 3.X\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "hvdat mkdemo: cannot create %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  if (!force && holdsProfile(dir)) {
    std::fprintf(stderr,
                 "hvdat mkdemo: %s already holds HVLPRO.DAT; give --force to "
                 "write over it\n",
                 dir.c_str());
    return 1;
  }
  std::filesystem::current_path(dir, ec);
  if (ec) {
    std::fprintf(stderr, "hvdat mkdemo: cannot enter %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  datafile::installEngineHooks();
  // The change stamps in the headers come from the clock; a fixed clock
  // makes the same seed give byte-identical files.  The Env passes every
  // other call through unchanged.
  hv::platform::FaultEnv fixedClock(hv::platform::posixEnv());
  hv::platform::LocalTime stamp;
  stamp.year = 1999;
  stamp.month = 11;
  stamp.day = 30;
  stamp.hour = 17;
  stamp.minute = 45;
  fixedClock.setClock(stamp);
  hv::platform::ScopedEnv useFixedClock(fixedClock);
  auto content = tools::makeDemoContent(static_cast<int>(databases),
                                        static_cast<int>(records),
                                        static_cast<uint64_t>(seed));
  tools::DemoResult result;
  int rc = tools::writeDemo(rel, content, &result);
  if (rc != 0) {
    std::fprintf(stderr, "hvdat mkdemo: writing the demo failed: error %d %s\n",
                 rc, runtime::errorText(rc).c_str());
    return 1;
  }
  std::printf(
      "Wrote a %s installation of %ld database(s) into %s: %d cemetery, %d "
      "remarks-name and %d location records.\n",
      release == "2.x" ? "2.X" : (release == "3.x" ? "3.X" : release.c_str()),
      databases, dir.c_str(), result.burials, result.remarks, result.locations);
  return 0;
}

const char kListUsage[] =
    "Usage: hvdat list FILE [--limit N]\n"
    "\n"
    "Shows a data file (\".DAT\" is added when FILE has no extension) with the\n"
    "layout its own header describes: its record and deleted-slot counts, then\n"
    "every live record in physical order, field by field, with its memo text.\n"
    "The file is only read.  --limit N shows the first N records only.\n";

int list(int argc, char** argv) {
  std::string file;
  long limit = -1;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kListUsage, stdout);
      return 0;
    } else if (a == "--limit" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 1000000000L, &limit)) {
        std::fprintf(stderr, "hvdat list: --limit must be a number\n");
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hvdat list: unknown option %s\n", a.c_str());
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "hvdat list: more than one file given\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kListUsage, stderr);
    return 2;
  }
  datafile::installEngineHooks();
  int rc = tools::listDataFile(file, limit, stdout);
  if (rc != 0) {
    std::fprintf(stderr, "hvdat list: %s: error %d %s\n", file.c_str(), rc,
                 runtime::errorText(rc).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 ||
      std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "mkdemo") == 0) return mkdemo(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "list") == 0) return list(argc - 2, argv + 2);
  std::fprintf(stderr, "hvdat: unknown command %s\n\n%s", argv[1], kUsage);
  return 2;
}
