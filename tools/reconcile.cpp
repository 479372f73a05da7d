#include "tools/reconcile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datafile/disk_names.h"
#include "datafile/key_value.h"
#include "layouts/declarations.h"
#include "layouts/journal.h"
#include "layouts/soundex.h"
#include "platform/env.h"
#include "runtime/national/letters.h"
#include "tools/field_values.h"
#include "tools/file_reading.h"
#include "tools/file_verify.h"
#include "tools/profile_files.h"
#include "tools/text_encoding.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

using datafile::FieldDeclaration;
using datafile::FileDeclaration;

std::string u(uint64_t n) { return std::to_string(n); }

std::string plural(uint64_t n, const char* one, const char* many) {
  return u(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------------------
// The conversion's rules: one row per field of each new layout, naming the
// old field its value comes from.

enum class Rule : uint8_t {
  kCopied,          // the old value as it is (a text cut or filled with blanks)
  kUpperCased,      // the old text through the letter tables' upper case
  kSoundex,         // the soundex code of the old text in upper case
  kSurnameSoundex,  // the soundex code of the part of the old text before its first comma
  kCemeteryName,    // the name of the new location record that has this cemetery number
  kBlank,           // never written: blanks
  kOldSlot,         // the old record's slot number in the old file
  kCollidedOn,      // the keys of the new location file whose value it repeats
  kIdKeyRecord,     // the new location record that holds its cemetery number, 0 for none
  kNameKeyRecord,   // the new location record that holds its name in upper case, 0 for none
};

enum class Place : uint8_t { kNone, kField, kMemo };

struct FieldRule {
  const char* name;  // the new field, or the new file's memo
  Place place;
  Rule rule;
  const char* from;  // the old field, or the old file's memo, the value comes from
  Place fromPlace;
};

constexpr Place F = Place::kField;
constexpr Place M = Place::kMemo;
constexpr Place N = Place::kNone;

// The new cemetery file, from a record of release 2.X or 3.X.  Both releases
// get the soundex code of the new LAST_NAME (the old one in upper case); the
// cemetery name is looked up by the cemetery number in the new location file
// of the same database; LOCATION, MAIDEN_NAME and MN_SDX are never written.
const FieldRule kCemeteryRules[] = {
    {"CEMETERY_NUM", F, Rule::kCopied, "CEMETERY_NUM", F},
    {"CEMT_NAME", F, Rule::kCemeteryName, "CEMETERY_NUM", F},
    {"ADD_NUM", F, Rule::kCopied, "ADD_NUM", F},
    {"LOCATION", F, Rule::kBlank, nullptr, N},
    {"LAST_NAME", F, Rule::kUpperCased, "LAST_NAME", F},
    {"MAIDEN_NAME", F, Rule::kBlank, nullptr, N},
    {"FIRST_NAME", F, Rule::kCopied, "FIRST_NAME", F},
    {"SOUNDEX", F, Rule::kSoundex, "LAST_NAME", F},
    {"MN_SDX", F, Rule::kBlank, nullptr, N},
    {"DAY_OF_BIRTH", F, Rule::kCopied, "DAY_OF_BIRTH", F},
    {"MON_OF_BIRTH", F, Rule::kUpperCased, "MON_OF_BIRTH", F},
    {"YR_OF_BIRTH", F, Rule::kCopied, "YR_OF_BIRTH", F},
    {"DAY_OF_DEATH", F, Rule::kCopied, "DAY_OF_DEATH", F},
    {"MON_OF_DEATH", F, Rule::kUpperCased, "MON_OF_DEATH", F},
    {"YR_OF_DEATH", F, Rule::kCopied, "YR_OF_DEATH", F},
    {"WAR_VETERAN", F, Rule::kCopied, "WAR_VETERAN", F},
    {"PRINT_PAGE", F, Rule::kCopied, "PRINT_PAGE", F},
    {"REMARKS", M, Rule::kCopied, "REMARKS", M},
};

// The new location file: the old record with its memo text.
const FieldRule kLocationRules[] = {
    {"CEMT_NAME", F, Rule::kCopied, "CEMT_NAME", F},
    {"CEMT_ID_NUM", F, Rule::kCopied, "CEMT_ID_NUM", F},
    {"LAST_ADD", F, Rule::kCopied, "LAST_ADD", F},
    {"LOCATION_DAT", M, Rule::kCopied, "LOCATION_DAT", M},
};

// The file of the location records the new file's keys refuse: the old
// record whole, where it stood, and what it collided with.
const FieldRule kRefusedLocationRules[] = {
    {"CEMT_NAME", F, Rule::kCopied, "CEMT_NAME", F},
    {"CEMT_ID_NUM", F, Rule::kCopied, "CEMT_ID_NUM", F},
    {"LAST_ADD", F, Rule::kCopied, "LAST_ADD", F},
    {"OLD_RECORD", F, Rule::kOldSlot, nullptr, N},
    {"COLLIDED_ON", F, Rule::kCollidedOn, nullptr, N},
    {"ID_KEY_REC", F, Rule::kIdKeyRecord, nullptr, N},
    {"NAME_KEY_REC", F, Rule::kNameKeyRecord, nullptr, N},
    {"MEMO", F, Rule::kCopied, "LOCATION_DAT", M},
};

// The new remarks-name file, from a record of release 2.X.
const FieldRule kRemarksRules[] = {
    {"NAME", F, Rule::kCopied, "NAME", F},
    {"SOUNDEX", F, Rule::kSurnameSoundex, "NAME", F},
    {"REC_NUM", F, Rule::kCopied, "REC_NUM", F},
};

std::string ruleWords(const FieldRule& r) {
  const std::string from = r.from == nullptr ? "" : r.from;
  switch (r.rule) {
    case Rule::kCopied: return "copied from " + from;
    case Rule::kUpperCased: return from + " in upper case";
    case Rule::kSoundex: return "the soundex code of " + from;
    case Rule::kSurnameSoundex: return "the soundex code of " + from + " before its first comma";
    case Rule::kCemeteryName:
      return "the name of cemetery " + from + " in the database's new location file";
    case Rule::kBlank: return "never written: blank";
    case Rule::kOldSlot: return "the record's slot in the old file";
    case Rule::kCollidedOn: return "the keys of the new location file it repeats";
    case Rule::kIdKeyRecord: return "the new location record with its cemetery number";
    case Rule::kNameKeyRecord: return "the new location record with its name";
  }
  return "";
}

// A rule of the table with its fields found in the two files' own layouts.
struct Row {
  const FieldRule* rule = nullptr;
  const FieldDeclaration* to = nullptr;    // in the new file; null for its memo
  const FieldDeclaration* from = nullptr;  // in the old file; null for its memo or none
  size_t length = 0;                       // of the new value: the field's or the memo's
};

// The fields shown to name a record, old or new.
const std::vector<const char*>& keyFieldsOf(FileKind kind) {
  static const std::vector<const char*> cemetery = {"CEMETERY_NUM", "LAST_NAME", "FIRST_NAME"};
  static const std::vector<const char*> location = {"CEMT_ID_NUM", "CEMT_NAME"};
  static const std::vector<const char*> remarks = {"NAME", "REC_NUM"};
  return kind == FileKind::kCemetery ? cemetery : kind == FileKind::kLocation ? location : remarks;
}

const char* kindWords(FileKind kind) {
  return kind == FileKind::kCemetery   ? "cemetery file"
         : kind == FileKind::kLocation ? "location file"
                                       : "remarks-name file";
}

const FieldDeclaration* fieldNamed(const FileDeclaration& layout, const char* name) {
  for (const FieldDeclaration& f : layout.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The layouts, told by record length and key count as the program declares
// them.

enum class Shape : uint8_t { kOther, kOld2X, kOld3X, kOld, kNew };

// The program's declarations, the layouts every rule here is held against.
const layouts::FileDeclarations& declarations() {
  static const layouts::FileDeclarations all = layouts::makeFileDeclarations();
  return all;
}

Shape layoutShape(FileKind kind, const datafile::FileHeader& h) {
  const layouts::FileDeclarations& d = declarations();
  auto is = [&](const FileDeclaration& decl) {
    return h.recordLength == decl.recordLength() && h.keyCount == decl.keyCount();
  };
  switch (kind) {
    case FileKind::kCemetery:
      return is(d.CMO)   ? Shape::kOld2X
             : is(d.CM3) ? Shape::kOld3X
             : is(d.CMT) ? Shape::kNew
                         : Shape::kOther;
    case FileKind::kLocation:
      return is(d.CL3) ? Shape::kOld : is(d.CLC) ? Shape::kNew : Shape::kOther;
    case FileKind::kRemarks:
      return is(d.RMO) ? Shape::kOld2X : is(d.RMX) ? Shape::kNew : Shape::kOther;
  }
  return Shape::kOther;
}

bool ofRefusedLayout(const datafile::FileHeader& h) {
  return h.recordLength == declarations().DUP.recordLength() && h.keyCount == 0;
}

// ---------------------------------------------------------------------------
// One side of a file: the data file and its memo file, opened read-only
// with a read lock.

struct Side {
  std::string path;   // on disk; "" for a blank name
  std::string shown;  // as the lines name it
  DataFileReader file;
  MemoReader memo;
  bool there = false;
  std::string problem;      // the file cannot be read: why
  std::string memoProblem;  // its memo file cannot be read: why
  uint16_t memoLength = 0;  // 0 without a memo
  std::string memoName;     // as the header names it, without its padding

  void open(const std::string& onDisk, const std::string& name) {
    path = onDisk;
    shown = name;
    if (path.empty()) {
      problem = "its name is blank";
      return;
    }
    if (!platform::env().exists(path)) {
      problem = path + ": there is no such file";
      return;
    }
    there = true;
    std::string why;
    if (!file.open(path, &why)) {
      problem = path + ": " + why;
      return;
    }
    if ((file.header().attributes & datafile::kAttrEncipheredRecords) != 0) {
      problem = path + ": its records are enciphered, which hvdat does not read";
      return;
    }
    if ((file.header().attributes & datafile::kAttrMemo) != 0) {
      memoLength = file.header().memoLength;
      memoName = withoutPadding(file.layout().memoName);
      if (memoName.empty()) memoName = "memo";
      if (!memo.open(memoFileOf(path), &why)) memoProblem = memo.path() + ": " + why;
    }
  }
  bool usable() const { return problem.empty(); }
};

// The memo text of a record, blank-filled to the memo length, or why it
// cannot be read whole.
bool memoText(Side& side, uint32_t link, std::string* text, std::string* why) {
  text->assign(side.memoLength, ' ');
  if (link == 0 || side.memoLength == 0) return true;
  if (!side.memo.isOpen()) {
    *why = side.memoProblem;
    return false;
  }
  MemoChain chain = MemoChain::kWhole;
  uint32_t at = 0;
  std::string problem;
  if (!side.memo.readText(link, side.memoLength, text, &chain, &at, &problem)) {
    *why = "its memo cannot be read: " + problem;
    return false;
  }
  if (chain == MemoChain::kLeavesFile) {
    *why = "its memo chain leaves the memo file at block " + u(at) + " (the file has " +
           plural(side.memo.blocks(), "block", "blocks") + ")";
    return false;
  }
  if (chain == MemoChain::kLoops) {
    *why = "its memo chain comes back to block " + u(at);
    return false;
  }
  return true;
}

// The slots of a data file by number, read in large pieces as they are
// asked for in order.
class SlotWindow {
 public:
  enum class Found : uint8_t { kLive, kDeleted, kNone, kUnread };

  explicit SlotWindow(DataFileReader& file) : file_(file) {}

  Found at(uint32_t n, const uint8_t** data, uint32_t* link, std::string* why) {
    if (n == 0 || n > file_.readableSlots()) return Found::kNone;
    if (n < first_ || n >= first_ + count_) {
      if (!load(n, why)) return Found::kUnread;
      if (n >= first_ + count_) return Found::kNone;
    }
    const uint32_t i = n - first_;
    if (prefixes_[i].deleted()) return Found::kDeleted;
    *data = data_.data() + size_t{i} * file_.dataLength();
    *link = prefixes_[i].link;
    return Found::kLive;
  }

 private:
  bool load(uint32_t n, std::string* why) {
    const size_t length = file_.dataLength();
    const uint32_t per =
        static_cast<uint32_t>(std::max<size_t>(1, kReadPieceBytes / file_.header().recordLength));
    const uint32_t last =
        static_cast<uint32_t>(std::min<uint64_t>(file_.readableSlots(), uint64_t{n} + per - 1));
    first_ = n;
    count_ = 0;
    prefixes_.clear();
    data_.clear();
    return file_.forEachSlot(
        n, last,
        [&](uint32_t, const datafile::RecordPrefix& prefix, const uint8_t* data) {
          prefixes_.push_back(prefix);
          data_.insert(data_.end(), data, data + length);
          ++count_;
        },
        why);
  }

  DataFileReader& file_;
  uint32_t first_ = 0, count_ = 0;
  std::vector<datafile::RecordPrefix> prefixes_;
  std::vector<uint8_t> data_;
};

// Finds the rows' fields in the two files.  What is missing from one side
// is said in its problem.
bool resolveRows(const std::vector<FieldRule>& rules, const Side& old, const Side& made,
                 std::vector<Row>* rows, std::string* oldProblem, std::string* newProblem) {
  const FileDeclaration& was = old.file.layout();
  const FileDeclaration& is = made.file.layout();
  auto within = [](const FieldDeclaration& f, const DataFileReader& file) {
    return size_t{f.offset} + f.length <= file.dataLength();
  };
  rows->clear();
  for (const FieldRule& rule : rules) {
    Row row;
    row.rule = &rule;
    if (rule.place == Place::kField) {
      row.to = fieldNamed(is, rule.name);
      if (row.to == nullptr || !within(*row.to, made.file)) {
        *newProblem = made.path + ": it has no field " + rule.name + " within its records";
        return false;
      }
      row.length = row.to->length;
    } else {
      if (made.memoLength == 0) {
        *newProblem = made.path + ": it has no memo, where " + rule.name + " belongs";
        return false;
      }
      row.length = made.memoLength;
    }
    if (rule.fromPlace == Place::kField) {
      row.from = fieldNamed(was, rule.from);
      if (row.from == nullptr || !within(*row.from, old.file)) {
        *oldProblem = old.path + ": it has no field " + rule.from + " within its records";
        return false;
      }
    } else if (rule.fromPlace == Place::kMemo && old.memoLength == 0) {
      *oldProblem = old.path + ": it has no memo, which " + rule.name + " comes from";
      return false;
    }
    // A value is only carried between fields of one kind: texts, or whole
    // numbers of one width.
    const bool toText = row.to == nullptr || shapeOf(*row.to) == FieldShape::kText;
    const bool fromText = row.from == nullptr || shapeOf(*row.from) == FieldShape::kText;
    const bool toLong =
        row.to != nullptr && shapeOf(*row.to) == FieldShape::kInteger && row.to->length == 4;
    bool fits = true;
    switch (rule.rule) {
      case Rule::kCopied:
        fits = toText ? fromText
                      : row.from != nullptr && shapeOf(*row.from) == shapeOf(*row.to) &&
                            row.from->length == row.to->length && row.from->type == row.to->type;
        break;
      case Rule::kUpperCased:
      case Rule::kSoundex:
      case Rule::kSurnameSoundex:
      case Rule::kBlank:
      case Rule::kCollidedOn: fits = toText && fromText; break;
      case Rule::kCemeteryName:
        fits = toText && row.from != nullptr && shapeOf(*row.from) == FieldShape::kInteger &&
               row.from->length == 4;
        break;
      case Rule::kOldSlot:
      case Rule::kIdKeyRecord:
      case Rule::kNameKeyRecord: fits = toLong; break;
    }
    if (!fits) {
      *newProblem = made.path + ": its field " + rule.name + " is not of the kind " +
                    ruleWords(rule) + " gives";
      return false;
    }
    rows->push_back(row);
  }
  for (const FieldDeclaration& f : is.fields) {
    bool ruled = false;
    for (const Row& row : *rows) ruled = ruled || row.to == &f;
    if (!ruled) {
      *newProblem = made.path + ": its field " + f.name + " is not one the conversion writes";
      return false;
    }
  }
  return true;
}

// A file in the new layout in the old installation already: carried as it
// stands, every field and the memo copied from itself.
std::vector<FieldRule> asItStands(const Side& made) {
  std::vector<FieldRule> rules;
  for (const FieldDeclaration& f : made.file.layout().fields)
    rules.push_back({f.name.c_str(), F, Rule::kCopied, f.name.c_str(), F});
  if (made.memoLength > 0)
    rules.push_back({made.memoName.c_str(), M, Rule::kCopied, made.memoName.c_str(), M});
  return rules;
}

// ---------------------------------------------------------------------------
// What the rules take beyond the old record.

// The cemetery names of a new location file as the conversion makes it:
// cemetery number -> name.
struct LocationNames {
  std::unordered_map<int32_t, std::string> byNumber;
};

// The lookup of cemetery names for one cemetery file: it starts from number
// 0 with a blank name, and keeps the last number it found with its name.
// So a record of cemetery 0 before the first record whose number the
// location file holds gets a blank name; every other record gets the name
// the location file has for its number, blank when it has none.
class CemeteryNames {
 public:
  explicit CemeteryNames(const LocationNames* names) : names_(names) {}
  std::string nameOf(int32_t number) {
    if (number == lastNumber_) return lastName_;
    if (names_ == nullptr) return "";
    const auto it = names_->byNumber.find(number);
    if (it == names_->byNumber.end()) return "";
    lastNumber_ = number;
    lastName_ = it->second;
    return lastName_;
  }

 private:
  const LocationNames* names_;
  int32_t lastNumber_ = 0;
  std::string lastName_;
};

struct Derived {
  CemeteryNames* names = nullptr;
  std::string collidedOn;
  int32_t idKeyRecord = 0;
  int32_t nameKeyRecord = 0;
};

// An old record as the rules read it.
struct OldRecord {
  uint32_t slot = 0;
  const uint8_t* data = nullptr;
  const std::string* memo = nullptr;  // blank-filled to the old memo length
};

std::string fitted(std::string_view text, size_t length) {
  std::string s(text.substr(0, std::min(text.size(), length)));
  s.resize(length, ' ');
  return s;
}

std::string longBytes(int32_t v) {
  std::string s(4, '\0');
  encodeI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// What the rule of `row` gives for the old record.
std::string valueOf(const Row& row, const OldRecord& old, Derived& d) {
  std::string_view source;
  if (row.from != nullptr)
    source = std::string_view(reinterpret_cast<const char*>(old.data) + row.from->offset,
                              row.from->length);
  else if (row.rule->fromPlace == Place::kMemo)
    source = *old.memo;
  switch (row.rule->rule) {
    case Rule::kCopied: return fitted(source, row.length);
    case Rule::kUpperCased: return fitted(runtime::toUpper(source), row.length);
    case Rule::kSoundex: return fitted(layouts::soundexCode(runtime::toUpper(source)), row.length);
    case Rule::kSurnameSoundex: {
      const size_t comma = source.find(',');
      const std::string_view surname =
          comma == std::string_view::npos ? std::string_view() : source.substr(0, comma);
      return fitted(layouts::soundexCode(surname), row.length);
    }
    case Rule::kCemeteryName:
      return fitted(d.names->nameOf(decodeI32(reinterpret_cast<const uint8_t*>(source.data()))),
                    row.length);
    case Rule::kBlank: return std::string(row.length, ' ');
    case Rule::kOldSlot: return longBytes(static_cast<int32_t>(old.slot));
    case Rule::kCollidedOn: return fitted(d.collidedOn, row.length);
    case Rule::kIdKeyRecord: return longBytes(d.idKeyRecord);
    case Rule::kNameKeyRecord: return longBytes(d.nameKeyRecord);
  }
  return "";
}

// ---------------------------------------------------------------------------
// What is found, and how it is told.

struct Difference {
  std::string field;       // the new field's name, or the memo's
  std::string rule;        // the rule's words
  FieldDeclaration shape;  // the new field (its type and length); unused for the memo
  bool memo = false;
  std::string now;     // the new file's bytes
  std::string wanted;  // what the rule gives
  std::string note;    // a value that cannot be read: why
};

struct Listed {
  const char* status = "";  // "missing", "differing", "extra"
  uint32_t oldRecord = 0;   // 0 for an extra record
  std::string where;        // the new file the record is, or belongs, in
  uint32_t newRecord = 0;   // 0 for none
  std::string key;          // the fields that name the record
  std::string why;          // of a missing or extra record
  std::vector<Difference> differences;
};

struct Tally {
  uint64_t old = 0, carried = 0, refused = 0, missing = 0, differing = 0, extra = 0;
};

class Report {
 public:
  Report(const ReconcileOptions& options, std::FILE* out, std::FILE* err)
      : options_(options),
        csv_(options.format == ReconcileFormat::kCsv),
        lines_(csv_ ? err : out),
        rows_(out) {}

  bool listing() const { return options_.list || csv_; }
  void line(const std::string& text) { std::fprintf(lines_, "%s\n", text.c_str()); }

  void csvHeader() {
    if (csv_)
      std::fputs(
          "database,file,status,old_record,new_file,new_record,key,field,new_value,"
          "converted_value,rule,note\r\n",
          rows_);
  }

  void list(uint32_t database, const std::string& file, const std::vector<Listed>& entries) {
    for (const Listed& e : entries) {
      if (csv_) {
        auto row = [&](const std::string& field, const std::string& now, const std::string& wanted,
                       const std::string& rule, const std::string& note) {
          const std::string cells[] = {u(database), file,
                                       e.status,    e.oldRecord == 0 ? "" : u(e.oldRecord),
                                       e.where,     e.newRecord == 0 ? "" : u(e.newRecord),
                                       e.key,       field,
                                       now,         wanted,
                                       rule,        note};
          std::string text;
          for (const std::string& c : cells) {
            if (!text.empty()) text += ',';
            text += csvValue(c);
          }
          text += "\r\n";
          std::fputs(text.c_str(), rows_);
        };
        if (e.differences.empty()) row("", "", "", "", e.why);
        for (const Difference& d : e.differences)
          row(d.field, d.note.empty() ? shown(d, d.now, true, d.wanted) : "",
              shown(d, d.wanted, true, d.now), d.rule, d.note);
        continue;
      }
      std::string text = "    " + std::string(e.status) + ": ";
      if (e.oldRecord != 0) {
        text += "old record " + u(e.oldRecord) + " (" + e.key + ")";
        if (e.differences.empty())
          text += ": " + e.why;
        else
          text += ", record " + u(e.newRecord) + " of " + e.where + ": ";
      } else {
        text += "record " + u(e.newRecord) + " of " + e.where + " (" + e.key + "): " + e.why;
      }
      for (size_t i = 0; i < e.differences.size(); ++i) {
        const Difference& d = e.differences[i];
        if (i > 0) text += "; ";
        text += d.field + " ";
        if (!d.note.empty())
          text += "cannot be read (" + d.note + ")";
        else
          text += "is " + shown(d, d.now, false, d.wanted);
        text += ", the conversion makes " + shown(d, d.wanted, false, d.now) + " (" + d.rule + ")";
      }
      line(text);
    }
  }

  // A value of a row as the list shows it: a number, or a text without its
  // trailing blanks, in quotes (in CSV without them).  Two values that
  // would look the same but differ in their bytes are shown in hexadecimal.
  std::string shown(const Difference& d, const std::string& bytes, bool whole,
                    const std::string& other) const {
    std::string text = plainValue(d, bytes, whole);
    if (bytes != other && text == plainValue(d, other, whole)) {
      text.clear();
      appendHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text);
    }
    return text;
  }

  const TextDecoder& decoder() const { return decoder_; }

 private:
  std::string plainValue(const Difference& d, const std::string& bytes, bool whole) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!d.memo && shapeOf(d.shape) == FieldShape::kInteger && bytes.size() == d.shape.length) {
      std::string text;
      appendInteger(integerAt(d.shape, p), &text);
      return text;
    }
    const size_t length = textLength(p, bytes.size());
    constexpr size_t kShownMemo = 60;
    const bool cut = d.memo && !whole && length > kShownMemo;
    std::string text =
        decoder_.decode(std::string_view(bytes).substr(0, cut ? kShownMemo : length));
    if (csv_) return text;
    text = "\"" + text + (cut ? "...\"" : "\"");
    if (d.memo) text += " (" + plural(length, "character", "characters") + ")";
    return text;
  }

  static std::string csvValue(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  }

  const ReconcileOptions& options_;
  bool csv_;
  std::FILE* lines_;
  std::FILE* rows_;
  TextDecoder decoder_;
};

// The fields that name a record, from its data in a file's layout.
std::string keyOf(const Report& report, FileKind kind, const FileDeclaration& layout,
                  size_t dataLength, const uint8_t* data) {
  std::string key;
  for (const char* name : keyFieldsOf(kind)) {
    const FieldDeclaration* f = fieldNamed(layout, name);
    if (f == nullptr || size_t{f->offset} + f->length > dataLength) continue;
    if (!key.empty()) key += ", ";
    key += std::string(name) + " ";
    const uint8_t* p = data + f->offset;
    if (shapeOf(*f) == FieldShape::kInteger) {
      appendInteger(integerAt(*f, p), &key);
    } else if (shapeOf(*f) == FieldShape::kText) {
      key += "\"" +
             report.decoder().decode(
                 std::string_view(reinterpret_cast<const char*>(p), textLength(p, f->length))) +
             "\"";
    } else {
      appendHex(p, f->length, &key);
    }
  }
  return key;
}

// ---------------------------------------------------------------------------
// The walk over one old file.

// The target of an old record in one new file.
struct Target {
  Side* side = nullptr;
  SlotWindow* window = nullptr;
  const std::vector<Row>* rows = nullptr;
};

// Compares the old record with record `n` of the target: carried, missing
// or differing, counted and listed.
void judge(const Report& report, FileKind kind, const Side& old, const OldRecord& record,
           const std::string& oldMemoProblem, Target& target, uint32_t n, Derived& derived,
           bool refused, Tally* tally, std::vector<Listed>* listed) {
  Listed entry;
  entry.oldRecord = record.slot;
  entry.where = target.side->shown;
  entry.newRecord = n;
  auto missing = [&](const std::string& why) {
    ++tally->missing;
    if (!report.listing()) return;
    entry.status = "missing";
    entry.key = keyOf(report, kind, old.file.layout(), old.file.dataLength(), record.data);
    entry.why = why;
    listed->push_back(std::move(entry));
  };
  if (!target.side->usable()) return missing(target.side->problem);
  const uint8_t* data = nullptr;
  uint32_t link = 0;
  std::string why;
  switch (target.window->at(n, &data, &link, &why)) {
    case SlotWindow::Found::kNone: return missing(target.side->shown + " has no record " + u(n));
    case SlotWindow::Found::kDeleted:
      return missing("record " + u(n) + " of " + target.side->shown + " is marked deleted");
    case SlotWindow::Found::kUnread: return missing(target.side->path + ": " + why);
    case SlotWindow::Found::kLive: break;
  }
  std::string newMemo;
  std::string newMemoProblem;
  bool newMemoRead = false;
  // What each rule gives, held against the new record; the words of a
  // difference are only made for the fields that differ.
  std::string wanted, now, note;
  for (const Row& row : *target.rows) {
    note.clear();
    now.clear();
    if (row.rule->fromPlace == Place::kMemo && !oldMemoProblem.empty()) {
      note = "the old memo: " + oldMemoProblem;
    } else {
      wanted = valueOf(row, record, derived);
      if (row.to != nullptr) {
        const std::string_view bytes(reinterpret_cast<const char*>(data) + row.to->offset,
                                     row.to->length);
        if (bytes == wanted) continue;
        now = bytes;
      } else {
        if (!newMemoRead) {
          newMemoRead = true;
          if (!memoText(*target.side, link, &newMemo, &newMemoProblem)) newMemo.clear();
        }
        if (newMemoProblem.empty() && newMemo == wanted) continue;
        note = newMemoProblem;
        now = newMemo;
      }
    }
    Difference d;
    d.field = row.to != nullptr ? row.to->name : std::string(row.rule->name);
    d.rule = ruleWords(*row.rule);
    d.memo = row.to == nullptr;
    if (row.to != nullptr) d.shape = *row.to;
    d.note = note;
    if (note.empty()) {
      d.now = now;
      d.wanted = wanted;
    }
    entry.differences.push_back(std::move(d));
  }
  if (entry.differences.empty()) {
    ++(refused ? tally->refused : tally->carried);
    return;
  }
  ++tally->differing;
  if (!report.listing()) return;
  entry.status = "differing";
  entry.key = keyOf(report, kind, old.file.layout(), old.file.dataLength(), record.data);
  listed->push_back(std::move(entry));
}

// Counts and lists the live records of the target from slot `from` on that
// no old record gives (`expected` tells the ones that one does).
void countExtra(const Report& report, FileKind kind, Side& side, uint32_t from,
                const std::function<bool(uint32_t)>& expected, const std::string& why, Tally* tally,
                std::vector<Listed>* listed, std::vector<std::string>* notes) {
  if (!side.usable()) return;
  std::string problem;
  const bool read = side.file.forEachSlot(
      from, side.file.readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (prefix.deleted() || expected(n)) return;
        ++tally->extra;
        if (!report.listing()) return;
        Listed e;
        e.status = "extra";
        e.where = side.shown;
        e.newRecord = n;
        e.key = keyOf(report, kind, side.file.layout(), side.file.dataLength(), data);
        e.why = why;
        listed->push_back(std::move(e));
      },
      &problem);
  if (!read) notes->push_back(side.path + ": " + problem);
}

// What reconciling one file gave.
struct FileResult {
  Tally tally;
  std::vector<Listed> listed;
  std::vector<std::string> notes;  // below the counts: what kept records from being judged
  std::string notReconciled;       // the whole file could not be: why
  bool asItStands = false;
  std::string shown;         // the new file, as the lines name it
  std::string oldRecordsIn;  // the temporary file the old records are in, when they are
  std::string refusedShown;  // the file of refused records, as the line names it
};

// Walks the live records of the old file in order; `each` is handed every
// one with its memo text (or why it cannot be read).
bool walkOld(Side& old,
             const std::function<void(const OldRecord&, const std::string& memoProblem)>& each,
             const std::function<void(uint32_t, bool)>& slot, std::string* why) {
  std::string memo;
  return old.file.forEachSlot(
      1, old.file.readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (slot) slot(n, prefix.deleted());
        if (prefix.deleted()) return;
        std::string problem;
        if (!memoText(old, prefix.link, &memo, &problem)) memo.assign(old.memoLength, ' ');
        OldRecord record{n, data, &memo};
        each(record, problem);
      },
      why);
}

// A file whose records the rules carry one for one: the n-th live old
// record is record n of the new file, or, for a file in the new layout
// already, old slot n is new slot n.  `names` looks cemetery names up;
// `seen` is handed every old record.
void reconcileInOrder(const Report& report, FileKind kind, Side& old, Side& made,
                      const std::vector<FieldRule>& rules, bool sameSlots,
                      const LocationNames* names, FileResult* result,
                      const std::function<void(const OldRecord&)>& seen = {}) {
  std::vector<Row> rows;
  std::string oldProblem, newProblem;
  if (made.usable() && !resolveRows(rules, old, made, &rows, &oldProblem, &newProblem)) {
    if (!oldProblem.empty()) {
      result->notReconciled = oldProblem;
      return;
    }
    made.problem = newProblem;
  }
  SlotWindow window(made.file);
  Target target{&made, &window, &rows};
  CemeteryNames lookup(names);
  Derived derived;
  derived.names = &lookup;
  uint32_t count = 0;
  std::vector<uint8_t> oldLive;
  std::string why;
  const bool read = walkOld(
      old,
      [&](const OldRecord& record, const std::string& memoProblem) {
        ++result->tally.old;
        if (seen) seen(record);
        const uint32_t n = sameSlots ? record.slot : ++count;
        judge(report, kind, old, record, memoProblem, target, n, derived, false, &result->tally,
              &result->listed);
      },
      [&](uint32_t n, bool deleted) {
        if (sameSlots) {
          oldLive.resize(n, 0);
          oldLive[n - 1] = deleted ? 0 : 1;
        }
      },
      &why);
  if (!read) {
    result->notReconciled = old.path + ": " + why;
    return;
  }
  if (!made.usable()) {
    result->notes.push_back(made.problem);
    return;
  }
  if (sameSlots)
    countExtra(
        report, kind, made, 1, [&](uint32_t n) { return n <= oldLive.size() && oldLive[n - 1]; },
        "the old file has no live record in that slot", &result->tally, &result->listed,
        &result->notes);
  else
    countExtra(
        report, kind, made, count + 1, [](uint32_t) { return false; }, "no old record gives it",
        &result->tally, &result->listed, &result->notes);
}

// The location file: every old record is carried into the new file unless
// its cemetery number, or its name in upper case, repeats a record carried
// before it (the new file's keys admit no duplicates); then it is the next
// record of the file of refused records.  The key values are formed as the
// new location file's keys form them.
void reconcileLocation(const Report& report, Side& old, Side& made, Side& kept,
                       LocationNames* names, FileResult* result) {
  const FileDeclaration& clc = declarations().CLC;
  std::vector<FieldRule> carriedRules(std::begin(kLocationRules), std::end(kLocationRules));
  std::vector<FieldRule> refusedRules(std::begin(kRefusedLocationRules),
                                      std::end(kRefusedLocationRules));
  std::vector<Row> carriedRows, refusedRows;
  std::string oldProblem, newProblem;
  if (made.usable() &&
      !resolveRows(carriedRules, old, made, &carriedRows, &oldProblem, &newProblem)) {
    if (!oldProblem.empty()) {
      result->notReconciled = oldProblem;
      return;
    }
    made.problem = newProblem;
  }
  newProblem.clear();
  if (kept.usable() && !ofRefusedLayout(kept.file.header()))
    kept.problem = kept.path + ": it is not a file of refused location records (record length " +
                   u(kept.file.header().recordLength) + ", " +
                   plural(kept.file.header().keyCount, "key", "keys") + ")";
  if (kept.usable() &&
      !resolveRows(refusedRules, old, kept, &refusedRows, &oldProblem, &newProblem)) {
    if (!oldProblem.empty()) {
      result->notReconciled = oldProblem;
      return;
    }
    kept.problem = newProblem;
  }
  // The rows of the location rules over the program's own layout of the
  // new file, to form the key values the conversion's ADD compares.
  std::vector<const FieldRule*> byClcField;
  for (const FieldDeclaration& f : clc.fields) {
    const FieldRule* found = nullptr;
    for (const FieldRule& r : carriedRules)
      if (r.place == Place::kField && f.name == r.name) found = &r;
    byClcField.push_back(found);
  }
  std::vector<Row> clcRows;
  for (size_t i = 0; i < clc.fields.size(); ++i) {
    const FieldRule* r = byClcField[i];
    if (r == nullptr) continue;
    Row row;
    row.rule = r;
    row.to = &clc.fields[i];
    row.from = fieldNamed(old.file.layout(), r->from);
    row.length = clc.fields[i].length;
    if (row.from == nullptr) {
      result->notReconciled = old.path + ": it has no field " + r->from;
      return;
    }
    clcRows.push_back(row);
  }
  const int idKey = layouts::keyIndex(clc, "ID_KEY");
  const int nameKey = layouts::keyIndex(clc, "NAME_KEY");
  std::vector<datafile::KeyLayout> keyLayouts;
  for (const datafile::KeyDeclaration& k : clc.keys)
    keyLayouts.push_back(datafile::keyLayout(k, clc.fields));
  std::vector<std::map<datafile::KeyValue, uint32_t>> held(clc.keys.size());

  SlotWindow madeWindow(made.file), keptWindow(kept.file);
  Target carried{&made, &madeWindow, &carriedRows};
  Target refused{&kept, &keptWindow, &refusedRows};
  uint32_t carriedCount = 0, refusedCount = 0;
  std::string why;
  const bool read = walkOld(
      old,
      [&](const OldRecord& record, const std::string& memoProblem) {
        ++result->tally.old;
        Derived derived;
        std::vector<uint8_t> image = clc.buffer;
        for (const Row& row : clcRows) {
          const std::string v = valueOf(row, record, derived);
          std::memcpy(image.data() + row.to->offset, v.data(), row.length);
        }
        std::vector<datafile::KeyValue> values;
        std::vector<uint32_t> holders;
        for (size_t k = 0; k < clc.keys.size(); ++k) {
          values.push_back(datafile::makeKeyValue(keyLayouts[k], clc.keys[k].flags, image));
          const bool keyed = (clc.keys[k].flags & datafile::KEY_BLANKS) != 0 ||
                             !datafile::isBlankKey(keyLayouts[k], values.back());
          const auto it = held[k].find(values.back());
          holders.push_back(keyed && it != held[k].end() ? it->second : 0);
          if (!keyed) values.back().clear();
        }
        bool repeats = false;
        for (uint32_t h : holders) repeats = repeats || h != 0;
        if (repeats) {
          derived.idKeyRecord = idKey < 0 ? 0 : static_cast<int32_t>(holders[idKey]);
          derived.nameKeyRecord = nameKey < 0 ? 0 : static_cast<int32_t>(holders[nameKey]);
          derived.collidedOn = derived.idKeyRecord != 0 && derived.nameKeyRecord != 0
                                   ? "ID_KEY NAME_KEY"
                               : derived.idKeyRecord != 0 ? "ID_KEY"
                                                          : "NAME_KEY";
          judge(report, FileKind::kLocation, old, record, memoProblem, refused, ++refusedCount,
                derived, true, &result->tally, &result->listed);
          return;
        }
        ++carriedCount;
        for (size_t k = 0; k < clc.keys.size(); ++k)
          if (!values[k].empty()) held[k].emplace(values[k], carriedCount);
        const FieldDeclaration* id = fieldNamed(clc, "CEMT_ID_NUM");
        const FieldDeclaration* name = fieldNamed(clc, "CEMT_NAME");
        if (id != nullptr && name != nullptr)
          names->byNumber.emplace(
              decodeI32(image.data() + id->offset),
              std::string(reinterpret_cast<const char*>(image.data()) + name->offset,
                          name->length));
        judge(report, FileKind::kLocation, old, record, memoProblem, carried, carriedCount, derived,
              false, &result->tally, &result->listed);
      },
      {}, &why);
  if (!read) {
    result->notReconciled = old.path + ": " + why;
    return;
  }
  if (!made.usable()) result->notes.push_back(made.problem);
  if (!kept.usable() && (refusedCount > 0 || kept.there)) result->notes.push_back(kept.problem);
  if (kept.usable() || refusedCount > 0) result->refusedShown = kept.shown;
  countExtra(
      report, FileKind::kLocation, made, carriedCount + 1, [](uint32_t) { return false; },
      "no old record gives it", &result->tally, &result->listed, &result->notes);
  countExtra(
      report, FileKind::kLocation, kept, refusedCount + 1, [](uint32_t) { return false; },
      "no old record the conversion refuses gives it", &result->tally, &result->listed,
      &result->notes);
}

// The cemetery names of a new location file as it stands: for a location
// file whose old records cannot be read.
void namesAsTheyStand(Side& made, LocationNames* names) {
  if (!made.usable()) return;
  const FieldDeclaration* id = fieldNamed(made.file.layout(), "CEMT_ID_NUM");
  const FieldDeclaration* name = fieldNamed(made.file.layout(), "CEMT_NAME");
  if (id == nullptr || name == nullptr) return;
  std::string why;
  (void)made.file.forEachSlot(
      1, made.file.readableSlots(),
      [&](uint32_t, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (prefix.deleted()) return;
        names->byNumber.emplace(
            decodeI32(data + id->offset),
            std::string(reinterpret_cast<const char*>(data) + name->offset, name->length));
      },
      &why);
}

// ---------------------------------------------------------------------------
// The installation.

std::string shownIn(const std::string& dir, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::weakly_canonical(dir, ec);
  const std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
  const std::string relative = full.lexically_relative(base).string();
  if (relative.empty() || relative.rfind("..", 0) == 0) return path;
  return relative;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

const char* kFieldOf[] = {"D_NAME", "L_NAME", "R_NAME"};

// The newest entry of the journal an interrupted run left in `dir`: its
// database's old records may be under the temporary names.  False when
// there is none; `why` says a journal that cannot be read.
bool readJournalIn(const std::string& dir, layouts::JournalEntry* entry, std::string* why) {
  const std::string path = datafile::resolveOnDisk(dir + "/" + layouts::kJournalFileName);
  bool found = false;
  const int rc = layouts::readJournalAt(path, entry, &found);
  if (rc != 0) *why = path + ": it cannot be read: " + errorWords(rc);
  return rc == 0 && found;
}

// The temporary name a conversion keeps a database's old file of `kind`
// under while it converts it, as the program's declarations give it.
std::string temporaryName(FileKind kind, const std::string& release) {
  const layouts::FileDeclarations& all = declarations();
  switch (kind) {
    case FileKind::kLocation: return all.CLX.diskName();
    case FileKind::kCemetery: return (release == "2.X" ? all.CMP : all.CT3).diskName();
    case FileKind::kRemarks: return all.RMT.diskName();
  }
  return "";
}

class Reconciler {
 public:
  Reconciler(const std::string& oldDir, const std::string& newDir, const ReconcileOptions& options,
             std::FILE* out, std::FILE* err)
      : oldDir_(oldDir), newDir_(newDir), options_(options), report_(options, out, err) {}

  int run(std::FILE* err) {
    if (!platform::env().isDirectory(newDir_)) {
      std::fprintf(err, "hvdat reconcile: %s: there is no such folder; nothing was reconciled\n",
                   newDir_.c_str());
      return 1;
    }
    Profile profile;
    std::string why;
    if (!readProfile(oldDir_, &profile, &why)) {
      std::fprintf(err, "hvdat reconcile: %s; nothing was reconciled\n", why.c_str());
      return 1;
    }
    std::string journalProblem;
    interrupted_ = readJournalIn(oldDir_, &journal_, &journalProblem);
    std::string release = options_.release, toldBy;
    if (release.empty()) {
      for (const ProfileDatabase& db : profile.databases) {
        DataFileReader file;
        const std::string& path = db.path(FileKind::kCemetery);
        if (path.empty() || !file.open(path, &why)) continue;
        const Shape s = layoutShape(FileKind::kCemetery, file.header());
        if (s == Shape::kOld2X || s == Shape::kOld3X) {
          release = s == Shape::kOld2X ? "2.X" : "3.X";
          toldBy = shownIn(oldDir_, path);
          break;
        }
      }
      if (release.empty() && interrupted_ &&
          (journal_.release == "2.X" || journal_.release == "3.X")) {
        release = journal_.release;
        toldBy = layouts::kJournalFileName;
      }
      if (release.empty()) {
        std::fprintf(err,
                     "hvdat reconcile: %s: no cemetery file of its profile has the layout of "
                     "release 2.X or 3.X, so the release cannot be told; give --from=2.X or "
                     "--from=3.X\n",
                     oldDir_.c_str());
        return 1;
      }
    }
    release_ = release;
    const size_t slash = profile.path.find_last_of('/');
    profileDir_ = slash == std::string::npos ? "." : profile.path.substr(0, slash);
    report_.csvHeader();
    report_.line("hvdat reconcile: " + oldDir_ + " against " + newDir_ + ": release " + release +
                 (toldBy.empty()                    ? " (given)"
                  : toldBy == layouts::kJournalFileName ? " (told by " + toldBy + ")"
                                                    : " (told by the layout of " + toldBy + ")"));
    if (!journalProblem.empty())
      report_.line(journalProblem + "; the temporary files are not read");
    if (interrupted_)
      report_.line("interrupted run: database " +
                   report_.decoder().decode(withoutPadding(journal_.DESC)) + " (" +
                   layouts::journalStepText(journal_.step) + ", from " + journal_.release +
                   "): its old records are read under the temporary names where they are");
    const std::string tables = useOptionsFileOf(newDir_);
    if (!tables.empty())
      report_.line("upper case, soundex codes and key values with the tables of " + tables);
    for (const ProfileDatabase& db : profile.databases) {
      report_.line("database " + u(db.number) + ": " + report_.decoder().decode(db.description));
      for (FileKind kind : {FileKind::kLocation, FileKind::kCemetery, FileKind::kRemarks})
        reconcileFile(db, kind);
    }
    report_.line(lastLine());
    return missing_ + differing_ + extra_ + notReconciled_ == 0 ? 0 : 1;
  }

 private:
  // The database the interrupted run's journal names.
  bool interruptedAt(const ProfileDatabase& db) const {
    return interrupted_ && datafile::trimmedName(journal_.D_NAME) == db.names[0] &&
           datafile::trimmedName(journal_.L_NAME) == db.names[1] &&
           datafile::trimmedName(journal_.R_NAME) == db.names[2];
  }
  // The release a database is converted from: that of the journal for the
  // database an interrupted run left, else the run's.
  std::string releaseOf(const ProfileDatabase& db) const {
    return interruptedAt(db) ? journal_.release : release_;
  }

  // Where the old records of a database's file are: under its own name,
  // or, for the database an interrupted run left, under the temporary name
  // when a file of an old layout is there.
  std::string oldRecordsOf(const ProfileDatabase& db, FileKind kind) const {
    const std::string& own = db.path(kind);
    if (!interruptedAt(db)) return own;
    const std::string temporary =
        datafile::resolveOnDisk(profileDir_ + "/" + temporaryName(kind, releaseOf(db)));
    DataFileReader file;
    std::string why;
    if (!platform::env().exists(temporary) || !file.open(temporary, &why)) return own;
    const Shape s = layoutShape(kind, file.header());
    return s == Shape::kNew || s == Shape::kOther ? own : temporary;
  }

  void reconcileFile(const ProfileDatabase& db, FileKind kind) {
    const int k = static_cast<int>(kind);
    const std::string& name = db.names[k];
    const std::string release = releaseOf(db);
    const std::string newPath = profileFilePath(newDir_, name);
    FileResult result;
    result.shown =
        name.empty() ? std::string("(blank ") + kFieldOf[k] + ")" : shownIn(newDir_, newPath);
    const std::string head = std::string("  ") + kindWords(kind) + " " + result.shown;
    if (kind == FileKind::kRemarks && release == "3.X") {
      report_.line(head + ": not converted from 3.X (only its keys are rebuilt)");
      return;
    }
    if (name.empty()) {
      result.notReconciled = "database " + u(db.number) + " has a blank " + kFieldOf[k];
    } else if (const std::string fault = profileNameFault(profileDir_, name); !fault.empty()) {
      result.notReconciled = "its " + std::string(kFieldOf[k]) + " " + fault;
    }
    if (!result.notReconciled.empty()) return told(db, kind, head, result);
    // A file is known by its own name, where its old records may be.
    const std::string key = canonical(db.paths[k]);
    const std::string oldPath = oldRecordsOf(db, kind);
    const auto done = reconciled_.find(key);
    if (done != reconciled_.end()) {
      report_.line(head + ": reconciled with database " + u(done->second));
      return;
    }
    reconciled_.emplace(key, db.number);

    Side old, made;
    old.open(oldPath, shownIn(oldDir_, oldPath));
    made.open(newPath, result.shown);
    if (oldPath != db.paths[k]) result.oldRecordsIn = old.shown;
    if (old.usable())
      judgeFile(db, kind, key, release, old, made, &result);
    else
      result.notReconciled = old.problem;
    // The cemetery names of a location file whose old records cannot be
    // judged are taken from the new file as it stands.
    if (kind == FileKind::kLocation && !result.notReconciled.empty()) {
      names_[key].byNumber.clear();
      namesAsTheyStand(made, &names_[key]);
    }
    told(db, kind, head, result);
  }

  void judgeFile(const ProfileDatabase& db, FileKind kind, const std::string& key,
                 const std::string& release, Side& old, Side& made, FileResult* result) {
    const Shape was = layoutShape(kind, old.file.header());
    if (made.usable() && layoutShape(kind, made.file.header()) != Shape::kNew)
      made.problem = made.path + ": it does not have the new " + kindWords(kind) + " layout (" +
                     "record length " + u(made.file.header().recordLength) + ", " +
                     plural(made.file.header().keyCount, "key", "keys") + ")";
    const bool releaseLayout = kind == FileKind::kLocation ? was == Shape::kOld
                               : release == "2.X"          ? was == Shape::kOld2X
                                                           : was == Shape::kOld3X;
    if (was == Shape::kNew) {
      // Converted before: carried as it stands, slot for slot.
      result->asItStands = true;
      LocationNames* names = kind == FileKind::kLocation ? &names_[key] : nullptr;
      const FieldDeclaration* id = fieldNamed(old.file.layout(), "CEMT_ID_NUM");
      const FieldDeclaration* nm = fieldNamed(old.file.layout(), "CEMT_NAME");
      const std::vector<FieldRule> rules =
          made.usable() ? asItStands(made) : std::vector<FieldRule>();
      reconcileInOrder(
          report_, kind, old, made, rules, true, nullptr, result, [&](const OldRecord& record) {
            if (names == nullptr || id == nullptr || nm == nullptr) return;
            names->byNumber.emplace(
                decodeI32(record.data + id->offset),
                std::string(reinterpret_cast<const char*>(record.data) + nm->offset, nm->length));
          });
    } else if (!releaseLayout) {
      result->notReconciled = old.path + ": it has neither the " +
                              (kind == FileKind::kLocation ? std::string("old") : release) + " " +
                              kindWords(kind) + " layout nor the new one (record length " +
                              u(old.file.header().recordLength) + ", " +
                              plural(old.file.header().keyCount, "key", "keys") + ")";
    } else if (kind == FileKind::kLocation) {
      Side kept;
      const std::string keptPath = datafile::resolveOnDisk(
          datafile::replaceExtension(made.path, layouts::kRefusedLocationsExtension));
      kept.open(keptPath, shownIn(newDir_, keptPath));
      reconcileLocation(report_, old, made, kept, &names_[key], result);
    } else if (kind == FileKind::kCemetery) {
      const auto found = names_.find(canonical(db.path(FileKind::kLocation)));
      reconcileInOrder(report_, kind, old, made,
                       std::vector<FieldRule>(std::begin(kCemeteryRules), std::end(kCemeteryRules)),
                       false, found == names_.end() ? nullptr : &found->second, result);
    } else {
      reconcileInOrder(report_, kind, old, made,
                       std::vector<FieldRule>(std::begin(kRemarksRules), std::end(kRemarksRules)),
                       false, nullptr, result);
    }
  }

  void told(const ProfileDatabase& db, FileKind kind, const std::string& head,
            const FileResult& r) {
    if (!r.notReconciled.empty()) {
      ++notReconciled_;
      report_.line(head + ": not reconciled: " + r.notReconciled);
      return;
    }
    const Tally& t = r.tally;
    std::string text =
        head + (r.oldRecordsIn.empty() ? "" : " (its old records in " + r.oldRecordsIn + ")") +
        (r.asItStands ? " (in the new layout already)" : "") + ": " +
        plural(t.old, "old record", "old records") + ": " + u(t.carried) + " carried, ";
    if (kind == FileKind::kLocation && !r.asItStands)
      text += u(t.refused) + " refused as " + (t.refused == 1 ? "duplicate" : "duplicates") +
              (r.refusedShown.empty() ? "" : " (in " + r.refusedShown + ")") + ", ";
    text += u(t.missing) + " missing, " + u(t.differing) + " differing, " + u(t.extra) + " extra";
    report_.line(text);
    for (const std::string& note : r.notes) report_.line("    " + note);
    if (report_.listing()) report_.list(db.number, r.shown, r.listed);
    old_ += t.old;
    accounted_ += t.carried + t.refused;
    missing_ += t.missing;
    differing_ += t.differing;
    extra_ += t.extra;
  }

  std::string lastLine() const {
    const uint64_t wrong = missing_ + differing_;
    std::string text;
    if (wrong == 0 && notReconciled_ == 0) {
      text = "every old record is in the new files: " + plural(accounted_, "record", "records");
      if (extra_ > 0)
        text += ", but the new files hold " + plural(extra_, "record", "records") + " more";
      return text;
    }
    text = u(wrong) + " of " + u(old_) + " old records " +
           (wrong == 1 ? "is not in the new files as the conversion makes it"
                       : "are not in the new files as the conversion makes them");
    if (extra_ > 0)
      text += ", and the new files hold " + plural(extra_, "record", "records") + " more";
    if (notReconciled_ > 0)
      text += "; " + plural(notReconciled_, "file", "files") + " could not be reconciled";
    return text;
  }

  std::string oldDir_, newDir_;
  const ReconcileOptions& options_;
  Report report_;
  std::string release_;
  bool interrupted_ = false;
  layouts::JournalEntry journal_;                   // of the interrupted run, when interrupted_
  std::string profileDir_;                      // the folder of OLD_DIR's profile, on disk
  std::map<std::string, uint32_t> reconciled_;  // old file -> the database that reconciled it
  std::map<std::string, LocationNames> names_;  // old location file -> its cemetery names
  uint64_t old_ = 0, accounted_ = 0, missing_ = 0, differing_ = 0, extra_ = 0;
  uint64_t notReconciled_ = 0;
};

const char kReconcileUsage[] =
    "Usage: hvdat reconcile OLD_DIR NEW_DIR [--from=2.X|3.X] [--list] [--format text|csv]\n"
    "\n"
    "Holds an installation before its conversion (OLD_DIR: the backup hvconv\n"
    "--backup made, or any copy) against the converted one (NEW_DIR).  For every\n"
    "database of OLD_DIR's profile, every live record of its old location file,\n"
    "cemetery file and (2.X) remarks-name file must be in its new file in NEW_DIR\n"
    "(a location record the conversion refuses as a duplicate in the file of\n"
    "refused records, LOC1.DUP beside LOC1.DAT), with every field as the\n"
    "conversion makes it: copied, upper-cased, the soundex codes, the cemetery\n"
    "name looked up by its number in the new location file, the memo texts.  The\n"
    "n-th live old record is record n of the new file.  A file that several\n"
    "databases share is reconciled once.  Both folders are only read.\n"
    "\n"
    "Per database and file it prints the old records, those carried, refused as\n"
    "duplicates (location), missing and differing, and the new records no old\n"
    "record gives (extra); the last line sums up: \"every old record is in the new\n"
    "files: N records\", or \"M of N old records are not in the new files as the\n"
    "conversion makes them\".\n"
    "\n"
    "  --from=2.X|3.X  the release of OLD_DIR (without it, told by the layout of\n"
    "                  its cemetery files)\n"
    "  --list          every missing, differing and extra record: its old slot,\n"
    "                  its key fields, and each field that differs with the value\n"
    "                  found and the value the conversion makes\n"
    "  --format csv    the list as CSV rows on standard output (one per field that\n"
    "                  differs); the counts and the last line go to standard error\n"
    "\n"
    "Exit code: 0 every old record is in the new files and nothing else is; 1\n"
    "anything missing, differing or extra, a file that could not be reconciled,\n"
    "a folder or OLD_DIR's profile that cannot be read, or a release that cannot\n"
    "be told; 2 bad command line.\n";

}  // namespace

int reconcileInstallations(const std::string& oldDir, const std::string& newDir,
                           const ReconcileOptions& options, std::FILE* out, std::FILE* err) {
  Reconciler reconciler(oldDir, newDir, options, out, err);
  const int rc = reconciler.run(err);
  if (std::fflush(out) != 0 || std::ferror(out)) return 1;
  return rc;
}

namespace {

// A bad command line: what is wrong in one line, then where the help is.
int badCommandLine(const std::string& what) {
  std::fprintf(stderr, "hvdat reconcile: %s\ntry 'hvdat reconcile --help'\n", what.c_str());
  return 2;
}

}  // namespace

int reconcileCommand(int argc, char** argv) {
  std::vector<std::string> dirs;
  ReconcileOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // An option's value, as "--name value" or "--name=value".
    std::string v;
    bool missingValue = false;
    auto valued = [&](const std::string& name) {
      if (a.compare(0, name.size() + 1, name + "=") == 0) {
        v = a.substr(name.size() + 1);
        return true;
      }
      if (a != name) return false;
      if (i + 1 < argc)
        v = argv[++i];
      else
        missingValue = true;
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kReconcileUsage, stdout);
      return 0;
    } else if (a == "--list") {
      options.list = true;
    } else if (valued("--from")) {
      if (missingValue) return badCommandLine("--from needs a value");
      if (v != "2.X" && v != "2.x" && v != "3.X" && v != "3.x")
        return badCommandLine("--from takes 2.X or 3.X, not " + v);
      options.release = v[0] == '2' ? "2.X" : "3.X";
    } else if (valued("--format")) {
      if (missingValue) return badCommandLine("--format needs a value");
      if (v == "text")
        options.format = ReconcileFormat::kText;
      else if (v == "csv")
        options.format = ReconcileFormat::kCsv;
      else
        return badCommandLine("--format takes text or csv, not " + v);
    } else if (!a.empty() && a[0] == '-') {
      return badCommandLine("unknown option " + a);
    } else if (dirs.size() < 2) {
      dirs.push_back(a);
    } else {
      return badCommandLine("more than two folders given");
    }
  }
  if (dirs.empty())
    return badCommandLine(
        "OLD_DIR and NEW_DIR are missing: the installation before its conversion and the "
        "converted one");
  if (dirs.size() < 2) return badCommandLine("NEW_DIR is missing: the converted installation");
  return reconcileInstallations(dirs[0], dirs[1], options, stdout, stderr);
}

}  // namespace hv::tools
