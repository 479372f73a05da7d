/*
 * Prints a report on one data file from its header, slots, descriptors, memo file and key files.
 * showFileInfo resolves the name, opens one DataFileReader and hands it to the section printers in
 * turn; they use the header and layout decoded at open, so opening must come first. The slot
 * section surveys the file again by its path, and the memo and key sections open readers of their
 * own for the files beside it. What fails in those sections is printed in its place and the next
 * section still runs. The helpers ahead of them turn counts, flag bits and dates into words.
 */
#include "tools/file_info.h"

#include <vector>

#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/slot_survey.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/text_encoding.h"

namespace hv::tools {
namespace {

using datafile::FileHeader;

std::string u(uint64_t n) { return std::to_string(n); }

// Zero takes the plural form, so an empty memo file reads "0 blocks".
std::string plural(uint64_t n, const char* one, const char* many) {
  return u(n) + " " + (n == 1 ? one : many);
}

// The digits are a least width: a wider value is printed whole, and text has room for the eight
// digits of a 32-bit value.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Days since 1 January 1970 of a date of the Gregorian calendar, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year, where it shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is first moved down by 399 to round to the
  // earlier 400-year era: year -1 gives -400 / 400 = -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. Five months from March on hold 153 days, and the rounding
  // of (153 * month + 2) / 5 reproduces the 31 and 30 day pattern; December is month 9 and starts
  // at day 275.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era holds 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970.
  // For 28 December 1800 the era is 4, yoe 200, doy 302 and doe 73350, so the result is 584388 +
  // 73350 - 719468 = -61730.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // The inverse of daysFromCivil: the same shift to a 1 March origin, then era, year, day and
  // month are taken out in that order.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so that the last day of a leap year stays in
  // its year: day 1460 gives (1460 - 1) / 365 = 3, while day 1461 gives 1460 / 365 = 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month from 0 for March to 11 for February; the lines after it turn 9 into December and 10 into
  // January, and January and February add back the year that the March-based count took away.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

std::string attributeNames(uint16_t attributes) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kNames[] = {{datafile::kAttrLocked, "locked"},
                {datafile::kAttrProtectedHeader, "protected header"},
                {datafile::kAttrEncipheredRecords, "enciphered records"},
                {datafile::kAttrMemo, "memo"},
                {datafile::kAttrRefused, "refused"},
                {datafile::kAttrReclaim, "reclaim"},
                {datafile::kAttrCreate, "create"}};
  std::string out;
  // Collects the bits the table has put into words, so that the second loop can show the remaining
  // set bits by number and no set bit goes unmentioned.
  uint16_t named = 0;
  for (const auto& n : kNames)
    if ((attributes & n.bit) != 0) {
      out += (out.empty() ? "" : ", ") + std::string(n.name);
      named = static_cast<uint16_t>(named | n.bit);
    }
  for (int bit = 0; bit < 16; ++bit)
    if ((attributes & ~named & (1u << bit)) != 0)
      out += (out.empty() ? "bit " : ", bit ") + u(static_cast<uint64_t>(bit));
  return out.empty() ? "none" : out;
}

std::string keyFlagNames(uint8_t flags) {
  // The low four bits are a number, not separate flags: 0 and 1 have words, and a value such as 3
  // is shown as "kind 3".
  std::string out = (flags & 0x0F) == 0   ? "key"
                    : (flags & 0x0F) == 1 ? "index"
                                          : "kind " + u(flags & 0x0Fu);
  if ((flags & datafile::KEY_DUPLICATES) != 0) out += ", duplicates";
  if ((flags & datafile::KEY_UPPERCASE) != 0) out += ", upper case";
  if ((flags & datafile::KEY_BLANKS) != 0) out += ", blanks";
  return out;
}

// The free chain of a memo file in words.
std::string freeChainText(MemoReader& memo) {
  uint32_t length = 0;
  // Blocks are numbered from 1, so one more entry than there are blocks lets a block number be the
  // index. Marking each visited block also bounds the walk on a damaged chain.
  std::vector<bool> seen(size_t{memo.blocks()} + 1, false);
  std::string why;
  for (uint32_t b = memo.header().freeHead; b != 0;) {
    // Must come before seen[b], which has no entry for a number beyond the last block.
    if (b > memo.blocks())
      return "the free chain leaves the file at block " + u(b) + " after " + u(length) +
             (length == 1 ? " block" : " blocks");
    // With free head 3 and links 3 to 5 and 5 to 3, two blocks are counted and the chain is said
    // to come back to block 3.
    if (seen[b])
      return "the free chain comes back to block " + u(b) + " after " + u(length) +
             (length == 1 ? " block" : " blocks");
    seen[b] = true;
    const uint8_t* block = memo.block(b, &why);
    if (block == nullptr) return "the free chain cannot be followed: " + why;
    ++length;
    // The link is decoded at once because the next call of block() may refill the buffer that the
    // pointer leads into.
    b = datafile::decodeMemoBlock(block).link;
  }
  return "free chain of " + u(length) + (length == 1 ? " block" : " blocks");
}

// The header, field by field, each with what it means.
void showHeader(const DataFileReader& file, const TextDecoder& text, std::FILE* out) {
  auto quoted = [&](const std::string& s) { return "\"" + text.decode(withoutPadding(s)) + "\""; };
  const FileHeader& h = file.header();
  std::fprintf(out, "header\n");
  auto line = [&](const char* label, const std::string& value) {
    std::fprintf(out, "  %-16s %s\n", label, value.c_str());
  };
  line("signature", hex(h.signature, 4));
  line("attributes", hex(h.attributes, 4) + " (" + attributeNames(h.attributes) + ")");
  line("key count", u(h.keyCount));
  line("record count", u(h.recordCount));
  line("deleted count", u(h.deletedCount));
  // Ten records with three deleted give 7; three records with ten deleted have no sensible
  // difference, so the contradiction is said in place of a number.
  line("live records", h.deletedCount <= h.recordCount
                           ? u(h.liveRecords()) + " (record count less deleted count)"
                           : "none: the deleted count is above the record count");
  line("field count", u(h.fieldCount));
  line("picture count", u(h.pictureCount));
  line("array count", u(h.arrayCount));
  line("record length",
       u(h.recordLength) + " (a 5-byte prefix and " + u(file.dataLength()) + " bytes of data)");
  line("data offset", u(h.dataOffset));
  line("last record", u(h.lastRecord));
  line("first record", u(h.firstRecord));
  line("deleted head", u(h.deletedHead));
  line("record name", quoted(h.recordName));
  line("memo name", quoted(h.memoName));
  line("prefix", quoted(h.prefix));
  line("second prefix", quoted(h.secondPrefix));
  line("memo length", u(h.memoLength));
  line("memo width", u(h.memoWidth));
  line("busy word", u(h.busyWord));
  line("change stamp", changeStampText(h.changeTime, h.changeDate) + " (time " + u(h.changeTime) +
                           ", date " + u(h.changeDate) + ")");
  line("header checksum", u(h.checksum));
}

// What the slots hold, surveyed apart from the header, and where the two
// disagree.
void showSlots(const DataFileReader& file, const std::string& path, std::FILE* out) {
  const FileHeader& h = file.header();
  datafile::SlotSurvey survey;
  // The survey goes by the path and not through the open reader, so it can fail although the
  // header was read; that ends this section and not the report.
  const int rc = datafile::surveyFile(path, &survey);
  std::fprintf(out, "slots\n");
  if (rc != 0) {
    std::fprintf(out, "  cannot be read: %s\n", errorWords(rc).c_str());
    return;
  }
  // The number of whole slots comes from the file's size, while the live and deleted counts cover
  // slots up to the header's record count, so the two may differ.
  std::fprintf(out, "  %s from the data offset; of slots 1 to %u, %u live, %u marked deleted\n",
               plural(file.wholeSlots(), "whole slot", "whole slots").c_str(), h.recordCount,
               survey.liveSlots, survey.deletedSlots);
  std::fprintf(
      out, "  the deleted chain reaches %u %s%s\n", survey.chainLength,
      survey.chainLength == 1 ? "slot" : "slots",
      survey.chainBroken ? ", then names a slot not marked deleted or one reached before" : "");
  if (survey.trailingLive > 0)
    std::fprintf(out, "  %u whole slots after the record count look like live records\n",
                 survey.trailingLive);
  for (const datafile::Contradiction& c : datafile::contradictionsOf(survey))
    std::fprintf(out, "  disagrees: %s\n", c.text.c_str());
}

// The field descriptors, then the key descriptors with their components.
void showDescriptors(const DataFileReader& file, const TextDecoder& text, std::FILE* out) {
  const datafile::FileDeclaration& layout = file.layout();
  std::fprintf(out, "fields\n");
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const datafile::FieldDeclaration& f = layout.fields[i];
    // Compares the end of the field with the record's data, prefix left out: with 100 bytes of
    // data, offset 98 and length 4 end at 102 and are marked, while offset 96 ends at 100 and
    // fits.
    const bool inRecord = size_t{f.offset} + f.length <= file.dataLength();
    std::fprintf(out, "  %3zu %-16s %-14s offset %5u  length %5u%s%s\n", i + 1,
                 text.decode(f.name).c_str(), typeName(static_cast<uint8_t>(f.type)).c_str(),
                 f.offset, f.length,
                 shapeOf(f) == FieldShape::kHex ? "  (shown in hexadecimal)" : "",
                 inRecord ? "" : "  (lies beyond the record)");
  }
  std::fprintf(out, "keys\n");
  for (size_t i = 0; i < layout.keys.size(); ++i) {
    const datafile::KeyDeclaration& k = layout.keys[i];
    std::fprintf(out, "  %3zu %-16s flags %s (%s), length %u, %zu %s\n", i + 1,
                 text.decode(keyName(k)).c_str(), hex(k.flags, 2).c_str(),
                 keyFlagNames(k.flags).c_str(), k.length, k.components.size(),
                 k.components.size() == 1 ? "component" : "components");
    for (const datafile::KeyComponent& c : k.components) {
      // Components name their field by a number from 1. Zero or a number above the field count
      // must not reach the lookup below, which subtracts one to get the index.
      const bool named = c.fieldNumber >= 1 && c.fieldNumber <= layout.fields.size();
      std::fprintf(
          out, "        field %u %s (%s, offset %u, length %u)\n", c.fieldNumber,
          named ? text.decode(layout.fields[c.fieldNumber - 1].name).c_str() : "(none such)",
          typeName(static_cast<uint8_t>(c.type)).c_str(), c.offset, c.length);
    }
  }
}

// The memo file, when the file has the memo attribute: its size, blocks and
// free chain.
void showMemoFile(const DataFileReader& file, const std::string& path, std::FILE* out) {
  if ((file.header().attributes & datafile::kAttrMemo) == 0) {
    std::fprintf(out, "memo file: none (no memo attribute)\n");
    return;
  }
  const std::string memoPath = memoFileOf(path);
  MemoReader memo;
  std::string why;
  std::fprintf(out, "memo file %s\n", datafile::lastComponent(memoPath).c_str());
  if (!memo.open(memoPath, &why)) {
    std::fprintf(out, "  %s\n", why.c_str());
    return;
  }
  // This cannot go below zero, since open() without anyHeader has refused a file shorter than the
  // header.
  const uint64_t partial = (memo.fileSize() - datafile::kMemoHeaderSize) % datafile::kMemoBlockSize;
  // The strings built in these arguments live until the call of fprintf has ended, which keeps
  // their c_str() pointers valid.
  std::fprintf(out, "  %s bytes: %s%s; free head %u, %s\n", u(memo.fileSize()).c_str(),
               plural(memo.blocks(), "block", "blocks").c_str(),
               partial == 0 ? "" : (" and " + u(partial) + " bytes of a partial block").c_str(),
               memo.header().freeHead, freeChainText(memo).c_str());
}

// The header of every key file, one line each; an index that was never
// built has no file.
void showKeyFiles(const DataFileReader& file, const std::string& path, std::FILE* out) {
  const datafile::FileDeclaration& layout = file.layout();
  std::string why;
  std::fprintf(out, "key files\n");
  for (size_t i = 0; i < layout.keys.size(); ++i) {
    const bool isIndex = layout.keys[i].isIndex();
    const std::string keyPath = keyFileOf(path, static_cast<unsigned>(i + 1), isIndex);
    const std::string shown = datafile::lastComponent(keyPath);
    // Declared inside the loop, so that each key file is closed before the next one is opened.
    KeyFileReader key;
    // A missing index is a normal state and gets its own words; a missing file of any other key
    // goes on to open() and is shown with its error.
    if (isIndex && !platform::env().exists(keyPath)) {
      std::fprintf(out, "  %s: none (an index, made only by key building)\n", shown.c_str());
      continue;
    }
    if (!key.open(keyPath, &why)) {
      std::fprintf(out, "  %s: %s\n", shown.c_str(), why.c_str());
      continue;
    }
    const datafile::KeyFileHeader& k = key.header();
    // The header's node count stands beside the count worked out from the file's size, so a
    // disagreement shows in the line.
    std::fprintf(out,
                 "  %s: %s, %s, %s (%u in the file), root %u, last leaf %u, entry size %u (%u per "
                 "node), flags %s, %s, first record %u, last record %u\n",
                 shown.c_str(), plural(k.entryCount, "entry", "entries").c_str(),
                 plural(k.levels, "level", "levels").c_str(),
                 plural(k.nodeCount, "node", "nodes").c_str(), key.nodesInFile(), k.root,
                 k.lastLeaf, k.entrySize, k.entriesPerNode, hex(k.flags, 2).c_str(),
                 plural(k.components, "component", "components").c_str(), k.firstRecord,
                 k.lastRecord);
  }
}

}  // namespace

std::string changeStampText(uint32_t time, uint32_t date) {
  if (time == 0 && date == 0) return "none";
  // The calendar the dates are counted in reaches far beyond any file.
  if (time == 0 || time > 24u * 360000u || date == 0 || date > 146097u)
    return "not a valid date and time";
  // The time counts hundredths of a second from 1 at midnight. A stored 6390001 becomes 6390000,
  // which is 17:45:00.00, and the highest accepted value, 8640000, is 23:59:59.99.
  const uint32_t h = time - 1;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  // Day 0 is 28 December 1800, so date 4 is 1 January 1801. The accepted limit of 146097 is one
  // 400-year cycle and ends on 28 December 2200.
  civilFromDays(daysFromCivil(1800, 12, 28) + date, &y, &m, &d);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%02u",
                static_cast<long long>(y), m, d, h / 360000, h / 6000 % 60, h / 100 % 60, h % 100);
  return text;
}

int showFileInfo(const std::string& name, std::FILE* out, std::FILE* err) {
  const std::string path = dataFileOnDisk(name);
  DataFileReader file;
  std::string why;
  if (!file.open(path, &why)) {
    std::fprintf(err, "hvdat info: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  // The texts are decoded from code page 437 here; this command takes no code page from its
  // caller.
  const TextDecoder text(CodePage::k437);
  std::fprintf(out, "%s: %s bytes\n", path.c_str(), u(file.fileSize()).c_str());
  showHeader(file, text, out);
  showSlots(file, path, out);
  showDescriptors(file, text, out);
  showMemoFile(file, path, out);
  showKeyFiles(file, path, out);
  return 0;
}

}  // namespace hv::tools
