// Test fixtures of data and memo files written directly as bytes, as an
// older release or another program of the system would have left them:
// headers with chosen counters, deleted slots and their chain, memo blocks
// and free chains.  Every byte comes from the layouts as laid down in the
// format tables, never from the engine under test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/scratch_dir.h"

namespace hv::testfiles {

// Little-endian bytes, built up field by field.
class Bytes {
 public:
  Bytes& u8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // A text padded with blanks (or cut) to `width`.
  Bytes& text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

// The 85-byte data file header, every field at its place.
struct OldHeader {
  uint16_t signature = 0x3343;
  uint16_t attributes = 0x00A8;
  uint8_t keyCount = 0;
  uint32_t recordCount = 0;
  uint32_t deletedCount = 0;
  uint16_t fieldCount = 0;
  uint16_t pictureCount = 0;
  uint16_t arrayCount = 0;
  uint16_t recordLength = 5;
  uint32_t dataOffset = 85;
  uint32_t lastRecord = 0;
  uint32_t firstRecord = 0;
  uint32_t deletedHead = 0;
  std::string recordName = "RECORD";
  std::string memoName = "";
  std::string prefix = "";
  std::string secondPrefix = "";
  uint16_t memoLength = 0;
  uint16_t memoWidth = 0;
  uint32_t busyWord = 0;
  uint32_t changeTime = 0;
  uint32_t changeDate = 0;
  uint16_t checksum = 0;
};

inline std::vector<uint8_t> headerBytes(const OldHeader& h) {
  Bytes b;
  b.u16(h.signature).u16(h.attributes).u8(h.keyCount).u32(h.recordCount).u32(h.deletedCount);
  b.u16(h.fieldCount).u16(h.pictureCount).u16(h.arrayCount).u16(h.recordLength);
  b.u32(h.dataOffset).u32(h.lastRecord).u32(h.firstRecord).u32(h.deletedHead);
  b.text(h.recordName, 12).text(h.memoName, 12).text(h.prefix, 3).text(h.secondPrefix, 3);
  b.u16(h.memoLength).u16(h.memoWidth).u32(h.busyWord).u32(h.changeTime).u32(h.changeDate);
  b.u16(h.checksum);
  return b.bytes();
}

// A 27-byte field descriptor.
inline std::vector<uint8_t> fieldDescriptor(uint8_t type, const std::string& name, uint16_t offset,
                                            uint16_t length) {
  Bytes b;
  b.u8(type).text(name, 16).u16(offset).u16(length).zeros(6);
  return b.bytes();
}

struct OldComponent {
  uint8_t type;
  uint16_t field;
  uint16_t offset;
  uint8_t length;
};

// A key descriptor of 19 bytes and its 6-byte components.
inline std::vector<uint8_t> keyDescriptor(const std::string& name, uint8_t flags, uint8_t length,
                                          const std::vector<OldComponent>& components) {
  Bytes b;
  b.u8(static_cast<uint32_t>(components.size())).text(name, 16).u8(flags).u8(length);
  for (const OldComponent& c : components) b.u8(c.type).u16(c.field).u16(c.offset).u8(c.length);
  return b.bytes();
}

// A record slot: status, link, record data.
inline std::vector<uint8_t> slotBytes(uint8_t status, uint32_t link,
                                      const std::vector<uint8_t>& data) {
  Bytes b;
  b.u8(status).u32(link).raw(data);
  return b.bytes();
}

// A 6-byte memo header and a 256-byte memo block.
inline std::vector<uint8_t> memoHeaderBytes(uint32_t freeHead, uint16_t signature = 0x334D) {
  Bytes b;
  b.u16(signature).u32(freeHead);
  return b.bytes();
}
inline std::vector<uint8_t> memoBlockBytes(uint32_t link, const std::string& text) {
  Bytes b;
  b.u32(link);
  for (size_t i = 0; i < 252; ++i) b.u8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  return b.bytes();
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of an existing file at an offset.
inline void patchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void patchU32(const std::string& path, uint64_t offset, uint32_t v) {
  patchFile(path, offset, Bytes().u32(v).bytes());
}
inline void patchU16(const std::string& path, uint64_t offset, uint16_t v) {
  patchFile(path, offset, Bytes().u16(v).bytes());
}

inline uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline uint16_t u16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A scratch directory that is the current directory while it lives, with a
// name the 8.3 rule accepts.
class ScratchDirectory {
 public:
  ScratchDirectory() : path_(scratch_.path()) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    if (chdir(path_.c_str()) != 0) path_.clear();
  }
  ~ScratchDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {}
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
  uint64_t size(const std::string& name) const { return std::filesystem::file_size(file(name)); }

 private:
  // Named within the 8.3 rule: "HV" and six characters.
  testing_support::ScratchDir scratch_{"HV"};
  std::string previous_;
  std::string path_;
};

}  // namespace hv::testfiles
