/*
 * Reads just the header bytes of a file opened read-only and shared, and sets the two results only
 * once the header has decoded, so a failure leaves them as they were.
 */
#include "layouts/header_layout.h"

#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "platform/env.h"

namespace hv::layouts {

using platform::env;

bool readLayout(const std::string& path, uint16_t* recordLength, uint8_t* keyCount) {
  platform::FileHandle h = platform::kNoHandle;
  if (env().open(datafile::resolveOnDisk(path), platform::Access::ReadOnly,
                 platform::Sharing::Shared, &h) != 0)
    return false;
  uint8_t bytes[datafile::kFileHeaderSize];
  size_t got = 0;
  // The result is held until after the close, so a refused read still releases the handle.
  const int rc = env().read(h, 0, bytes, sizeof bytes, &got);
  (void)env().close(h);
  datafile::FileHeader header;
  if (rc != 0 || !datafile::decodeFileHeader(bytes, got, &header)) return false;
  *recordLength = header.recordLength;
  *keyCount = header.keyCount;
  return true;
}

}  // namespace hv::layouts
