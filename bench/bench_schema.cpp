// The SQLite statements of bench/run's comparison, made from the program's
// declaration of the new cemetery file:
//
//   bench_schema table HEADER     CREATE TABLE cemetery (...)
//   bench_schema indexes HEADER   one CREATE INDEX per key of the file
//
// HEADER is the header row of the CSV that is imported (its column names,
// with or without a "CMT:" prefix, quoted or not).  The table gets one
// column per header name, in that order: INTEGER for a LONG field, TEXT
// for a STRING field and for any other column (the memo).  Each key of the
// declaration becomes an index named like the key over the columns of its
// components, in the key's order; the text columns of a key that compares
// in upper case are indexed COLLATE NOCASE.  Exit code 1 when a key's field
// is missing from the header.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layouts/declarations.h"

namespace {

using hv::datafile::FieldType;

std::vector<std::string> headerNames(const std::string& line) {
  std::vector<std::string> names;
  std::string name;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        name += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        name += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      names.push_back(name);
      name.clear();
    } else if (c != '\r' && c != '\n') {
      name += c;
    }
  }
  names.push_back(name);
  return names;
}

// The field name a column stands for: the name after a prefix and colon.
std::string fieldName(const std::string& column) {
  const size_t colon = column.find(':');
  return colon == std::string::npos ? column : column.substr(colon + 1);
}

std::string sqlName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = argc == 3 && std::strcmp(argv[1], "table") == 0;
  const bool indexes = argc == 3 && std::strcmp(argv[1], "indexes") == 0;
  if (!table && !indexes) {
    std::fputs("Usage: bench_schema table|indexes HEADER-ROW-OF-THE-CSV\n", stderr);
    return 2;
  }
  const hv::layouts::FileDeclarations all = hv::layouts::makeFileDeclarations();
  const hv::datafile::FileDeclaration& cmt = all.CMT;
  const std::vector<std::string> columns = headerNames(argv[2]);

  auto columnOf = [&](const std::string& field) -> const std::string* {
    for (const std::string& c : columns)
      if (fieldName(c) == field) return &c;
    return nullptr;
  };

  if (table) {
    std::string sql = "CREATE TABLE cemetery (";
    for (size_t i = 0; i < columns.size(); ++i) {
      const size_t f = hv::layouts::fieldIndex(cmt, fieldName(columns[i]));
      const bool isLong = f != hv::layouts::kNoField && cmt.fields[f].type == FieldType::kLong;
      sql += (i > 0 ? ", " : "") + sqlName(columns[i]) + (isLong ? " INTEGER" : " TEXT");
    }
    std::printf("%s);\n", sql.c_str());
    return 0;
  }
  for (const auto& key : cmt.keys) {
    const bool upperCase = (key.flags & hv::datafile::KEY_UPPERCASE) != 0;
    std::string sql = "CREATE INDEX " + sqlName(key.name) + " ON cemetery (";
    for (size_t i = 0; i < key.components.size(); ++i) {
      const auto& part = key.components[i];
      const std::string& field = cmt.fields[part.fieldNumber - 1].name;
      const std::string* column = columnOf(field);
      if (column == nullptr) {
        std::fprintf(stderr, "bench_schema: the CSV has no column %s (key %s)\n", field.c_str(),
                     key.name.c_str());
        return 1;
      }
      sql += (i > 0 ? ", " : "") + sqlName(*column);
      if (upperCase && part.type == FieldType::kString) sql += " COLLATE NOCASE";
    }
    std::printf("%s);\n", sql.c_str());
  }
  return 0;
}
