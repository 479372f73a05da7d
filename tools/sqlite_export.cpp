#include "tools/sqlite_export.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "datafile/disk_names.h"
#include "platform/env.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/profile_files.h"

namespace hv::tools {
namespace {

std::string u(uint64_t n) { return std::to_string(n); }

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An SQL identifier in double quotes.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

const char* sqlType(FieldShape shape) {
  switch (shape) {
    case FieldShape::kInteger: return "INTEGER";
    case FieldShape::kReal: return "REAL";
    case FieldShape::kText: return "TEXT";
    case FieldShape::kHex: return "BLOB";
  }
  return "TEXT";
}

struct Table {
  std::string name;
  std::vector<std::string> columns;  // after database and record, before file
  std::vector<std::string> types;
  uint64_t rows = 0;

  // The column of this name (in any letter case), added when missing.
  size_t column(const std::string& name, const char* type, bool* added) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (folded(columns[i]) == folded(name)) return i;
    columns.push_back(name);
    types.push_back(type);
    *added = true;
    return columns.size() - 1;
  }
};

// One data file to export, opened, with where its values go.
struct Source {
  FileKind kind;
  bool profile = false;
  uint32_t database = 0;
  std::string name;  // its name in the file column
  std::unique_ptr<DataFileReader> file;
  std::unique_ptr<MemoReader> memo;
  Table* table = nullptr;
  std::vector<size_t> fieldColumns;  // per field, the table column
  size_t memoColumn = SIZE_MAX;
};

class Database {
 public:
  ~Database() {
    if (db_ != nullptr) sqlite3_close(db_);
  }
  bool open(const std::string& path) { return sqlite3_open(path.c_str(), &db_) == SQLITE_OK; }
  bool exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3* handle() { return db_; }
  std::string message() const { return db_ == nullptr ? "out of memory" : sqlite3_errmsg(db_); }
  void close() {
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  ~Statement() { sqlite3_finalize(stmt_); }
  bool prepare(sqlite3* db, const std::string& sql) {
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A failure of the export, said on `err`.  Always 1, the exit code.
int fail(std::FILE* err, const std::string& text) {
  std::fprintf(err, "hvdat export: %s\n", text.c_str());
  return 1;
}

// The name a data file goes by in the file column: its name as on disk,
// after the folder of the profile file (a file the profile names in a
// folder below it keeps that folder, "OLD/LOC2.DAT"); a file outside that
// folder by its whole path.  Two names of the profile that find the same
// file on disk ("loc2" and "LOC2") give the same name.
std::string nameInExport(const Profile& profile, const std::string& path) {
  const std::string folder = profile.path.substr(0, profile.path.find_last_of('/') + 1);
  return !folder.empty() && path.size() > folder.size() &&
                 path.compare(0, folder.size(), folder) == 0
             ? path.substr(folder.size())
             : path;
}

// Opens every file of the profile, each once, before anything is written,
// so that a file that cannot be read stops the export before it starts.
class SourceOpener {
 public:
  SourceOpener(const Profile& profile, std::vector<Source>* sources, std::string* why)
      : profile_(profile), sources_(sources), why_(why) {}

  // Adds one file; `namedBy` says which field of the profile names it.
  bool add(const std::string& path, FileKind kind, bool isProfile, uint32_t database,
           const std::string& namedBy) {
    if (!seen_.insert((isProfile ? "P" : u(static_cast<unsigned>(kind))) + path).second)
      return true;
    if (path.empty()) {
      *why_ = profile_.path + ": " + namedBy + " is blank";
      return false;
    }
    Source s;
    s.kind = kind;
    s.profile = isProfile;
    s.database = database;
    s.name = nameInExport(profile_, path);
    s.file = std::make_unique<DataFileReader>();
    if (!s.file->open(path, why_)) {
      *why_ = path + ": " + *why_ + (namedBy.empty() ? "" : " (" + namedBy + ")");
      return false;
    }
    if ((s.file->header().attributes & datafile::kAttrEncipheredRecords) != 0) {
      *why_ = path + ": its records are enciphered, which hvdat does not read";
      return false;
    }
    sources_->push_back(std::move(s));
    return true;
  }

 private:
  const Profile& profile_;
  std::vector<Source>* sources_;
  std::string* why_;
  std::set<std::string> seen_;
};

// The profile file first, then the three files of every database in turn.
bool openSources(const Profile& profile, std::vector<Source>* sources, std::string* why) {
  SourceOpener opener(profile, sources, why);
  if (!opener.add(profile.path, FileKind::kCemetery, true, 0, "")) return false;
  static const char* kFields[] = {"D_NAME", "L_NAME", "R_NAME"};
  for (const ProfileDatabase& db : profile.databases)
    for (int k = 0; k < 3; ++k)
      if (!opener.add(db.paths[k], static_cast<FileKind>(k), false, db.number,
                      "the " + std::string(kFields[k]) + " of database " + u(db.number)))
        return false;
  return true;
}

// Gives each file its table and each of its fields (and its memo) a column
// there, and opens the memo files.  A memo file that cannot be opened leaves
// the memo texts NULL and the result 1; the rest is still exported.
int placeColumns(std::vector<Source>& sources, std::map<std::string, Table>& tables,
                 const TextDecoder& decoder, std::FILE* err) {
  int result = 0;
  std::string why;
  for (Source& s : sources) {
    static const char* kTables[] = {"cemetery", "location", "remarks_name"};
    s.table = &tables[s.profile ? "profile" : kTables[static_cast<int>(s.kind)]];
    const datafile::FileDeclaration& layout = s.file->layout();
    std::vector<std::string> names;
    for (const auto& f : layout.fields) names.push_back(decoder.decode(f.name));
    const bool hasMemo = (s.file->header().attributes & datafile::kAttrMemo) != 0;
    if (hasMemo) {
      const std::string memoName = withoutPadding(s.file->header().memoName);
      names.push_back(memoName.empty() ? "MEMO" : decoder.decode(memoName));
    }
    names = distinctNames(names, {"database", "record", "file"});
    bool added = false;
    for (size_t i = 0; i < layout.fields.size(); ++i)
      s.fieldColumns.push_back(
          s.table->column(names[i], sqlType(shapeOf(layout.fields[i])), &added));
    if (hasMemo) {
      s.memoColumn = s.table->column(names.back(), "TEXT", &added);
      s.memo = std::make_unique<MemoReader>();
      if (!s.memo->open(memoFileOf(s.file->path()), &why)) {
        std::fprintf(err, "hvdat export: %s: %s; the memo texts of %s are NULL\n",
                     s.memo->path().c_str(), why.c_str(),
                     datafile::lastComponent(s.file->path()).c_str());
        s.memo.reset();
        result = 1;
      }
    }
  }
  return result;
}

// The SQLite file while it is written, under a temporary name beside the
// output; on any failure it is closed and removed, so nothing is left behind.
struct Export {
  std::string output;
  std::string temporary;
  std::FILE* err;
  Database db;

  // Closes and removes the file and says `text`.  Always false.
  bool abandon(const std::string& text) {
    db.close();
    (void)platform::env().remove(temporary);
    fail(err, text);
    return false;
  }
  // Abandons the export after SQLite refused `doing`, with SQLite's words.
  bool sqlFailed(const std::string& doing) {
    const std::string message = db.message();
    return abandon(output + ": " + doing + " failed: " + message + "; nothing was exported");
  }
};

// Creates the file, starts the one transaction and creates the tables: one
// per kind of file, and databases, the files each database is made of.
bool startExport(Export& x, const std::vector<std::string>& tableOrder,
                 std::map<std::string, Table>& tables) {
  if (!x.db.open(x.temporary)) return x.sqlFailed("creating the file");
  // The file is new and removed on any failure, so it needs no journal.
  if (!x.db.exec("PRAGMA journal_mode=OFF") || !x.db.exec("PRAGMA synchronous=OFF") ||
      !x.db.exec("BEGIN"))
    return x.sqlFailed("starting the transaction");
  for (const std::string& name : tableOrder) {
    const Table& t = tables[name];
    std::string sql =
        "CREATE TABLE " + quoted(t.name) + " (\"database\" INTEGER, \"record\" INTEGER";
    for (size_t i = 0; i < t.columns.size(); ++i)
      sql += ", " + quoted(t.columns[i]) + " " + t.types[i];
    if (!x.db.exec(sql + ", \"file\" TEXT)")) return x.sqlFailed("creating table " + t.name);
  }
  if (!x.db.exec("CREATE TABLE \"databases\" (\"database\" INTEGER PRIMARY KEY, "
                 "\"cemetery_file\" TEXT, \"location_file\" TEXT, \"remarks_name_file\" TEXT)"))
    return x.sqlFailed("creating table databases");
  return true;
}

// A row of databases for every database of the profile, naming its three
// files as the file column of their rows names them, so that a database
// finds the rows of a file it shares with another.
bool writeDatabases(Export& x, const Profile& profile) {
  Statement insert;
  if (!insert.prepare(x.db.handle(), "INSERT INTO \"databases\" VALUES (?, ?, ?, ?)"))
    return x.sqlFailed("preparing the rows of databases");
  sqlite3_stmt* st = insert.get();
  for (const ProfileDatabase& db : profile.databases) {
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, db.number);
    std::string names[3];
    for (int k = 0; k < 3; ++k) {
      names[k] = nameInExport(profile, db.paths[k]);
      sqlite3_bind_text(st, k + 2, names[k].data(), static_cast<int>(names[k].size()),
                        SQLITE_STATIC);
    }
    if (sqlite3_step(st) != SQLITE_DONE) return x.sqlFailed("writing a row of databases");
  }
  return true;
}

// Binds the fields of one record to their columns; a field beyond the
// record, and a real that is not finite, stay NULL.  The texts are decoded
// into `texts`, which must outlive the row's step.
void bindFields(sqlite3_stmt* st, const Source& s, const uint8_t* data, const TextDecoder& decoder,
                std::vector<std::string>& texts) {
  const datafile::FileDeclaration& layout = s.file->layout();
  const size_t dataLength = s.file->dataLength();
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const datafile::FieldDeclaration& f = layout.fields[i];
    const int at = static_cast<int>(s.fieldColumns[i]) + 3;
    if (size_t{f.offset} + f.length > dataLength) continue;  // NULL
    const uint8_t* p = data + f.offset;
    switch (shapeOf(f)) {
      case FieldShape::kInteger: sqlite3_bind_int64(st, at, integerAt(f, p)); break;
      case FieldShape::kReal:
        if (std::isfinite(realAt(p))) sqlite3_bind_double(st, at, realAt(p));
        break;
      case FieldShape::kText:
        texts[i].clear();
        decoder.append(p, textLength(p, f.length), &texts[i]);
        sqlite3_bind_text(st, at, texts[i].data(), static_cast<int>(texts[i].size()),
                          SQLITE_STATIC);
        break;
      case FieldShape::kHex: sqlite3_bind_blob(st, at, p, f.length, SQLITE_STATIC); break;
    }
  }
}

// The buffers the rows of one file are bound from; they outlive each step.
struct RowTexts {
  std::vector<std::string> fields;
  std::string memo;     // the memo text, decoded
  std::string memoRaw;  // the memo text as stored
  std::string problem;  // why a memo could not be read
};

// Binds the memo text of record n, or says on `err` why it stays NULL
// (a chain that is broken or cannot be read) and returns false.
bool bindMemo(sqlite3_stmt* st, const Source& s, uint32_t n, const datafile::RecordPrefix& prefix,
              const TextDecoder& decoder, RowTexts& texts, std::FILE* err) {
  const int at = static_cast<int>(s.memoColumn) + 3;
  MemoChain chain = MemoChain::kWhole;
  uint32_t brokenAt = 0;
  size_t length = 0;
  bool whole = true;
  if (prefix.link != 0) {
    size_t stored = 0;
    whole = s.memo->readText(prefix.link, s.file->header().memoLength, &texts.memoRaw, &chain,
                             &brokenAt, &texts.problem, &stored) &&
            chain == MemoChain::kWhole;
    if (whole) length = textLength(reinterpret_cast<const uint8_t*>(texts.memoRaw.data()), stored);
  }
  if (whole) {
    texts.memo.clear();
    decoder.append(reinterpret_cast<const uint8_t*>(texts.memoRaw.data()), length, &texts.memo);
    sqlite3_bind_text(st, at, texts.memo.data(), static_cast<int>(texts.memo.size()),
                      SQLITE_STATIC);
    return true;
  }
  std::fprintf(err, "hvdat export: %s: record %u: its memo chain %s; its memo is NULL\n",
               s.file->path().c_str(), n,
               chain == MemoChain::kLeavesFile
                   ? ("leaves the memo file at block " + u(brokenAt)).c_str()
               : chain == MemoChain::kLoops ? ("comes back to block " + u(brokenAt)).c_str()
                                            : ("cannot be read: " + texts.problem).c_str());
  return false;
}

// Writes a row for every live record of one file.  A memo lost sets the
// result to 1; a row SQLite refuses or a file that cannot be read
// abandons the export.
bool writeRows(Export& x, Source& s, const TextDecoder& decoder, RowTexts& texts, int* result) {
  Table& t = *s.table;
  const datafile::FileDeclaration& layout = s.file->layout();
  std::string sql = "INSERT INTO " + quoted(t.name) + " VALUES (?, ?";
  for (size_t i = 0; i < t.columns.size(); ++i) sql += ", ?";
  Statement insert;
  if (!insert.prepare(x.db.handle(), sql + ", ?)"))
    return x.sqlFailed("preparing the rows of " + t.name);
  sqlite3_stmt* st = insert.get();
  texts.fields.assign(layout.fields.size(), std::string());
  texts.problem.clear();
  bool stepFailed = false;
  std::string why;
  uint32_t ordinal = 0;  // the profile's live records are the databases, in order
  const bool read = s.file->forEachSlot(
      1, s.file->readableSlots(),
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (prefix.deleted() || stepFailed) return;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        sqlite3_bind_int64(st, 1, s.profile ? ++ordinal : s.database);
        sqlite3_bind_int64(st, 2, n);
        bindFields(st, s, data, decoder, texts.fields);
        sqlite3_bind_text(st, static_cast<int>(t.columns.size()) + 3, s.name.data(),
                          static_cast<int>(s.name.size()), SQLITE_STATIC);
        if (s.memoColumn != SIZE_MAX && s.memo &&
            !bindMemo(st, s, n, prefix, decoder, texts, x.err))
          *result = 1;
        if (sqlite3_step(st) != SQLITE_DONE) {
          stepFailed = true;
          return;
        }
        ++t.rows;
      },
      &why);
  if (stepFailed) return x.sqlFailed("writing a row of " + t.name);
  if (!read) return x.abandon(s.file->path() + ": " + why + "; nothing was exported");
  return true;
}

// The keys as indexes, made once the rows are in.  A key that gives the same
// index as one made already (the same key in another database's file of that
// kind) is made once; another key of the same name gets a number after it.
bool createIndexes(Export& x, std::vector<Source>& sources, const TextDecoder& decoder) {
  std::map<std::string, std::string> indexes;  // name -> its columns
  for (Source& s : sources) {
    const datafile::FileDeclaration& layout = s.file->layout();
    for (const datafile::KeyDeclaration& key : layout.keys) {
      std::string columns = "\"database\"";
      size_t parts = 0;
      for (const datafile::KeyComponent& c : key.components) {
        if (c.fieldNumber < 1 || c.fieldNumber > layout.fields.size()) continue;
        const datafile::FieldDeclaration& f = layout.fields[c.fieldNumber - 1];
        columns += ", " + quoted(s.table->columns[s.fieldColumns[c.fieldNumber - 1]]);
        if (shapeOf(f) == FieldShape::kText && (key.flags & datafile::KEY_UPPERCASE) != 0)
          columns += " COLLATE NOCASE";
        ++parts;
      }
      if (parts == 0) continue;
      const std::string base = s.table->name + "_" + decoder.decode(keyName(key));
      std::string name = base;
      bool same = false;
      for (int n = 2; indexes.count(folded(name)) != 0; ++n) {
        if (indexes[folded(name)] == columns) {
          same = true;
          break;
        }
        name = base + "_" + u(static_cast<unsigned>(n));
      }
      if (same) continue;
      indexes[folded(name)] = columns;
      if (!x.db.exec("CREATE INDEX " + quoted(name) + " ON " + quoted(s.table->name) + " (" +
                     columns + ")"))
        return x.sqlFailed("creating index " + name);
    }
  }
  return true;
}

// Commits the transaction and gives the file the output's name, replacing
// a file of that name.
bool finishExport(Export& x) {
  if (!x.db.exec("COMMIT")) return x.sqlFailed("committing the transaction");
  x.db.close();
  platform::Env& env = platform::env();
  int rc = env.exists(x.output) ? env.remove(x.output) : 0;
  if (rc != 0)
    return x.abandon(x.output + ": the file cannot be replaced: " + errorWords(rc) +
                     "; nothing was exported");
  rc = env.rename(x.temporary, x.output);
  if (rc != 0)
    return x.abandon(x.output + ": the export cannot be given its name: " + errorWords(rc) +
                     "; nothing was exported");
  return true;
}

// The line that says what was exported: files, databases and rows per table.
void printSummary(std::FILE* out, const std::string& output, size_t files, size_t databases,
                  const std::vector<std::string>& tableOrder,
                  std::map<std::string, Table>& tables) {
  std::fprintf(out, "hvdat export: %s: %s of %s databases:", output.c_str(),
               files == 1 ? "1 file" : (u(files) + " files").c_str(), u(databases).c_str());
  for (size_t i = 0; i < tableOrder.size(); ++i)
    std::fprintf(
        out, "%s %s %s", i == 0 ? "" : ",", tableOrder[i].c_str(),
        (u(tables[tableOrder[i]].rows) + (tables[tableOrder[i]].rows == 1 ? " row" : " rows"))
            .c_str());
  std::fprintf(out, "\n");
}

}  // namespace

int exportInstallation(const std::string& dir, const std::string& output,
                       const ExportOptions& options, std::FILE* out, std::FILE* err) {
  platform::Env& env = platform::env();
  if (env.isDirectory(output)) return fail(err, output + ": it is a folder");
  if (env.exists(output) && !options.force)
    return fail(err, output + ": the file exists already; give --force to replace it");

  Profile profile;
  std::string why;
  if (!readProfile(dir, &profile, &why)) return fail(err, why + "; nothing was exported");
  std::vector<Source> sources;
  if (!openSources(profile, &sources, &why)) return fail(err, why + "; nothing was exported");

  std::map<std::string, Table> tables;
  std::vector<std::string> tableOrder = {"profile", "cemetery", "location", "remarks_name"};
  for (const std::string& name : tableOrder) tables[name].name = name;
  const TextDecoder decoder(options.codePage);
  int result = placeColumns(sources, tables, decoder, err);

  Export x{output, output + ".hvdat-part", err, {}};
  if (env.exists(x.temporary) && env.remove(x.temporary) != 0)
    return fail(err,
                x.temporary + ": a file of an earlier export is in the way and cannot be removed");
  if (!startExport(x, tableOrder, tables) || !writeDatabases(x, profile)) return 1;
  RowTexts texts;
  for (Source& s : sources)
    if (!writeRows(x, s, decoder, texts, &result)) return 1;
  if (!createIndexes(x, sources, decoder)) return 1;
  if (!finishExport(x)) return 1;
  printSummary(out, output, sources.size(), profile.databases.size(), tableOrder, tables);
  return result;
}

}  // namespace hv::tools
