/*
 * Turns the header and descriptor bytes of a data file into a FileDeclaration. declarationOfFile
 * opens the file, reads its start and decodes the header, then leaves the rest to
 * declarationOfHeader, which a caller that already holds the bytes can use directly. That function
 * walks fields first and keys after them with one running offset, checking it before each piece is
 * decoded.
 */
#include "tools/file_layout.h"

#include <algorithm>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "platform/env.h"
#include "runtime/base/error.h"

namespace hv::tools {

std::string dataFileOnDisk(const std::string& name) {
  return datafile::resolveOnDisk(datafile::absoluteName(name, true));
}

int declarationOfFile(const std::string& path, datafile::FileDeclaration* decl) {
  platform::Env& env = platform::env();
  platform::FileHandle h;
  int rc = env.open(path, platform::Access::ReadOnly, platform::Sharing::Shared, &h);
  if (rc != 0) return rc;
  uint64_t size = 0;
  // The error code is carried past the close, so the handle is released whether or not size or
  // read failed. If size fails, size stays 0 and the read is skipped.
  rc = env.size(h, &size);
  // The descriptors of a declaration fit in a few kilobytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  size_t got = 0;
  if (rc == 0) rc = env.read(h, 0, bytes.data(), bytes.size(), &got);
  (void)env.close(h);
  if (rc != 0) return rc;
  datafile::FileHeader header;
  // The subtraction of the header size below relies on this having refused a piece shorter than a
  // header.
  if (!datafile::decodeFileHeader(bytes.data(), got, &header)) return runtime::kInvalidDataFile;
  return declarationOfHeader(header, bytes.data() + datafile::kFileHeaderSize,
                             got - datafile::kFileHeaderSize, decl);
}

int declarationOfHeader(const datafile::FileHeader& header, const uint8_t* descriptors, size_t n,
                        datafile::FileDeclaration* decl) {
  // Without this the 16-bit data length below would wrap: a record length of 3 less the 5-byte
  // prefix would become 65534.
  if (header.recordLength < datafile::kRecordPrefixSize) return runtime::kInvalidDataFile;
  const uint8_t* bytes = descriptors;
  const size_t got = n;
  size_t at = 0;
  // The declaration is filled as the walk goes, so after a failure further down it holds only a
  // part and must not be used.
  decl->attributes = header.attributes;
  decl->recordName = header.recordName;
  decl->memoName = header.memoName;
  decl->prefix = header.prefix;
  decl->secondPrefix = header.secondPrefix;
  decl->memoWidth = header.memoWidth;
  decl->memoLength = header.memoLength;
  decl->recordDataLength = static_cast<uint16_t>(header.recordLength - datafile::kRecordPrefixSize);
  decl->fields.clear();
  decl->keys.clear();
  for (uint16_t i = 0; i < header.fieldCount; ++i) {
    if (at + datafile::kFieldDescriptorSize > got) return runtime::kInvalidDataFile;
    datafile::FieldDescriptor d = datafile::decodeFieldDescriptor(bytes + at);
    at += datafile::kFieldDescriptorSize;
    datafile::FieldDeclaration f;
    // Drops the prefix up to the first colon and the padding: "CUS:NAME   " becomes "NAME". For an
    // all-blank name find_last_not_of gives npos, npos + 1 is 0, and the name becomes empty.
    size_t colon = d.name.find(':');
    f.name = colon == std::string::npos ? d.name : d.name.substr(colon + 1);
    f.name.erase(f.name.find_last_not_of(' ') + 1);
    f.type = static_cast<datafile::FieldType>(d.type);
    f.offset = d.offset;
    f.length = d.length;
    std::copy(std::begin(d.extra), std::end(d.extra), std::begin(f.extra));
    decl->fields.push_back(f);
  }
  for (uint8_t i = 0; i < header.keyCount; ++i) {
    if (at + datafile::kKeyDescriptorSize > got) return runtime::kInvalidDataFile;
    datafile::KeyDescriptor d = datafile::decodeKeyDescriptorHead(bytes + at);
    // The descriptor's first byte says how many components follow it; it must be read before the
    // offset moves on.
    size_t count = bytes[at];
    at += datafile::kKeyDescriptorSize;
    datafile::KeyDeclaration k;
    k.name = d.name;
    k.flags = d.flags;
    k.length = d.length;
    for (size_t c = 0; c < count; ++c) {
      if (at + datafile::kKeyComponentSize > got) return runtime::kInvalidDataFile;
      k.components.push_back(datafile::decodeKeyComponent(bytes + at));
      at += datafile::kKeyComponentSize;
    }
    decl->keys.push_back(k);
  }
  // Gives the declaration a zeroed record buffer without the slot prefix and a blank memo, both of
  // the sizes the header states.
  decl->buffer.assign(decl->recordDataLength, 0);
  decl->memo.assign(decl->memoLength, ' ');
  return 0;
}

}  // namespace hv::tools
