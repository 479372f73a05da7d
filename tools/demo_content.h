// The content of a demo installation: names, dates, cemeteries and memo
// texts that look like real burial records and exercise the conversion
// (mixed-case names, apostrophes and blanks in names, remarks names with and
// without a comma, month abbreviations in both cases, cemetery numbers in runs
// with a few unknown ones, location records that repeat an id or a name, memo
// texts of many lengths, deleted slots).  Everything is drawn from one seeded
// generator, so a seed always gives the same installation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::tools {

// A small deterministic generator (the same numbers on every machine).
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed)
      : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  uint32_t next();
  // 0 <= result < n (n > 0).
  uint32_t below(uint32_t n) { return next() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

struct DemoLocation {
  std::string name;     // CEMT_NAME
  int32_t id = 0;       // CEMT_ID_NUM
  int32_t lastAdd = 0;  // LAST_ADD
  std::string memo;     // LOCATION_DAT
};

struct DemoBurial {
  int32_t cemeteryNum = 0;
  int32_t addNum = 0;
  std::string lastName;
  std::string firstName;
  std::string dayOfBirth, monOfBirth, yrOfBirth;
  std::string dayOfDeath, monOfDeath, yrOfDeath;
  std::string warVeteran;
  int32_t printPage = 0;
  std::string remarks;   // memo
  bool deleted = false;  // written, then deleted (a free slot in the old file)
};

struct DemoRemarksName {
  std::string name;  // "SURNAME, FIRST" or a name without comma
  int32_t recNum = 0;
  bool deleted = false;
};

struct DemoDatabase {
  std::string dataName;         // D_NAME as stored in the profile record
  std::string locationName;     // L_NAME
  std::string remarksName;      // R_NAME
  std::string description;      // DESC
  bool sharesLocation = false;  // its location file is an earlier database's
  std::vector<DemoLocation> locations;
  std::vector<DemoBurial> burials;
  std::vector<DemoRemarksName> remarks;
};

// Draws the content one database and one burial record at a time, so that
// an installation of millions of records is written without holding it in
// memory.  The draws come in the same order for the same seed whether the
// content is streamed or collected by makeDemoContent, so both give the same
// records.
class DemoGenerator {
 public:
  DemoGenerator(int databases, int records, uint64_t seed);

  int databases() const { return databases_; }
  int records() const { return records_; }

  // The names and description of database d (1 to databases()), which take
  // nothing from the generator: the profile can be written first.
  DemoDatabase names(int d) const;
  // Starts the next database: its names and its location records (none when
  // it shares an earlier database's location file).
  DemoDatabase beginDatabase();
  // The location records that the current database's cemetery numbers come
  // from (its own, or those of the file it shares).
  const std::vector<DemoLocation>& knownLocations() const;
  // The next burial record of the current database and, when hasRemark is
  // set, the remarks-name record that goes with it.  False when the
  // database's records are all drawn.
  bool nextBurial(DemoBurial* burial, DemoRemarksName* remark, bool* hasRemark);

 private:
  DemoRandom rng_;
  int databases_;
  int records_;
  int current_ = 0;  // database being drawn, from 1
  int drawn_ = 0;    // its burial records drawn so far
  int32_t cemetery_ = 0;
  std::vector<std::vector<DemoLocation>> locations_;  // of every database begun
  size_t known_ = 0;  // the entry of locations_ that the current database draws from
};

// Makes the content of `databases` databases of about `records` burial
// records each.
std::vector<DemoDatabase> makeDemoContent(int databases, int records, uint64_t seed);

}  // namespace hv::tools
