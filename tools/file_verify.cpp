#include "tools/file_verify.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "datafile/disk_names.h"
#include "datafile/file_format.h"
#include "datafile/key_file.h"
#include "datafile/key_value.h"
#include "datafile/slot_survey.h"
#include "layouts/declarations.h"
#include "layouts/header_layout.h"
#include "platform/env.h"
#include "runtime/national/options_file.h"
#include "tools/field_values.h"
#include "tools/file_layout.h"
#include "tools/file_reading.h"
#include "tools/profile_files.h"
#include "tools/program_layouts.h"
#include "util/coding.h"

namespace hv::tools {
namespace {

using datafile::NodeBytes;

// Findings of one kind in one file shown before the rest are only counted.
constexpr size_t kShownOfAKind = 10;

std::string u(uint64_t n) { return std::to_string(n); }

std::string plural(uint64_t n, const char* one, const char* many) {
  return u(n) + " " + (n == 1 ? one : many);
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The findings of one file, with the ones of a kind beyond the first ten
// counted instead of shown.
class FileFindings {
 public:
  FileFindings(std::string file, std::vector<Finding>* out) : file_(std::move(file)), out_(out) {}
  ~FileFindings() {
    for (const auto& [kind, count] : counts_)
      if (count > kShownOfAKind)
        out_->push_back(
            {file_, "and " + u(count - kShownOfAKind) + " more " + kind, count - kShownOfAKind});
  }
  // `kind` names the findings of its sort in the plural, for the count.
  void add(const std::string& text, const std::string& kind = "") {
    if (!kind.empty() && ++counts_[kind] > kShownOfAKind) return;
    out_->push_back({file_, text, 1});
  }
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  std::vector<Finding>* out_;
  std::map<std::string, size_t> counts_;
};

// What one pass over the slots gathers for the other checks.
struct Records {
  uint32_t readable = 0;                                 // slots 1 to the record count in the file
  std::vector<uint8_t> deleted;                          // per slot 1..readable (index n - 1)
  std::vector<std::pair<uint32_t, uint32_t>> memoLinks;  // live record, link
  uint32_t lowestLive = 0;
};

bool gatherRecords(DataFileReader& file, Records* r, FileFindings& f) {
  r->readable = file.readableSlots();
  r->deleted.assign(r->readable, 0);
  std::string why;
  const bool read = file.forEachSlot(
      1, r->readable,
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t*) {
        if (prefix.deleted()) {
          r->deleted[n - 1] = 1;
          return;
        }
        if (r->lowestLive == 0) r->lowestLive = n;
        if (prefix.link != 0) r->memoLinks.emplace_back(n, prefix.link);
      },
      &why);
  if (!read) f.add(why);
  return read;
}

// ---------------------------------------------------------------------------
// The memo file.

void verifyMemo(DataFileReader& file, const Records& records, std::vector<Finding>* findings) {
  const std::string memoPath = memoFileOf(file.path());
  FileFindings f(memoPath, findings);
  MemoReader memo;
  std::string why;
  if (!memo.open(memoPath, &why)) {
    f.add(why + " (the data file has the memo attribute)");
    return;
  }
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> owner(size_t{memo.blocks()} + 1, 0);
  uint32_t b = memo.header().freeHead;
  uint32_t length = 0;
  while (b != 0) {
    if (b > memo.blocks()) {
      f.add("the free chain leaves the file at block " + u(b) + " after " +
            plural(length, "block", "blocks") + " (the file has " +
            plural(memo.blocks(), "whole block", "whole blocks") + ")");
      break;
    }
    if (owner[b] == kFree) {
      f.add("the free chain comes back to block " + u(b) + " after " +
            plural(length, "block", "blocks"));
      break;
    }
    owner[b] = kFree;
    ++length;
    const uint8_t* block = memo.block(b, &why);
    if (block == nullptr) {
      f.add(why);
      return;
    }
    b = datafile::decodeMemoBlock(block).link;
  }
  for (const auto& [record, link] : records.memoLinks) {
    for (b = link; b != 0;) {
      if (b > memo.blocks()) {
        f.add("record " + u(record) + ": its memo chain leaves the file at block " + u(b) +
                  " (the file has " + plural(memo.blocks(), "whole block", "whole blocks") + ")",
              "memo chains that leave the file");
        break;
      }
      if (owner[b] == record) {
        f.add("record " + u(record) + ": its memo chain comes back to block " + u(b),
              "memo chains that come back on themselves");
        break;
      }
      if (owner[b] == kFree) {
        f.add("record " + u(record) + ": block " + u(b) + " of its memo is in the free chain",
              "memo chains that run into the free chain");
        break;
      }
      if (owner[b] != 0) {
        f.add("block " + u(b) + " is in the memo chains of records " + u(owner[b]) + " and " +
                  u(record),
              "blocks in two memo chains");
        break;
      }
      owner[b] = record;
      const uint8_t* block = memo.block(b, &why);
      if (block == nullptr) {
        f.add(why);
        return;
      }
      b = datafile::decodeMemoBlock(block).link;
    }
  }
}

// ---------------------------------------------------------------------------
// The key files.

// Entries as a node holds them, 4-byte pointer then key value, packed.
struct Entries {
  size_t size = 0;  // bytes of one entry
  std::vector<uint8_t> bytes;
  size_t count() const { return size == 0 ? 0 : bytes.size() / size; }
  const uint8_t* at(size_t i) const { return bytes.data() + i * size; }
  uint32_t record(size_t i) const { return decodeU32(at(i)); }
  void add(const uint8_t* entry) { bytes.insert(bytes.end(), entry, entry + size); }
  // The entries' places in entry order.
  std::vector<uint32_t> order() const {
    std::vector<uint32_t> places(count());
    std::iota(places.begin(), places.end(), 0);
    const size_t keyLength = size - 4;
    std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) {
      return datafile::compareEntries(at(a), at(b), keyLength) < 0;
    });
    return places;
  }
};

// The entries the live records call for in a key, formed from their fields.
bool expectedEntries(DataFileReader& file, const Records& records,
                     const datafile::KeyDeclaration& key, Entries* out, std::vector<uint8_t>* has,
                     FileFindings& f) {
  const datafile::KeyLayout layout = datafile::keyLayout(key, file.layout().fields);
  out->size = layout.length + 4;
  has->assign(records.readable, 0);
  std::vector<uint8_t> record(file.dataLength());
  std::vector<uint8_t> entry(out->size);
  std::string why;
  const bool read = file.forEachSlot(
      1, records.readable,
      [&](uint32_t n, const datafile::RecordPrefix& prefix, const uint8_t* data) {
        if (prefix.deleted()) return;
        std::copy(data, data + record.size(), record.begin());
        const datafile::KeyValue value = datafile::makeKeyValue(layout, key.flags, record);
        if ((key.flags & datafile::KEY_BLANKS) == 0 && datafile::isBlankKey(layout, value)) return;
        encodeU32(entry.data(), n);
        std::copy(value.begin(), value.end(), entry.begin() + 4);
        out->add(entry.data());
        (*has)[n - 1] = 1;
      },
      &why);
  if (!read) f.add(why);
  return read;
}

// One node of a level as its parent level names it.
struct Expected {
  uint32_t node = 0;
  uint32_t parent = 0;      // 0 for the root
  size_t value = SIZE_MAX;  // place of its parent entry's key value, SIZE_MAX for the root
};

// The header of a key file against the data file's descriptor of the key.
// False when the tree cannot be walked (entries of another size, no root
// among the nodes, no level): what is wrong is said and nothing more checked.
bool checkKeyHeader(const KeyFileReader& kf, const datafile::KeyDeclaration& key,
                    const std::string& name, size_t keyLength, uint32_t nodes, FileFindings& f) {
  const datafile::KeyFileHeader& h = kf.header();
  const bool isIndex = key.isIndex();
  if (h.entrySize != keyLength + 4) {
    f.add("entry size " + u(h.entrySize) + ", but key " + name + " has length " + u(keyLength) +
          " (entries of " + u(keyLength + 4) + " bytes); its entries are not checked");
    return false;
  }
  const size_t perNode = datafile::entriesPerNodeFor(h.entrySize);
  if (h.entriesPerNode != perNode)
    f.add("entries per node " + u(h.entriesPerNode) + ", but entries of " + u(h.entrySize) +
          " bytes fit " + u(perNode) + " in a node");
  const uint8_t wantFlags =
      static_cast<uint8_t>((key.flags & 0x70) | (isIndex ? datafile::KEY_INDEX : 0));
  if ((h.flags & 0x71) != wantFlags)
    f.add("flags " + hex(h.flags) + ", but the data file's descriptor of " + name + " gives " +
          hex(key.flags));
  if (h.components != key.components.size())
    f.add(plural(h.components, "component", "components") + ", but the data file's descriptor of " +
          name + " has " + u(key.components.size()));
  if (h.nodeCount > kf.nodesInFile())
    f.add("node count " + u(h.nodeCount) + ", but the file (" + u(kf.fileSize()) +
          " bytes) holds " + plural(kf.nodesInFile(), "node", "nodes"));
  if (h.root == 0 || h.root > nodes) {
    f.add("root " + u(h.root) + " is not a node of the file; the tree is not checked");
    return false;
  }
  if (h.levels == 0) {
    f.add("levels 0; the tree is not checked");
    return false;
  }
  return true;
}

// The walk down a key's tree, level by level from the root, and what it
// gathers for the checks after it.
struct TreeWalk {
  TreeWalk(const datafile::KeyFileHeader& header, uint32_t nodeLimit, size_t length)
      : h(header),
        nodes(nodeLimit),
        perNode(datafile::entriesPerNodeFor(header.entrySize)),
        keyLength(length),
        visited(size_t{nodeLimit} + 1, false) {
    leafEntries.size = header.entrySize;
  }
  const datafile::KeyFileHeader& h;
  const uint32_t nodes;  // the node count, at most the nodes in the file
  const size_t perNode;
  const size_t keyLength;
  Entries leafEntries;  // in the order the leaves hold them
  std::vector<bool> visited;
  NodeBytes node{};
  uint32_t firstRecord = 0, lastRecord = 0, lastLeaf = 0;
};

// One level of the tree while it is walked.
struct LevelWalk {
  uint32_t depth;
  bool leaves;
  std::vector<Expected> next;           // the level below, as this one names it
  std::vector<uint8_t> nextValues;      // the key values of the entries that name them
  std::vector<uint8_t> lastOfPrevious;  // the last entry of the node before
  uint32_t previous = 0;
};

// Reads a node the level above names.  False when it is not a node of the
// file, is reached a second time or cannot be read: the walk stops there.
bool reachNode(KeyFileReader& kf, TreeWalk& w, const Expected& e, uint32_t depth, FileFindings& f) {
  if (e.node == 0 || e.node > w.nodes) {
    f.add("node " + u(e.parent) + " names node " + u(e.node) +
          " as a child, which is not a node of the file");
    return false;
  }
  if (w.visited[e.node]) {
    f.add("node " + u(e.node) + " is reached a second time on level " + u(depth) +
          " (the tree's links come back on themselves)");
    return false;
  }
  w.visited[e.node] = true;
  std::string why;
  if (!kf.node(e.node, &w.node, &why)) {
    f.add(why);
    return false;
  }
  return true;
}

// The entry count and the parent, previous and next links of the node just
// read.  Returns the entries to take from it, at most a node's room.
size_t checkNodeLinks(const TreeWalk& w, const LevelWalk& lw, const Expected& e, uint32_t following,
                      FileFindings& f) {
  const std::string at = "node " + u(e.node);
  const uint32_t depth = lw.depth;
  size_t count = datafile::nodeCount(w.node);
  if (count > w.perNode) {
    f.add(at + " holds " + u(count) + " entries, more than the " + u(w.perNode) +
              " a node has room for",
          "overfull nodes");
    count = w.perNode;
  }
  const bool emptyRoot = depth == 1 && w.h.levels == 1;
  if (count == 0 && !emptyRoot) f.add(at + " holds no entry", "empty nodes");
  if (datafile::nodeParent(w.node) != e.parent)
    f.add(at + " names node " + u(datafile::nodeParent(w.node)) + " as its parent, but " +
              (e.parent == 0 ? std::string("it is the root")
                             : "node " + u(e.parent) + " holds its entry"),
          "wrong parent links");
  if (datafile::nodePrevious(w.node) != lw.previous)
    f.add(
        at + " has previous link " + u(datafile::nodePrevious(w.node)) + ", but " +
            (lw.previous == 0 ? std::string("it is the first node of level ") + u(depth)
                              : "node " + u(lw.previous) + " comes before it on level " + u(depth)),
        "wrong previous links");
  if (datafile::nodeNext(w.node) != following)
    f.add(at + " has next link " + u(datafile::nodeNext(w.node)) + ", but " +
              (following == 0 ? std::string("it is the last node of level ") + u(depth)
                              : "node " + u(following) + " follows it on level " + u(depth)),
          "wrong next links");
  return count;
}

// The entries of the node just read: their order (within the node and after
// the node before), the leaves' entries kept, the children of an interior
// node named for the level below, and the last key value against the one its
// parent entry carries.
void takeEntries(TreeWalk& w, LevelWalk& lw, const Expected& e, size_t count,
                 const std::vector<uint8_t>& values, FileFindings& f) {
  const std::string at = "node " + u(e.node);
  const size_t size = w.h.entrySize;
  const size_t keyLength = w.keyLength;
  const bool leaves = lw.leaves;
  // Entry order: leaves by key value and record number, interior nodes
  // by key value.
  auto inOrder = [&](const uint8_t* a, const uint8_t* b) {
    return leaves ? datafile::compareEntries(a, b, keyLength) < 0
                  : datafile::compareKeyValues(a + 4, b + 4, keyLength) <= 0;
  };
  for (size_t j = 0; j < count; ++j) {
    const uint8_t* entry = datafile::nodeEntry(w.node, size, j);
    const uint8_t* before = j > 0
                                ? datafile::nodeEntry(w.node, size, j - 1)
                                : (lw.lastOfPrevious.empty() ? nullptr : lw.lastOfPrevious.data());
    if (before != nullptr && !inOrder(before, entry))
      f.add(j > 0 ? at + ": entry " + u(j + 1) + " comes before entry " + u(j) + " in key order"
                  : at + ": its first entry comes before the last of node " + u(lw.previous) +
                        " in key order",
            "entries out of order");
    if (leaves) {
      w.leafEntries.add(entry);
    } else {
      lw.next.push_back({decodeU32(entry), e.node, lw.nextValues.size()});
      lw.nextValues.insert(lw.nextValues.end(), entry + 4, entry + size);
    }
  }
  if (count == 0) return;
  const uint8_t* last = datafile::nodeEntry(w.node, size, count - 1);
  if (e.value != SIZE_MAX &&
      datafile::compareKeyValues(last + 4, values.data() + e.value, keyLength) != 0)
    f.add(at + ": its last key value is not the one its entry in node " + u(e.parent) + " carries",
          "interior entries that do not carry their child's last key value");
  lw.lastOfPrevious.assign(last, last + size);
  if (leaves) {
    if (w.firstRecord == 0 && w.leafEntries.count() == count)
      w.firstRecord = decodeU32(datafile::nodeEntry(w.node, size, 0));
    w.lastRecord = decodeU32(last);
  }
}

// The tree, level by level from the root.  True when it was walked whole
// down to its leaves, so that the header's totals can be checked against it.
bool walkTree(KeyFileReader& kf, TreeWalk& w, FileFindings& f) {
  std::vector<Expected> level = {{w.h.root, 0, SIZE_MAX}};
  std::vector<uint8_t> values;  // parent entries' key values
  for (uint32_t depth = 1; depth <= w.h.levels; ++depth) {
    LevelWalk lw{depth, depth == w.h.levels, {}, {}, {}, 0};
    for (size_t i = 0; i < level.size(); ++i) {
      const Expected& e = level[i];
      if (!reachNode(kf, w, e, depth, f)) return false;
      const uint32_t following = i + 1 < level.size() ? level[i + 1].node : 0;
      const size_t count = checkNodeLinks(w, lw, e, following, f);
      takeEntries(w, lw, e, count, values, f);
      lw.previous = e.node;
      if (lw.leaves) w.lastLeaf = e.node;
    }
    if (!lw.leaves && lw.next.empty()) {
      f.add("levels " + u(w.h.levels) + ", but level " + u(depth + 1) +
            " has no node: the tree ends on level " + u(depth));
      return false;
    }
    level = std::move(lw.next);
    values.swap(lw.nextValues);
  }
  return true;
}

// The header's last leaf, entry count, first and last record against the
// tree walked, and the nodes of the node count that no level reached.
void checkTreeTotals(const TreeWalk& w, FileFindings& f) {
  const datafile::KeyFileHeader& h = w.h;
  if (h.lastLeaf != w.lastLeaf)
    f.add("last leaf " + u(h.lastLeaf) + ", but node " + u(w.lastLeaf) + " is the rightmost leaf");
  if (h.entryCount != w.leafEntries.count())
    f.add("entry count " + u(h.entryCount) + ", but the leaves hold " +
          plural(w.leafEntries.count(), "entry", "entries"));
  if (h.firstRecord != w.firstRecord)
    f.add("first record " + u(h.firstRecord) + ", but the first entry in key order is " +
          (w.firstRecord == 0 ? std::string("none") : "record " + u(w.firstRecord)));
  if (h.lastRecord != w.lastRecord)
    f.add("last record " + u(h.lastRecord) + ", but the last entry in key order is " +
          (w.lastRecord == 0 ? std::string("none") : "record " + u(w.lastRecord)));
  std::vector<uint32_t> outside;
  for (uint32_t n = 1; n <= h.nodeCount && n <= w.nodes; ++n)
    if (!w.visited[n]) outside.push_back(n);
  if (outside.empty()) return;
  std::string list;
  for (size_t i = 0; i < outside.size() && i < 5; ++i) list += (i == 0 ? "" : ", ") + u(outside[i]);
  if (outside.size() > 5) list += ", ...";
  f.add(plural(outside.size(), "node", "nodes") + " of the node count " + u(h.nodeCount) +
        (outside.size() == 1 ? " belongs" : " belong") + " to no level of the tree (" + list + ")");
}

// The records against the entries, both in entry order: a record without
// its entry, and an entry that belongs to no record, with why it does not.
void matchEntries(DataFileReader& file, const Records& records, const std::string& name,
                  size_t keyLength, const Entries& expected, const std::vector<uint8_t>& hasEntry,
                  const Entries& leafEntries, FileFindings& f) {
  const std::vector<uint32_t> want = expected.order();
  const std::vector<uint32_t> have = leafEntries.order();
  std::vector<uint8_t> matched(records.readable, 0);
  size_t w = 0;
  auto missing = [&](size_t place) {
    f.add("record " + u(expected.record(place)) + " has no entry in key " + name,
          "records without their entry");
  };
  for (const uint32_t place : have) {
    const uint8_t* entry = leafEntries.at(place);
    while (w < want.size() && datafile::compareEntries(expected.at(want[w]), entry, keyLength) < 0)
      missing(want[w++]);
    if (w < want.size() && datafile::compareEntries(expected.at(want[w]), entry, keyLength) == 0) {
      matched[expected.record(want[w]) - 1] = 1;
      ++w;
      continue;
    }
    const uint32_t r = decodeU32(entry);
    std::string what;
    if (r == 0 || r > records.readable)
      what = "an entry for record " + u(r) + ", beyond the record count " +
             u(file.header().recordCount);
    else if (records.deleted[r - 1])
      what = "an entry for record " + u(r) + ", a deleted slot";
    else if (matched[r - 1])
      what = "a second entry for record " + u(r);
    else if (!hasEntry[r - 1])
      what = "an entry for record " + u(r) + ", whose key value is blank and gets none";
    else
      what = "an entry for record " + u(r) + " with a key value that is not the record's";
    f.add(what, "entries that belong to no record");
  }
  while (w < want.size()) missing(want[w++]);
}

void verifyKey(DataFileReader& file, const Records& records, size_t index,
               std::vector<Finding>* findings) {
  const datafile::KeyDeclaration& key = file.layout().keys[index];
  const std::string name = keyName(key);
  const bool isIndex = key.isIndex();
  const std::string path = keyFileOf(file.path(), static_cast<unsigned>(index + 1), isIndex);
  if (isIndex && !platform::env().exists(path)) return;  // only key building makes an index
  FileFindings f(path, findings);
  KeyFileReader kf;
  std::string why;
  if (!kf.open(path, &why)) {
    f.add(why + " (the file of " + (isIndex ? "index " : "key ") + name + ")");
    return;
  }
  const datafile::KeyFileHeader& h = kf.header();
  const size_t keyLength = datafile::keyLayout(key, file.layout().fields).length;
  const uint32_t nodes = std::min(h.nodeCount, kf.nodesInFile());
  if (!checkKeyHeader(kf, key, name, keyLength, nodes, f)) return;

  Entries expected;
  std::vector<uint8_t> hasEntry;
  if (!expectedEntries(file, records, key, &expected, &hasEntry, f)) return;

  TreeWalk walk(h, nodes, keyLength);
  if (walkTree(kf, walk, f)) checkTreeTotals(walk, f);
  matchEntries(file, records, name, keyLength, expected, hasEntry, walk.leafEntries, f);
}

// ---------------------------------------------------------------------------

void verifyLayout(DataFileReader& file, const Records& records, FileFindings& f) {
  const datafile::FileDeclaration& layout = file.layout();
  const size_t data = file.dataLength();
  for (const datafile::FieldDeclaration& field : layout.fields)
    if (size_t{field.offset} + field.length > data)
      f.add("field " + field.name + " (offset " + u(field.offset) + ", length " + u(field.length) +
            ") lies beyond the record of " + u(data) + " bytes");
  for (const datafile::KeyDeclaration& key : layout.keys) {
    const datafile::KeyLayout parts = datafile::keyLayout(key, layout.fields);
    for (const auto& part : parts.parts)
      if (part.offset + part.width > data)
        f.add("key " + keyName(key) + ": a part at offset " + u(part.offset) + " of " +
              u(part.width) + " bytes lies beyond the record of " + u(data) + " bytes");
    if (parts.length != key.length)
      f.add("key " + keyName(key) + ": length " + u(key.length) +
            ", but its parts make key values of " + u(parts.length) + " bytes");
  }
  if ((file.header().attributes & datafile::kAttrMemo) == 0)
    for (const auto& [record, link] : records.memoLinks)
      f.add("record " + u(record) + " has memo link " + u(link) + ", but the file has no memo",
            "memo links in a file without a memo");
}

}  // namespace

void verifyDataFile(const std::string& path, std::vector<Finding>* findings) {
  DataFileReader file;
  std::string why;
  {
    FileFindings f(path, findings);
    if (!file.open(path, &why)) {
      f.add(why);
      return;
    }
    datafile::SlotSurvey survey;
    const int rc = datafile::surveyFile(path, &survey);
    if (rc != 0) {
      f.add("its slots cannot be read: " + errorWords(rc));
      return;
    }
    for (const datafile::Contradiction& c : datafile::contradictionsOf(survey)) f.add(c.text);
  }
  Records records;
  {
    FileFindings f(path, findings);
    if (!gatherRecords(file, &records, f)) return;
    const datafile::FileHeader& h = file.header();
    if (records.lowestLive != 0 && (h.firstRecord == 0 || h.firstRecord > records.lowestLive))
      f.add("first record " + u(h.firstRecord) + ", but the lowest live slot is " +
            u(records.lowestLive));
    verifyLayout(file, records, f);
    if ((h.attributes & datafile::kAttrRefused) != 0)
      f.add(
          "the refused attribute is set: hvconv's opening refuses the file (DATA FILE DOES "
          "NOT MATCH PROGRAM)");
    const std::string log =
        datafile::resolveOnDisk(datafile::replaceExtension(file.path(), ".LOG"));
    if (platform::env().exists(log))
      f.add("a transaction log, " + datafile::lastComponent(log) +
            ", lies beside it: hvconv changes no file that has one (LOGOUT ALREADY ACTIVE)");
    // What hvconv's opening compares with the layout the program made the
    // file with, and refuses the file for.
    const ProgramLayout program = programLayoutOf(h, file.layout());
    for (const LayoutDeparture& d : departuresFrom(h, file.layout(), program))
      f.add(d.text + " (hvconv refuses the file: " +
            (d.what == Departure::kKey ? "INVALID KEY DECLARATION" : "INVALID RECORD DECLARATION") +
            ")");
    if ((h.attributes & datafile::kAttrEncipheredRecords) != 0) {
      f.add("its records are enciphered; their keys and memos are not checked");
      return;
    }
  }
  if ((file.header().attributes & datafile::kAttrMemo) != 0) verifyMemo(file, records, findings);
  for (size_t i = 0; i < file.layout().keys.size(); ++i) verifyKey(file, records, i, findings);
}

// The tables of the OPTIONS.CTL that the conversion run in `folder` would
// read: the folder's own, else the first along PATH.
std::string useOptionsFileOf(const std::string& folder) {
  const std::string own = datafile::resolveOnDisk(folder + "/" + runtime::kOptionsFileName);
  const std::string path = platform::env().exists(own) ? own : runtime::findOptionsFile();
  if (path.empty()) return "";
  const runtime::OptionsFileResult r = runtime::loadOptionsFile(path);
  return r.headerValid ? r.path : "";
}

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A profile that cannot be read as one: the finding names the file.
void addProfileRefusal(const std::string& why, std::vector<Finding>* findings) {
  const size_t colon = why.find(": ");
  findings->push_back({why.substr(0, colon), why.substr(colon + 2)});
}

// The names of the profile's databases as hvconv takes them: a blank name,
// one hvconv refuses, one of no file.  Each file that is there is handed to
// `named`, once.
void checkProfileNames(const Profile& profile, std::vector<Finding>* findings,
                       const std::function<void(const std::string&)>& named) {
  std::set<std::string> done;
  static const char* kFields[] = {"D_NAME", "L_NAME", "R_NAME"};
  for (const ProfileDatabase& db : profile.databases)
    for (int k = 0; k < 3; ++k) {
      const std::string& path = db.paths[k];
      if (path.empty()) {
        findings->push_back({profile.path, "database " + u(db.number) + " (record " + u(db.record) +
                                               ") has a blank " + kFields[k]});
        continue;
      }
      const std::string fault = profileNameFault(folderOf(profile.path), db.names[k]);
      if (!fault.empty()) {
        findings->push_back({profile.path, "database " + u(db.number) + " (record " + u(db.record) +
                                               "): its " + kFields[k] + " " + fault});
        continue;
      }
      if (!done.insert(path).second) continue;
      if (!platform::env().exists(path)) {
        findings->push_back({path, "there is no such file (the " + std::string(kFields[k]) +
                                       " of database " + u(db.number) + " in " +
                                       datafile::lastComponent(profile.path) + ")"});
        continue;
      }
      named(path);
    }
}

}  // namespace

void verifyProfileOf(const std::string& path, std::vector<Finding>* findings) {
  const std::string folder = folderOf(path);
  const std::string own = dataFileOnDisk(folder + "/HVLPRO.DAT");
  if (!platform::env().exists(own) || datafile::lastComponent(own) != datafile::lastComponent(path))
    return;
  Profile profile;
  std::string why;
  if (!readProfile(folder, &profile, &why)) {
    addProfileRefusal(why, findings);
    return;
  }
  checkProfileNames(profile, findings, [](const std::string&) {});
}

int verifyPath(const std::string& name, std::FILE* out) {
  std::vector<Finding> findings;
  size_t checked = 0;
  std::string what = name;
  if (platform::env().isDirectory(name)) {
    const std::string tables = useOptionsFileOf(name);
    if (!tables.empty())
      std::fprintf(out, "key values formed with the tables of %s\n", tables.c_str());
    Profile profile;
    std::string why;
    if (!readProfile(name, &profile, &why)) {
      addProfileRefusal(why, &findings);
    } else {
      verifyDataFile(profile.path, &findings);
      ++checked;
      checkProfileNames(profile, &findings, [&](const std::string& path) {
        verifyDataFile(path, &findings);
        ++checked;
      });
      // The files beside the location files that keep the records a
      // conversion refused: verified as data files, or named when another
      // file stands under that name (the run refuses it when it has records
      // to keep there).
      std::set<std::string> kept;
      for (const ProfileDatabase& db : profile.databases) {
        const std::string& location = db.path(FileKind::kLocation);
        if (location.empty()) continue;
        const std::string dup = datafile::resolveOnDisk(
            datafile::replaceExtension(location, layouts::kRefusedLocationsExtension));
        if (!platform::env().exists(dup) || !kept.insert(dup).second) continue;
        uint16_t length = 0;
        uint8_t keys = 0;
        if (layouts::readLayout(dup, &length, &keys) &&
            length == layouts::makeFileDeclarations().DUP.recordLength() && keys == 0) {
          verifyDataFile(dup, &findings);
          ++checked;
        } else {
          findings.push_back(
              {dup, "is not a file of refused location records, and hvconv keeps under this name "
                    "the location records of " + datafile::lastComponent(location) +
                    " that it refuses as duplicates; move it out of the directory"});
        }
      }
      what = name + ": " + plural(profile.databases.size(), "database", "databases") + ", " +
             plural(checked, "data file", "data files") + " checked with their key and memo files";
    }
  } else {
    const std::string path = dataFileOnDisk(name);
    const std::string tables = useOptionsFileOf(folderOf(path));
    if (!tables.empty())
      std::fprintf(out, "key values formed with the tables of %s\n", tables.c_str());
    verifyDataFile(path, &findings);
    what = path + " checked with its key and memo files";
  }
  uint64_t total = 0;
  for (const Finding& finding : findings) {
    std::fprintf(out, "%s: %s\n", finding.file.c_str(), finding.text.c_str());
    total += finding.count;
  }
  std::fprintf(out, "hvdat verify: %s: %s\n", what.c_str(),
               total == 0 ? "no findings" : plural(total, "finding", "findings").c_str());
  return findings.empty() ? 0 : 1;
}

}  // namespace hv::tools
