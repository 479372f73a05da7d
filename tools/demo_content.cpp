#include "tools/demo_content.h"

#include <algorithm>
#include <cstdio>

namespace hv::tools {

uint32_t DemoRandom::next() {
  // PCG-XSH-RR: small, fast and the same everywhere.
  uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
  auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  auto rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

namespace {

const std::vector<std::string> kSurnames = {
    "SMITH", "Johnson", "o'brien", "O'BRIEN", "VAN DYKE", "van der berg",
    "MILLER", "Schmidt", "lloyd", "JACKSON", "McDonald", "ST. JOHN",
    "Robert", "RUPERT", "Lee", "HALVERSON", "Kowalski", "DE LA CRUZ",
    "Abernathy", "PETTIGREW", "Nakamura", "o'neill", "FITZGERALD",
    "Bergstrom", "MacLEOD", "Whitcombe", "DUBOIS", "Henderson"};
const std::vector<std::string> kFirstNames = {
    "John", "MARY", "elizabeth", "William", "ANNA", "James", "margaret",
    "Thomas", "SARAH", "George", "Ellen", "HENRY", "Ruth", "charles",
    "Agnes", "Walter", "CLARA", "Frederick", "Ida", "Samuel"};
const std::vector<std::string> kMonths = {
    "JAN", "feb", "MAR", "apr", "May", "JUN", "jul", "AUG", "sep", "OCT",
    "nov", "DEC"};
const std::vector<std::string> kVeterans = {"", "", "", "WWI", "WWII", "KOREA",
                                            "CIVIL"};
const std::vector<std::string> kCemeteries = {
    "Oak Hill", "ST. MARY'S", "Riverside", "PINE GROVE", "Mount Zion",
    "Greenwood", "HOLY CROSS", "Maple Lawn", "Evergreen", "Lakeview"};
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
    "OAK HILL TOWNSHIP", "Riverside Parish Records", "COUNTY BURIAL REGISTER",
    "St. Mary's Churchyard", "PINE GROVE ASSOCIATION", "Lakeview Memorial"};

std::string number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string longMemo(DemoRandom& rng, size_t limit) {
  std::string text;
  size_t target = rng.below(static_cast<uint32_t>(limit)) + 1;
  while (text.size() < target) {
    if (!text.empty()) text += ' ';
    text += rng.pick(kRemarks);
  }
  return text.substr(0, std::min(target, limit));
}

}  // namespace

std::vector<DemoDatabase> makeDemoContent(int databases, int records,
                                          uint64_t seed) {
  DemoRandom rng(seed);
  std::vector<DemoDatabase> out;
  for (int d = 1; d <= databases; ++d) {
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
    if (!db.sharesLocation) {
      int count = 4 + static_cast<int>(rng.below(4));
      for (int i = 0; i < count; ++i) {
        DemoLocation loc;
        loc.id = (i + 1) * 10 + d;
        loc.name = kCemeteries[static_cast<size_t>(i + d) % kCemeteries.size()];
        loc.lastAdd = static_cast<int32_t>(rng.below(500));
        loc.memo = rng.chance(60) ? longMemo(rng, 700) : "";
        db.locations.push_back(loc);
      }
      // Two records the conversion refuses: a repeated id, and a name that
      // differs from an earlier one only in letter case.
      DemoLocation sameId = db.locations[0];
      sameId.name = "Potter's Field";
      db.locations.push_back(sameId);
      DemoLocation sameName = db.locations[1];
      for (char& c : sameName.name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32); else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      sameName.id = 900 + d;
      db.locations.push_back(sameName);
    }
    const std::vector<DemoLocation>& known =
        db.sharesLocation ? out[1].locations : db.locations;

    int32_t cemetery = known[0].id;
    for (int i = 0; i < records; ++i) {
      DemoBurial b;
      // Runs of one cemetery, now and then another, and a few unknown.
      if (rng.chance(20)) cemetery = known[rng.below(static_cast<uint32_t>(known.size() - 2))].id;
      b.cemeteryNum = rng.chance(5) ? 99 : (rng.chance(3) ? 0 : cemetery);
      b.addNum = i + 1;
      b.lastName = rng.pick(kSurnames);
      b.firstName = rng.pick(kFirstNames);
      int born = 1820 + static_cast<int>(rng.below(150));
      int died = born + static_cast<int>(rng.below(95));
      b.dayOfBirth = number(1 + static_cast<int>(rng.below(28)), 2);
      b.monOfBirth = rng.pick(kMonths);
      b.yrOfBirth = rng.chance(10) ? "" : number(born, 4);
      b.dayOfDeath = number(1 + static_cast<int>(rng.below(28)), 2);
      b.monOfDeath = rng.pick(kMonths);
      b.yrOfDeath = number(died, 4);
      b.warVeteran = rng.pick(kVeterans);
      b.printPage = 1 + i / 20;
      b.remarks = rng.chance(50) ? longMemo(rng, 350) : "";
      b.deleted = i > 0 && rng.chance(6);
      db.burials.push_back(b);

      if (rng.chance(70)) {
        DemoRemarksName r;
        std::string surname = b.lastName;
        if (rng.chance(10))
          r.name = surname + " " + b.firstName;   // no comma
        else
          r.name = surname + ", " + b.firstName;
        r.recNum = i + 1;
        r.deleted = rng.chance(5);
        db.remarks.push_back(r);
      }
    }
    // The highest slot of the first database's cemetery file is deleted.
    if (d == 1 && db.burials.size() > 2) db.burials.back().deleted = true;
    out.push_back(std::move(db));
  }
  return out;
}

}  // namespace hv::tools
