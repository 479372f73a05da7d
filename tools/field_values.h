// The fields of a record as the inspecting commands show them, decoded by
// the type their descriptor gives: LONG (4 bytes), SHORT (2) and BYTE (1)
// as integers, REAL (8) as a number, STRING and STRING with picture as text
// without its trailing blanks and zero bytes.  A field of any other type
// (DECIMAL, whose places the descriptor does not give; GROUP; codes the
// format does not define), or whose length does not fit its type, is shown
// as its bytes in hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/declaration.h"

namespace hv::tools {

enum class FieldShape : uint8_t { kInteger, kReal, kText, kHex };

FieldShape shapeOf(const datafile::FieldDeclaration& field);

// "LONG", "STRING", ..., or "type N" for a code the format does not define.
std::string typeName(uint8_t code);

// A key's name without the file's prefix and its padding ("L_NAME_KEY").
std::string keyName(const datafile::KeyDeclaration& key);
// A header or descriptor text without its padding.
std::string withoutPadding(const std::string& text);

// The value of a field of shape kInteger or kReal at `p`.
int64_t integerAt(const datafile::FieldDeclaration& field, const uint8_t* p);
double realAt(const uint8_t* p);
// The length of a text without its trailing blanks and zero bytes.
size_t textLength(const uint8_t* p, size_t n);
// Appends "0x" and two hexadecimal digits per byte.
void appendHex(const uint8_t* p, size_t n, std::string* out);
// Appends a number in its shortest form that reads back the same.
void appendInteger(int64_t v, std::string* out);
void appendReal(double v, std::string* out);

// Column names for `names` that differ from each other and from `taken` in
// any letter case (as SQL and a CSV importer compare them): a name already
// used gets "_2", "_3", ... appended; an empty name becomes "FIELD".
std::vector<std::string> distinctNames(const std::vector<std::string>& names,
                                       const std::vector<std::string>& taken = {});

}  // namespace hv::tools
