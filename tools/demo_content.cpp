/*
 * Produces repeatable demo data for burial databases from a seed, mixing ordinary records with
 * awkward ones: odd letter case, unknown cemeteries, deleted records, repeated location ids. A
 * caller begins a database, which fixes its names and locations, then draws its burials one by one
 * until none is left; makeDemoContent does this for several databases and keeps the results in
 * memory. All draws come from one random stream, so an added, removed or reordered draw changes
 * everything after it. Location lists are remembered across databases because the third uses the
 * second one's, so databases must be begun in order.
 */
#include "tools/demo_content.h"

#include <algorithm>
#include <cstdio>

namespace hv::tools {

uint32_t DemoRandom::next() {
  // PCG-XSH-RR: small, fast and the same everywhere.
  uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
  auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  // The top five bits of the old state give a rotation of 0 to 31. The mask in the last line
  // matters when it is 0: a shift by 32 would be undefined for a 32-bit value, and the mask turns
  // it into a shift by 0.
  auto rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

namespace {

const std::vector<std::string> kSurnames = {
    "SMITH",   "Johnson",    "o'brien",   "O'BRIEN",    "VAN DYKE",  "van der berg", "MILLER",
    "Schmidt", "lloyd",      "JACKSON",   "McDonald",   "ST. JOHN",  "Robert",       "RUPERT",
    "Lee",     "HALVERSON",  "Kowalski",  "DE LA CRUZ", "Abernathy", "PETTIGREW",    "Nakamura",
    "o'neill", "FITZGERALD", "Bergstrom", "MacLEOD",    "Whitcombe", "DUBOIS",       "Henderson"};
const std::vector<std::string> kFirstNames = {
    "John",   "MARY",   "elizabeth", "William",   "ANNA",  "James", "margaret",
    "Thomas", "SARAH",  "George",    "Ellen",     "HENRY", "Ruth",  "charles",
    "Agnes",  "Walter", "CLARA",     "Frederick", "Ida",   "Samuel"};
const std::vector<std::string> kMonths = {"JAN", "feb", "MAR", "apr", "May", "JUN",
                                          "jul", "AUG", "sep", "OCT", "nov", "DEC"};
const std::vector<std::string> kVeterans = {"", "", "", "WWI", "WWII", "KOREA", "CIVIL"};
// A database takes at most seven names in a row from these ten, so its regular locations have
// different names. Shortening the list below seven would bring in repeats.
const std::vector<std::string> kCemeteries = {
    "Oak Hill",  "ST. MARY'S", "Riverside",  "PINE GROVE", "Mount Zion",
    "Greenwood", "HOLY CROSS", "Maple Lawn", "Evergreen",  "Lakeview"};
const std::vector<std::string> kRemarks = {
    "Stone reset in 1987.",
    "Plot purchased by the family; see the sexton's ledger for the deed.",
    "Marker illegible. Information from the church register of burials, "
    "volume 3, page 112.",
    "Veteran's flag holder at the head of the grave.",
    "Moved from the old town burying ground when the road was widened; the "
    "original stone was set against the north wall and a new marker placed. "
    "Family records kept by a grand-daughter give the date of death as the "
    "tenth, the register the eleventh.",
    "Double plot with spouse.",
};
const std::vector<std::string> kDescriptions = {
    "OAK HILL TOWNSHIP",     "Riverside Parish Records", "COUNTY BURIAL REGISTER",
    "St. Mary's Churchyard", "PINE GROVE ASSOCIATION",   "Lakeview Memorial"};

std::string number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string longMemo(DemoRandom& rng, size_t limit) {
  std::string text;
  // At least 1, so a memo made here is not empty; callers choose an empty one themselves. Whole
  // remarks are joined until the target is reached and then cut to it, often in the middle of a
  // word.
  size_t target = rng.below(static_cast<uint32_t>(limit)) + 1;
  while (text.size() < target) {
    if (!text.empty()) text += ' ';
    text += rng.pick(kRemarks);
  }
  return text.substr(0, std::min(target, limit));
}

}  // namespace

DemoGenerator::DemoGenerator(int databases, int records, uint64_t seed)
    : rng_(seed), databases_(databases), records_(records) {}

// Makes no random draw, so asking for a database's names does not disturb the content that
// follows. Databases count from 1.
DemoDatabase DemoGenerator::names(int d) const {
  DemoDatabase db;
  std::string n = std::to_string(d);
  // The second database's names are written as an operator might have
  // typed them: lower case with leading blanks.
  db.dataName = d == 2 ? "  cem" + n : "CEM" + n;
  db.remarksName = "REM" + n;
  db.locationName = "LOC" + n;
  db.description = kDescriptions[static_cast<size_t>(d - 1) % kDescriptions.size()];
  // The third database shares the second one's location file.
  if (d == 3) {
    db.locationName = "loc2";
    db.sharesLocation = true;
  }
  return db;
}

DemoDatabase DemoGenerator::beginDatabase() {
  const int d = ++current_;
  drawn_ = 0;
  DemoDatabase db = names(d);
  if (!db.sharesLocation) {
    int count = 4 + static_cast<int>(rng_.below(4));
    for (int i = 0; i < count; ++i) {
      DemoLocation loc;
      // The tens digits count the locations and d is added on top: the second database gets 12,
      // 22, 32 and so on.
      loc.id = (i + 1) * 10 + d;
      loc.name = kCemeteries[static_cast<size_t>(i + d) % kCemeteries.size()];
      loc.lastAdd = static_cast<int32_t>(rng_.below(500));
      loc.memo = rng_.chance(60) ? longMemo(rng_, 700) : "";
      db.locations.push_back(loc);
    }
    // Two records the conversion refuses: a repeated id, and a name that
    // differs from an earlier one only in letter case.
    DemoLocation sameId = db.locations[0];
    // Same id as the first location but another name, so the id is the only clash.
    sameId.name = "Potter's Field";
    db.locations.push_back(sameId);
    DemoLocation sameName = db.locations[1];
    // Swaps the case of each letter and leaves blanks and marks alone: "Riverside" becomes
    // "rIVERSIDE". The new id below makes the name the only clash.
    for (char& c : sameName.name)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    sameName.id = 900 + d;
    db.locations.push_back(sameName);
  }
  // An empty list is stored for a database that shares its locations, which keeps database d at
  // index d - 1.
  locations_.push_back(db.locations);
  // A shared location file is the second database's.
  known_ = db.sharesLocation ? 1 : locations_.size() - 1;
  cemetery_ = knownLocations()[0].id;
  return db;
}

const std::vector<DemoLocation>& DemoGenerator::knownLocations() const {
  return locations_[known_];
}

// Returns false once the database's records are used up and then leaves the outputs as they were.
// When hasRemark comes back false, remark still holds what an earlier call put there.
bool DemoGenerator::nextBurial(DemoBurial* burial, DemoRemarksName* remark, bool* hasRemark) {
  if (drawn_ >= records_) return false;
  const int i = drawn_++;
  const std::vector<DemoLocation>& known = knownLocations();
  DemoBurial& b = *burial;
  b = DemoBurial{};
  // Runs of one cemetery, now and then another, and a few unknown.
  if (rng_.chance(20)) cemetery_ = known[rng_.below(static_cast<uint32_t>(known.size() - 2))].id;
  b.cemeteryNum = rng_.chance(5) ? 99 : (rng_.chance(3) ? 0 : cemetery_);
  b.addNum = i + 1;
  b.lastName = rng_.pick(kSurnames);
  b.firstName = rng_.pick(kFirstNames);
  int born = 1820 + static_cast<int>(rng_.below(150));
  int died = born + static_cast<int>(rng_.below(95));
  // Days stop at 28, so the day exists in whichever month is drawn.
  b.dayOfBirth = number(1 + static_cast<int>(rng_.below(28)), 2);
  b.monOfBirth = rng_.pick(kMonths);
  b.yrOfBirth = rng_.chance(10) ? "" : number(born, 4);
  b.dayOfDeath = number(1 + static_cast<int>(rng_.below(28)), 2);
  b.monOfDeath = rng_.pick(kMonths);
  b.yrOfDeath = number(died, 4);
  b.warVeteran = rng_.pick(kVeterans);
  // Twenty burials to a page: i = 19 is still on page 1 and i = 20 starts page 2.
  b.printPage = 1 + i / 20;
  b.remarks = rng_.chance(50) ? longMemo(rng_, 350) : "";
  // The first burial stays live. The rule for the last one comes after this draw and overrides it,
  // so the number of draws is the same either way.
  b.deleted = i > 0 && rng_.chance(6);
  // The highest slot of the first database's cemetery file is deleted.
  if (current_ == 1 && records_ > 2 && drawn_ == records_) b.deleted = true;

  *hasRemark = rng_.chance(70);
  if (*hasRemark) {
    DemoRemarksName& r = *remark;
    r = DemoRemarksName{};
    std::string surname = b.lastName;
    if (rng_.chance(10))
      r.name = surname + " " + b.firstName;  // no comma
    else
      r.name = surname + ", " + b.firstName;
    // The same number as the burial's addNum, counted from 1, whether or not the burial is
    // deleted.
    r.recNum = i + 1;
    r.deleted = rng_.chance(5);
  }
  return true;
}

std::vector<DemoDatabase> makeDemoContent(int databases, int records, uint64_t seed) {
  DemoGenerator generator(databases, records, seed);
  std::vector<DemoDatabase> out;
  for (int d = 1; d <= databases; ++d) {
    DemoDatabase db = generator.beginDatabase();
    // The burial and the remark are reused for each draw and copied into the lists. A remark is
    // kept only when the flag says it was filled in this round.
    DemoBurial b;
    DemoRemarksName r;
    bool hasRemark = false;
    while (generator.nextBurial(&b, &r, &hasRemark)) {
      db.burials.push_back(b);
      if (hasRemark) db.remarks.push_back(r);
    }
    out.push_back(std::move(db));
  }
  return out;
}

}  // namespace hv::tools
