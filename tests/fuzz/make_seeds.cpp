// Writes the seed corpora of the fuzz targets: small sound files made by the
// engine with the same sample records the targets write for themselves, so
// that a seed's records, keys and memo links agree with the files a target
// puts beside it.
//
//   fuzz_seeds OUTDIR [DEMODIR]
//
// OUTDIR gets one folder per target.  DEMODIR, when given, is an old
// installation written by `hvdat mkdemo`; a few of its files are copied in
// as well.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/journal.h"
#include "app/journal_expectations.h"
#include "datafile/memo_file.h"
#include "fuzz_support.h"
#include "journal_installation.h"
#include "runtime/national/national_tables.h"

namespace {

using namespace hv;
using datafile::FileDeclaration;
namespace fs = std::filesystem;

std::string gOut;

void put(const std::string& target, const std::string& name, const fuzz::Bytes& bytes) {
  fs::create_directories(gOut + "/" + target);
  fuzz::writeBytes(gOut + "/" + target + "/" + name, bytes);
}

fuzz::Bytes sampleFile(const FileDeclaration& layout, const std::string& base, uint32_t records,
                       const std::string& ext) {
  FileDeclaration d = fuzz::declared(layout, base + ".DAT");
  fuzz::writeSampleFile(d, records);
  return fuzz::readBytes(base + ext);
}

void dataFileSeeds(const app::FileDeclarations& f) {
  // CMO with the twelve records of the target's own companions.
  put("data_file", "cemetery-2x.dat", sampleFile(f.CMO, "SAMPLE", 12, ".DAT"));
  // The same marked in use by another program: a busy word, the locked
  // attribute.  Opening waits until the mark goes.
  for (const bool busy : {true, false}) {
    fuzz::Bytes b = sampleFile(f.CMO, "SAMPLE", 12, ".DAT");
    datafile::FileHeader h;
    datafile::decodeFileHeader(b.data(), b.size(), &h);
    if (busy)
      h.busyWord = 1;
    else
      h.attributes |= datafile::kAttrLocked;
    datafile::encodeFileHeader(h, b.data());
    put("data_file", busy ? "cemetery-busy.dat" : "cemetery-locked.dat", b);
  }
  put("data_file", "profile.dat", sampleFile(f.PRO, "SAMPLE", 12, ".DAT"));
  put("data_file", "location.dat", sampleFile(f.CLX, "SAMPLE", 12, ".DAT"));
  put("data_file", "empty-cemetery.dat", sampleFile(f.CMT, "SAMPLE", 0, ".DAT"));
}

void keyFileSeeds(const app::FileDeclarations& f) {
  // The target's own file has 40 records; a longer file gives a deeper tree.
  put("key_file", "surname-40.k01", sampleFile(f.CMO, "KEYS", 40, ".K01"));
  put("key_file", "surname-150.k01", sampleFile(f.CMO, "KEYS", 150, ".K01"));
  put("key_file", "surname-empty.k01", sampleFile(f.CMO, "KEYS", 0, ".K01"));
}

void memoSeeds(const app::FileDeclarations& f) {
  fuzz::Bytes memo = sampleFile(f.CLX, "MEMO", 30, ".MEM");
  put("memo", "location-30.mem", memo);
  // The same with three free blocks at its end, chained from the header.
  const uint32_t blocks =
      static_cast<uint32_t>((memo.size() - datafile::kMemoHeaderSize) / datafile::kMemoBlockSize);
  datafile::MemoHeader h;
  h.freeHead = blocks + 1;
  datafile::encodeMemoHeader(h, memo.data());
  for (uint32_t b = blocks + 1; b <= blocks + 3; ++b) {
    datafile::MemoBlock block;
    block.link = b < blocks + 3 ? b + 1 : 0;
    uint8_t bytes[datafile::kMemoBlockSize];
    datafile::encodeMemoBlock(block, bytes);
    memo.insert(memo.end(), bytes, bytes + sizeof bytes);
  }
  put("memo", "location-30-free-chain.mem", memo);
}

void journalSeeds() {
  fs::create_directory("journal");
  fs::current_path("journal");
  fuzz::writeJournalInstallation();
  const app::JournalStep steps[] = {
      app::JournalStep::kLocationMove,  app::JournalStep::kLocationFill,
      app::JournalStep::kLocationErase, app::JournalStep::kCemeteryMove,
      app::JournalStep::kCemeteryFill,  app::JournalStep::kCemeteryErase,
      app::JournalStep::kBuild,         app::JournalStep::kDone};
  for (const char* release : {"2.X", "3.X"}) {
    fuzz::setJournalDatabase(release);
    for (app::JournalStep step : steps) {
      // A few steps (the others record files as these do), and one of 3.X.
      const bool keep = std::string(release) == "3.X"
                            ? step == app::JournalStep::kCemeteryFill
                            : step != app::JournalStep::kLocationFill &&
                                  step != app::JournalStep::kCemeteryMove &&
                                  step != app::JournalStep::kDone;
      if (!keep) continue;
      app::JournalEntry e;
      e.release = release;
      e.D_NAME = "CEM1        ";
      e.L_NAME = "LOC1        ";
      e.R_NAME = "REM1        ";
      e.DESC = "COUNTY WEST              ";
      e.parts = std::string(release) == "2.X" ? app::kPartCemetery | app::kPartRemarks
                                              : app::kPartCemetery;
      fs::remove(app::kJournalFileName);
      // The step before, then the step: both slots hold entries.
      e.step = static_cast<app::JournalStep>(static_cast<int>(step) > 1 ? static_cast<int>(step) - 1
                                                                        : 1);
      e.files = app::expectedFiles(e.step, e.parts);
      // A write refused ends the seed maker with the journal's report.
      app::writeJournal(e);
      e.step = step;
      e.files = app::expectedFiles(step, e.parts);
      app::writeJournal(e);
      put("journal",
          std::string("step-") + std::to_string(static_cast<int>(step)) + "-" + release + ".jnl",
          fuzz::readBytes(app::kJournalFileName));
    }
  }
  // A journal of the earlier layout: two 80-byte slots, no files.
  {
    app::JournalEntry e;
    e.step = app::JournalStep::kCemeteryFill;
    e.release = "2.X";
    e.D_NAME = "CEM1        ";
    e.L_NAME = "LOC1        ";
    e.R_NAME = "REM1        ";
    e.DESC = "COUNTY WEST              ";
    e.sequence = 7;
    uint8_t slot[app::kJournalSlotSize];
    app::encodeJournalSlot(e, slot);
    fuzz::Bytes earlier(160, 0);
    std::memcpy(earlier.data(), "HVJ1", 4);
    std::memcpy(earlier.data() + 4, slot + 4, 69);  // sequence and the database part
    encodeU32(earlier.data() + 76, fnv1a(earlier.data(), 76));
    put("journal", "earlier-layout.jnl", earlier);
  }
  fs::current_path("..");
}

void optionsSeeds() {
  runtime::NationalTables t;
  fuzz::Bytes full = {0x86, 0xA7, 0, 0};
  full.insert(full.end(), t.data(), t.data() + runtime::NationalTables::kSize);
  put("options_file", "built-in.ctl", full);
  // Another language's letters (with three letters beyond A to Z), a
  // reversed collating table and other month texts.
  fuzz::Bytes other = full;
  uint8_t* b = other.data() + 4;
  for (int c = 0; c < 256; ++c) b[c] = static_cast<uint8_t>(255 - c);
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz\xE4\xF6\xFC";
  std::memset(b + 256, 0, 102);
  std::memcpy(b + 256, upper.data(), upper.size());
  std::memcpy(b + 307, lower.data(), lower.size());
  std::memcpy(b + 358, "GEN\0FEB\0MAR\0APR\0MAG\0GIU\0LUG\0AGO\0SET\0OTT\0NOV\0DIC\0", 48);
  std::memcpy(b + 1266, "TRIF", 4);
  std::memcpy(b + 1353, "am\0pm\0", 6);
  put("options_file", "other-language.ctl", other);
  // Only the first part of the block: the collating table is not switched on.
  put("options_file", "letters-only.ctl", fuzz::Bytes(other.begin(), other.begin() + 4 + 358));
}

void addSequenceSeeds() {
  auto counters = [](fuzz::Bytes* b, uint32_t records, uint32_t deleted, uint32_t last,
                     uint32_t first, uint32_t head) {
    for (uint32_t v : {records, deleted, last, first, head})
      for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // A new, empty cemetery file and a run of sample records with memos.
  {
    fuzz::Bytes b = {0};
    counters(&b, 0, 0, 0, 0, 0);
    b.push_back(0);
    for (uint8_t i = 1; i <= 24; ++i) {
      b.push_back(static_cast<uint8_t>(i % 9 * 5));
      b.push_back(static_cast<uint8_t>(i % 20 + 1));
    }
    put("add_sequence", "cemetery-adds.bin", b);
  }
  // A location file with a deleted chain 3 -> 1 around a live slot 2: the
  // ADDs take slot 3, then slot 1, then new slots.
  {
    fuzz::Bytes b = {1};
    counters(&b, 3, 2, 2, 2, 3);
    b.push_back(3);
    for (const uint8_t* p : {(const uint8_t*)"\x10\0\0\0\0", (const uint8_t*)"\x01\0\0\0\0",
                             (const uint8_t*)"\x10\x01\0\0\0"})
      b.insert(b.end(), p, p + 5);
    for (uint8_t i = 1; i <= 6; ++i) {
      b.push_back(static_cast<uint8_t>(20 + i));
      b.push_back(static_cast<uint8_t>(i + 3));
    }
    put("add_sequence", "location-reclaim.bin", b);
  }
  // Remarks-name records given raw.
  {
    fuzz::Bytes b = {2};
    counters(&b, 0, 0, 0, 0, 0);
    b.push_back(0);
    for (int i = 0; i < 5; ++i) {
      b.push_back(0x80);
      std::string name = i % 2 ? "SMITH, JOHN" : "O'BRIEN";
      name.resize(37, ' ');
      b.insert(b.end(), name.begin(), name.end());
      b.insert(b.end(), {'S', '5', '3', '0', ' ', static_cast<uint8_t>(i), 0, 0, 0});
    }
    put("add_sequence", "remarks-raw.bin", b);
  }
  // A profile file with repeated names, which its unique keys refuse.
  {
    fuzz::Bytes b = {3};
    counters(&b, 0, 0, 0, 0, 0);
    b.push_back(0);
    for (uint8_t i : {1, 2, 1, 3, 2, 8}) {
      b.push_back(0);
      b.push_back(i);
    }
    put("add_sequence", "profile-duplicates.bin", b);
  }
}

void demoSeeds(const std::string& demo) {
  auto copy = [&](const std::string& target, const std::string& name) {
    if (fs::exists(demo + "/" + name))
      put(target, "demo-" + name, fuzz::readBytes(demo + "/" + name));
  };
  copy("data_file", "CEM1.DAT");
  copy("data_file", "HVLPRO.DAT");
  copy("data_file", "LOC1.DAT");
  copy("key_file", "CEM1.K01");
  copy("memo", "LOC1.MEM");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [DEMODIR]\n");
    return 2;
  }
  gOut = fs::absolute(argv[1]).string();
  const std::string demo = argc > 2 ? fs::absolute(argv[2]).string() : std::string();
  fuzz::prepareProcess();
  const app::FileDeclarations f = app::makeFileDeclarations();
  dataFileSeeds(f);
  keyFileSeeds(f);
  memoSeeds(f);
  journalSeeds();
  optionsSeeds();
  addSequenceSeeds();
  if (!demo.empty()) demoSeeds(demo);
  return 0;
}
