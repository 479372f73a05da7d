#include "tools/file_dump.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "datafile/disk_names.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/record_reading.h"

namespace hv::tools {
namespace {

// Output is handed to the stream in pieces of about this size.
constexpr size_t kOutputPiece = 1 << 20;

struct Column {
  const datafile::FieldDeclaration* field = nullptr;
  FieldShape shape = FieldShape::kText;
  std::string name;  // UTF-8
  bool inRecord = true;
};

// The bytes that make a CSV value need quotes.
constexpr auto kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

class Writer {
 public:
  Writer(std::FILE* out, const TextDecoder& decoder) : out_(out), decoder_(decoder) {
    buffer_.reserve(kOutputPiece + 64 * 1024);
  }
  std::string& buffer() { return buffer_; }
  // Hands the buffer to the stream once it holds a piece.
  bool flushIfFull() { return buffer_.size() < kOutputPiece || flush(); }
  bool flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
      return false;
    buffer_.clear();
    return true;
  }

  // A text of the code page as a CSV value: quoted only when it holds a
  // comma, a double quote or a line break.
  void csvText(const uint8_t* p, size_t n) {
    bool quote = false;
    for (size_t i = 0; i < n && !quote; ++i) quote = kNeedsQuotes[p[i]];
    if (!quote) {
      decoder_.append(p, n, &buffer_);
      return;
    }
    buffer_.push_back('"');
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '"') buffer_.push_back('"');
      if (p[i] < 0x80)
        buffer_.push_back(static_cast<char>(p[i]));
      else
        buffer_.append(decoder_.form(p[i]));
    }
    buffer_.push_back('"');
  }
  // A UTF-8 text (a column name) as a CSV value.
  void csvName(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
      buffer_.append(s);
      return;
    }
    buffer_.push_back('"');
    for (char c : s) {
      if (c == '"') buffer_.push_back('"');
      buffer_.push_back(c);
    }
    buffer_.push_back('"');
  }

  // A text of the code page as a JSON string.
  void jsonText(const uint8_t* p, size_t n) {
    buffer_.push_back('"');
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      if (b >= 0x80) {
        buffer_.append(decoder_.form(b));
      } else {
        escapeAscii(static_cast<char>(b));
      }
    }
    buffer_.push_back('"');
  }
  // A UTF-8 text as a JSON string.
  void jsonName(const std::string& s) {
    buffer_.push_back('"');
    for (char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80)
        buffer_.push_back(c);
      else
        escapeAscii(c);
    }
    buffer_.push_back('"');
  }

 private:
  void escapeAscii(char c) {
    switch (c) {
      case '"': buffer_.append("\\\""); return;
      case '\\': buffer_.append("\\\\"); return;
      case '\n': buffer_.append("\\n"); return;
      case '\r': buffer_.append("\\r"); return;
      case '\t': buffer_.append("\\t"); return;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      char text[8];
      std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(c));
      buffer_.append(text);
    } else {
      buffer_.push_back(c);
    }
  }

  std::FILE* out_;
  const TextDecoder& decoder_;
  std::string buffer_;
};

// The columns of a dump and what every row is laid out with.
struct DumpColumns {
  std::vector<Column> columns;
  bool hasMemo = false;
  std::string memoColumn;         // the memo's name, when the file has one
  std::vector<std::string> keys;  // JSON: ",NAME:" per column, the memo's last
  bool deleted = false;           // the deleted slots are dumped too, marked
};

// The columns from the file's fields, named apart from each other and from
// the names the format takes for itself.  A field that lies beyond the record
// is said on `err` and dumped empty.
void makeColumns(DataFileReader& file, DumpFormat format, const TextDecoder& decoder,
                 const std::string& path, std::FILE* err, DumpColumns* d) {
  const datafile::FileDeclaration& layout = file.layout();
  std::vector<std::string> names;
  for (const auto& f : layout.fields) names.push_back(decoder.decode(f.name));
  if (d->hasMemo) {
    const std::string memoName = withoutPadding(file.header().memoName);
    names.push_back(memoName.empty() ? "MEMO" : decoder.decode(memoName));
  }
  const std::vector<std::string> taken =
      format == DumpFormat::kCsv
          ? (d->deleted ? std::vector<std::string>{"DELETED"} : std::vector<std::string>{})
          : std::vector<std::string>{"record", "deleted"};
  names = distinctNames(names, taken);
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    Column c;
    c.field = &layout.fields[i];
    c.shape = shapeOf(layout.fields[i]);
    c.name = names[i];
    c.inRecord = size_t{c.field->offset} + c.field->length <= file.dataLength();
    if (!c.inRecord)
      std::fprintf(err,
                   "hvdat dump: %s: field %s (offset %u, length %u) lies beyond the record of %zu "
                   "bytes; it is dumped empty\n",
                   path.c_str(), c.name.c_str(), c.field->offset, c.field->length,
                   file.dataLength());
    d->columns.push_back(c);
  }
  d->memoColumn = d->hasMemo ? names.back() : "";
}

// The CSV header row: DELETED when asked for, the fields' names, the memo's.
void writeCsvHeader(Writer& w, const DumpColumns& d) {
  std::string& b = w.buffer();
  bool first = true;
  auto separate = [&] {
    if (!first) b.push_back(',');
    first = false;
  };
  if (d.deleted) {
    separate();
    b.append("DELETED");
  }
  for (const Column& c : d.columns) {
    separate();
    w.csvName(c.name);
  }
  if (d.hasMemo) {
    separate();
    w.csvName(d.memoColumn);
  }
  b.append("\r\n");
}

// The JSON keys, written once: each column's name as a string with the
// comma before it and the colon after, the memo's last.
std::vector<std::string> jsonKeys(Writer& w, const DumpColumns& d) {
  std::string& b = w.buffer();
  std::vector<std::string> keys;
  auto add = [&](const std::string& name) {
    std::string k = ",";
    std::swap(b, k);
    w.jsonName(name);
    b.push_back(':');
    std::swap(b, k);
    keys.push_back(k);
  };
  for (const Column& c : d.columns) add(c.name);
  if (d.hasMemo) add(d.memoColumn);
  return keys;
}

// One record as a CSV row.
void csvRow(Writer& w, const DumpColumns& d, const uint8_t* data, bool deleted,
            const uint8_t* memoBytes, size_t memoLength) {
  std::string& b = w.buffer();
  bool first = true;
  if (d.deleted) {
    b.push_back(deleted ? '1' : '0');
    first = false;
  }
  for (const Column& c : d.columns) {
    if (!first) b.push_back(',');
    first = false;
    if (!c.inRecord) continue;
    const uint8_t* p = data + c.field->offset;
    switch (c.shape) {
      case FieldShape::kInteger: appendInteger(integerAt(*c.field, p), &b); break;
      case FieldShape::kReal: {
        const double v = realAt(p);
        if (std::isfinite(v)) appendReal(v, &b);
        break;
      }
      case FieldShape::kText: w.csvText(p, textLength(p, c.field->length)); break;
      case FieldShape::kHex: appendHex(p, c.field->length, &b); break;
    }
  }
  if (d.hasMemo) {
    if (!first) b.push_back(',');
    w.csvText(memoBytes, memoLength);
  }
  b.append("\r\n");
}

// One record as a JSON line.
void jsonRow(Writer& w, const DumpColumns& d, uint32_t n, const uint8_t* data, bool deleted,
             const uint8_t* memoBytes, size_t memoLength) {
  std::string& b = w.buffer();
  b.append("{\"record\":");
  appendInteger(n, &b);
  if (d.deleted) b.append(deleted ? ",\"deleted\":true" : ",\"deleted\":false");
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const Column& c = d.columns[i];
    b.append(d.keys[i]);
    if (!c.inRecord) {
      b.append("null");
      continue;
    }
    const uint8_t* p = data + c.field->offset;
    switch (c.shape) {
      case FieldShape::kInteger: appendInteger(integerAt(*c.field, p), &b); break;
      case FieldShape::kReal: {
        const double v = realAt(p);
        if (std::isfinite(v))
          appendReal(v, &b);
        else
          b.append("null");
        break;
      }
      case FieldShape::kText: w.jsonText(p, textLength(p, c.field->length)); break;
      case FieldShape::kHex:
        b.push_back('"');
        appendHex(p, c.field->length, &b);
        b.push_back('"');
        break;
    }
  }
  if (d.hasMemo) {
    b.append(d.keys.back());
    w.jsonText(memoBytes, memoLength);
  }
  b.append("}\n");
}

constexpr RecordCommand kDump{"dump", "dumped"};

}  // namespace

int dumpDataFile(const std::string& name, const DumpOptions& options, std::FILE* out,
                 std::FILE* err) {
  const std::string path = dataFileOnDisk(name);
  DataFileReader file;
  if (!openRecordFile(kDump, path, &file, err)) return 1;
  const datafile::FileHeader& h = file.header();
  std::string why;
  int result = 0;
  const TextDecoder decoder(options.codePage);

  DumpColumns d;
  d.hasMemo = (h.attributes & datafile::kAttrMemo) != 0;
  d.deleted = options.deleted;
  MemoReader memo;
  if (!openMemoFileOf(kDump, file, &memo, err)) result = 1;
  makeColumns(file, options.format, decoder, path, err, &d);

  Writer w(out, decoder);
  const bool csv = options.format == DumpFormat::kCsv;
  if (csv)
    writeCsvHeader(w, d);
  else
    d.keys = jsonKeys(w, d);

  std::string memoText;
  bool writeFailed = false;
  const bool read = file.forEachSlot(
      1, file.readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (writeFailed) return;
        const bool deleted = prefix.deleted();
        if (deleted && !options.deleted) return;
        // The memo first, so that its report comes before the row.
        size_t memoLength = 0;
        if (d.hasMemo && !deleted && prefix.link != 0 && memo.isOpen() &&
            !readRecordMemo(kDump, memo, prefix.link, h.memoLength, n, path, err, &memoText,
                            &memoLength))
          result = 1;
        const uint8_t* memoBytes = reinterpret_cast<const uint8_t*>(memoText.data());
        if (csv)
          csvRow(w, d, data, deleted, memoBytes, memoLength);
        else
          jsonRow(w, d, n, data, deleted, memoBytes, memoLength);
        if (!w.flushIfFull()) writeFailed = true;
      },
      &why);
  if (!read) {
    w.flush();
    std::fprintf(err, "hvdat dump: %s: %s; the dump stops there\n", path.c_str(), why.c_str());
    return 1;
  }
  if (writeFailed || !w.flush() || std::fflush(out) != 0) {
    std::fprintf(err, "hvdat dump: %s: writing the output failed: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return result;
}

}  // namespace hv::tools
