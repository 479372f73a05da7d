#include "tools/file_listing.h"

#include <vector>

#include "datafile/declaration.h"
#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "platform/env.h"
#include "runtime/coding.h"
#include "runtime/error.h"

namespace hv::tools {
namespace {

using datafile::FileDeclaration;

// Reads the header and the field and key descriptors of a data file into a
// declaration that matches it exactly.
int declarationOfFile(const std::string& path, FileDeclaration* decl) {
  platform::Env& env = platform::env();
  platform::FileHandle h;
  int rc = env.open(path, platform::Access::ReadOnly, platform::Sharing::Shared, &h);
  if (rc != 0) return rc;
  uint64_t size = 0;
  env.size(h, &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  size_t got = 0;
  env.read(h, 0, bytes.data(), bytes.size(), &got);
  env.close(h);
  datafile::FileHeader header;
  if (!datafile::decodeFileHeader(bytes.data(), got, &header)) return runtime::kInvalidDataFile;
  size_t at = datafile::kFileHeaderSize;
  decl->attributes = header.attributes;
  decl->recordName = header.recordName;
  decl->memoName = header.memoName;
  decl->prefix = header.prefix;
  decl->secondPrefix = header.secondPrefix;
  decl->memoWidth = header.memoWidth;
  decl->memoLength = header.memoLength;
  decl->recordDataLength = static_cast<uint16_t>(header.recordLength - datafile::kRecordPrefixSize);
  for (uint16_t i = 0; i < header.fieldCount; ++i) {
    if (at + datafile::kFieldDescriptorSize > got) return runtime::kInvalidDataFile;
    datafile::FieldDescriptor d = datafile::decodeFieldDescriptor(bytes.data() + at);
    at += datafile::kFieldDescriptorSize;
    datafile::FieldDeclaration f;
    size_t colon = d.name.find(':');
    f.name = colon == std::string::npos ? d.name : d.name.substr(colon + 1);
    f.name.erase(f.name.find_last_not_of(' ') + 1);
    f.type = static_cast<datafile::FieldType>(d.type);
    f.offset = d.offset;
    f.length = d.length;
    decl->fields.push_back(f);
  }
  for (uint8_t i = 0; i < header.keyCount; ++i) {
    if (at + datafile::kKeyDescriptorSize > got) return runtime::kInvalidDataFile;
    datafile::KeyDescriptor d = datafile::decodeKeyDescriptorHead(bytes.data() + at);
    size_t count = bytes[at];
    at += datafile::kKeyDescriptorSize;
    datafile::KeyDeclaration k;
    k.name = d.name;
    k.flags = d.flags;
    k.length = d.length;
    for (size_t c = 0; c < count; ++c) {
      if (at + datafile::kKeyComponentSize > got) return runtime::kInvalidDataFile;
      k.components.push_back(datafile::decodeKeyComponent(bytes.data() + at));
      at += datafile::kKeyComponentSize;
    }
    decl->keys.push_back(k);
  }
  decl->buffer.assign(decl->recordDataLength, 0);
  decl->memo.assign(decl->memoLength, ' ');
  return 0;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

int listDataFile(const std::string& diskName, long limit, std::FILE* out) {
  FileDeclaration decl;
  decl.diskNameConstant = diskName;
  std::string path = datafile::resolveOnDisk(datafile::absoluteName(diskName, true));
  int rc = declarationOfFile(path, &decl);
  if (rc != 0) return rc;
  // Opened as key building opens a file: its key files are not needed.
  rc = datafile::openDataFile(decl, datafile::OpenPurpose::kBuild);
  if (rc != 0 && rc != runtime::kFileOpenedReadOnly) return rc;
  const datafile::OpenFile& file = datafile::openFileOf(decl);
  std::fprintf(out, "%s: prefix %s, %zu fields, %zu keys, record length %u\n",
               file.path.c_str(), decl.prefix.c_str(), decl.fields.size(),
               decl.keys.size(), file.header.recordLength);
  std::fprintf(out, "records %u, deleted slots %u, live records %u\n",
               file.header.recordCount, file.header.deletedCount,
               file.header.liveRecords());
  datafile::setSequence(decl);
  long shown = 0;
  while (datafile::endOfFile(decl) == 0 && (limit < 0 || shown < limit)) {
    if (datafile::nextRecord(decl) != 0) break;
    ++shown;
    std::fprintf(out, "\nrecord %u\n", datafile::openFileOf(decl).currentRecord);
    for (const auto& f : decl.fields) {
      const uint8_t* p = decl.buffer.data() + f.offset;
      if (f.type == datafile::FieldType::kLong && f.length == 4)
        std::fprintf(out, "  %-14s %d\n", f.name.c_str(), decodeI32(p));
      else
        std::fprintf(out, "  %-14s \"%s\"\n", f.name.c_str(),
                     trimmed(decodeText(p, f.length)).c_str());
    }
    if (decl.hasMemo() && !trimmed(decl.memo).empty())
      std::fprintf(out, "  %-14s \"%s\"\n", trimmed(decl.memoName).c_str(),
                   trimmed(decl.memo).c_str());
  }
  datafile::closeDataFile(decl);
  return 0;
}

}  // namespace hv::tools
