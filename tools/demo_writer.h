// Writes an old-release installation (2.X or 3.X) into the current
// directory: HVLPRO.DAT and, for every database, its old cemetery file with
// memos, its old location file with memos and its remarks-name file (the
// 2.X layout for 2.X, the current layout for 3.X), each with valid key files.
// Records are written through the engine with the old declarations; deleted
// slots, which the engine never makes, are then marked in the files and
// chained, and the key files are built again so that they hold the live
// records only.
//
// The records are drawn from the generator while they are written, so an
// installation of millions of records needs little memory.  The engine's
// reads and writes go through a cache of file pages that hands them to the
// system in large pieces (see DemoWriteOptions); the files' bytes are the
// same with it and without it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/base/failure.h"
#include "tools/demo_content.h"

namespace hv::tools {

enum class Release { k2X, k3X };

struct DemoResult {
  std::vector<std::string> files;  // every file written, sorted
  int burials = 0;                 // live cemetery records
  int remarks = 0;                 // live remarks-name records
  int locations = 0;               // live location records
  // The failure of the engine operation that stopped the writing, if one
  // did (the code writeDemo returns is its code).
  runtime::Failure failure;
};

struct DemoWriteOptions {
  // Pages of 64 KiB held in memory before the oldest written ones go to
  // disk; 0 passes every read and write straight to the system.
  size_t cachePages = 512;
};

// Returns 0 or the error code of the engine operation that failed; a
// failure the engine handed back is kept in the result.
int writeDemo(Release release, DemoGenerator& content, DemoResult* result,
              const DemoWriteOptions& options = {});

}  // namespace hv::tools
