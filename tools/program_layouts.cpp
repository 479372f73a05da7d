/*
 * Recognises which of the program's declared layouts a data file was made with, then lists where
 * the file differs from it. programLayoutOf chooses by prefix, fields and key names, and
 * departuresFrom takes its answer and describes the differences. Record length, attributes and key
 * lengths have no say in the choice, so a file that is wrong in them is still recognised and the
 * error can be reported. The declarations live in static storage, so a ProgramLayout may keep a
 * plain pointer to one.
 */
#include "tools/program_layouts.h"

#include "layouts/declarations.h"

namespace hv::tools {
namespace {

using datafile::FileDeclaration;

std::string u(uint64_t n) { return std::to_string(n); }

// Takes off trailing blanks only. For a text of nothing but blanks the search gives npos, and npos
// + 1 wraps to 0, so the whole text is erased.
std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct Known {
  const FileDeclaration* declaration;
  // Stands between "but" and "has" in the departure texts, so it must read as a noun phrase.
  const char* words;
};

// One declaration of each layout; the others share these layouts under other
// disk names.
const std::vector<Known>& knownLayouts() {
  // Must be built before the list below, which points into it; being static, it is made once and
  // does not move.
  static const layouts::FileDeclarations all = layouts::makeFileDeclarations();
  static const std::vector<Known> known = {
      {&all.CMT, "the new cemetery layout"},     {&all.CM3, "the 3.X cemetery layout"},
      {&all.CMO, "the 2.X cemetery layout"},     {&all.RMX, "the new remarks-name layout"},
      {&all.RMO, "the 2.X remarks-name layout"}, {&all.CLC, "the new location layout"},
      {&all.CL3, "the old location layout"},     {&all.PRO, "the database profile layout"},
  };
  return known;
}

// The fields' types, offsets and lengths, one by one.  Their names are not
// compared: hvconv's opening reads the fields by place, not by name, and a
// damaged name must not hide the layout whose departures it refuses.
bool sameFields(const FileDeclaration& a, const FileDeclaration& b) {
  // The loop indexes both lists by the first one's size, so the sizes must agree before it starts.
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const datafile::FieldDeclaration& x = a.fields[i];
    const datafile::FieldDeclaration& y = b.fields[i];
    if (x.type != y.type || x.offset != y.offset || x.length != y.length) return false;
  }
  return true;
}

// The file's layout goes first: its names lose what stands before the colon, so "PRE:ID_KEY" is
// compared as "ID_KEY", while the declaration's names are taken as they are. Keys are compared by
// position, so the same names in another order do not match.
bool sameKeyNames(const FileDeclaration& a, const FileDeclaration& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i) {
    const std::string& n = a.keys[i].name;
    const size_t colon = n.find(':');
    const std::string name = trimmed(colon == std::string::npos ? n : n.substr(colon + 1));
    if (name != trimmed(b.keys[i].name)) return false;
  }
  return true;
}

// The prefix every key name of the file carries before its colon, "" when
// they do not all carry one and the same: a second witness of the file's
// prefix where the header's is damaged (hvconv's opening compares neither).
std::string keyNamesPrefix(const FileDeclaration& file) {
  // Keys "PRE:A" and "PRE:B" give "PRE"; a name without a colon, a second prefix, or a file
  // without keys gives "".
  std::string prefix;
  for (const datafile::KeyDeclaration& k : file.keys) {
    const size_t colon = k.name.find(':');
    if (colon == std::string::npos) return "";
    const std::string own = trimmed(k.name.substr(0, colon));
    if (!prefix.empty() && own != prefix) return "";
    prefix = own;
  }
  return prefix;
}

// Whatever is not one of the three named bits is called reclaim. A bit added to the list in
// departuresFrom needs a case here, or its message names the wrong attribute.
std::string bitWords(uint16_t bit) {
  switch (bit) {
    case datafile::kAttrMemo: return "memo";
    case datafile::kAttrProtectedHeader: return "protected-header";
    case datafile::kAttrEncipheredRecords: return "enciphered-records";
    default: return "reclaim";
  }
}

}  // namespace

ProgramLayout programLayoutOf(const datafile::FileHeader& header,
                              const FileDeclaration& fileLayout) {
  ProgramLayout found;
  const std::string own = trimmed(header.prefix);
  const std::string named = keyNamesPrefix(fileLayout);
  // The first entry that fits by prefix and fields is kept as a fallback; a later one replaces it
  // only when its key names fit too, and that ends the search. If A and B both fit and the file
  // has B's keys, B is taken; with the keys of neither, A stays. The order of the table therefore
  // decides the fallback.
  for (const Known& k : knownLayouts()) {
    const std::string prefix = trimmed(k.declaration->prefix);
    if ((own != prefix && named != prefix) || !sameFields(fileLayout, *k.declaration)) continue;
    const bool keysToo = sameKeyNames(fileLayout, *k.declaration);
    if (found && !keysToo) continue;
    found = {k.declaration, k.words};
    if (keysToo) break;
  }
  return found;
}

std::vector<LayoutDeparture> departuresFrom(const datafile::FileHeader& h,
                                            const FileDeclaration& file,
                                            const ProgramLayout& program) {
  std::vector<LayoutDeparture> out;
  // An unmatched file gives the same empty list as one without departures, so callers must test
  // the layout itself to tell them apart.
  if (!program) return out;
  const FileDeclaration& d = *program.declaration;
  const std::string in = ", but " + program.words + " has ";
  if (h.recordLength != d.recordLength())
    out.push_back({Departure::kRecordLength,
                   "record length " + u(h.recordLength) + in + u(d.recordLength())});
  if (h.keyCount != d.keyCount())
    out.push_back({Departure::kKeyCount, "key count " + u(h.keyCount) + in + u(d.keyCount())});
  struct Bit {
    uint16_t bit;
    Departure what;
  };
  for (const Bit b : {Bit{datafile::kAttrMemo, Departure::kMemoBit},
                      Bit{datafile::kAttrProtectedHeader, Departure::kProtectedHeader},
                      Bit{datafile::kAttrEncipheredRecords, Departure::kEncipheredRecords},
                      Bit{datafile::kAttrReclaim, Departure::kReclaimBit}}) {
    const bool inFile = (h.attributes & b.bit) != 0;
    // A difference counts in either direction. As the two sides are opposites here, the declared
    // state in the text is simply the reverse of the file's.
    if (inFile != ((d.attributes & b.bit) != 0))
      out.push_back({b.what, "the " + bitWords(b.bit) + " attribute is " +
                                 (inFile ? "set" : "clear") + in + "it " +
                                 (inFile ? "clear" : "set")});
  }
  // Lengths are compared only where both sides have a memo; a file that lacks the bit has been
  // reported by the loop above.
  if (d.hasMemo() && (h.attributes & datafile::kAttrMemo) != 0 && h.memoLength != d.memoLength)
    out.push_back(
        {Departure::kMemoLength, "memo length " + u(h.memoLength) + in + u(d.memoLength)});
  // With different counts, keys at the same position need not correspond, and the count is
  // reported already. The second test keeps file.keys[i] in range when the header's count and the
  // keys read from the file disagree.
  if (h.keyCount == d.keyCount() && file.keys.size() == d.keys.size())
    for (size_t i = 0; i < d.keys.size(); ++i) {
      const datafile::KeyDeclaration& fk = file.keys[i];
      const datafile::KeyDeclaration& dk = d.keys[i];
      if (dk.isIndex()) continue;
      const uint8_t bits =
          datafile::KEY_DUPLICATES | datafile::KEY_UPPERCASE | datafile::KEY_BLANKS;
      // Only the three bits above are compared, but the text prints the flags whole, so the two
      // printed values may also differ in bits that played no part.
      if (fk.length != dk.length || (fk.flags & bits) != (dk.flags & bits)) {
        char flags[40];
        std::snprintf(flags, sizeof flags, "flags 0x%02X, length %u", fk.flags, fk.length);
        char want[40];
        std::snprintf(want, sizeof want, "flags 0x%02X, length %u", dk.flags, dk.length);
        out.push_back({Departure::kKey,
                       "key " + u(i + 1) + " (" + trimmed(dk.name) + "): " + flags + in + want});
      }
    }
  return out;
}

}  // namespace hv::tools
