// The two old-release installations of the shared samples folder (written
// by an independent implementation of the old formats) are checked and
// converted in a copy; every old record is found in the new files with its
// fields carried over, and every key is in order.  Skipped when the folder
// is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "app/soundex.h"
#include "tests/app/fixtures/directories.h"
#include "tests/app/fixtures/expectations.h"

namespace hv::fixtures {
namespace {

namespace fs = std::filesystem;

// The folder sits beside the source tree, not in it, so a source tree on its own may have none;
// convertAndCompare then skips.
std::string samplesDir() { return std::string(HV_SOURCE_DIR) + "/../shared/samples"; }

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks alone, not tabs. An all-blank string has to be caught first, because
// find_first_not_of then gives npos, which substr refuses as a start.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The base name a profile disk name stands for ("  cem2" and "Cem2.dat"
// are CEM2).
std::string baseOf(const std::string& diskName) {
  // Trimming comes before the cut at the dot, so "  cem2.dat" becomes "CEM2.DAT" and then "CEM2".
  // A blank standing directly before the dot would stay in the result.
  std::string n = upper(trim(diskName));
  const size_t dot = n.find('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

// The three base names of one profile record, upper-cased and without extension; the comparisons
// append .DAT or .MEM themselves.
struct Database {
  std::string cemetery, location, remarks;
};

// Lists the databases in the slot order of HVLPRO.DAT, passing over slots with status bit 0x10
// set. The order counts, because a location file shared by several databases is compared at the
// first one that names it.
std::vector<Database> databasesOf(const std::string& dir) {
  std::vector<Database> out;
  const DataFile pro = readDataFile(dir + "/HVLPRO.DAT");
  for (const Slot& s : pro.slots)
    if (!(s.status & 0x10))
      out.push_back({baseOf(text(profile(), s.data, "D_NAME")),
                     baseOf(text(profile(), s.data, "L_NAME")),
                     baseOf(text(profile(), s.data, "R_NAME"))});
  return out;
}

// The pointers lead into f.slots, so the DataFile must outlive the result and its slots must not
// change. Callers therefore hold the file in a named variable, not a temporary.
std::vector<const Slot*> live(const DataFile& f) {
  std::vector<const Slot*> out;
  for (const Slot& s : f.slots)
    if (!(s.status & 0x10)) out.push_back(&s);
  return out;
}

// The old location records that the new file keeps: the first of every id
// and of every upper-cased name.
std::map<int32_t, std::string> expectedPlaces(const std::string& before, const std::string& base,
                                              std::vector<std::pair<std::string, int32_t>>* kept) {
  // Gives the same records in two forms: the returned map finds a name by id for the cemetery
  // records, while kept holds name and id in file order for comparison slot by slot. Records are
  // appended to kept, so the caller passes it empty.
  const Layout& l = locationOld();
  const DataFile old = readDataFile(before + "/" + base + ".DAT");
  std::set<int32_t> ids;
  std::set<std::string> names;
  std::map<int32_t, std::string> byId;
  for (const Slot* s : live(old)) {
    const int32_t id = number(l, s->data, "CEMT_ID_NUM");
    const std::string name = text(l, s->data, "CEMT_NAME");
    // A dropped record registers neither its id nor its name. With (1, Oak), (2, OAK), (2, Elm),
    // the second goes because of its name, and the third is still kept since id 2 was never taken.
    if (ids.count(id) || names.count(upper(name))) continue;
    ids.insert(id);
    names.insert(upper(name));
    byId[id] = name;
    kept->push_back({name, id});
  }
  return byId;
}

// Keeps one copy of the sample untouched as the reference and converts the other, then works out
// from the old records what the new files must hold. The skip and the ASSERT checks return from
// this function, which is why it is void.
void convertAndCompare(const std::string& sample, const char* from) {
  if (!fs::exists(samplesDir() + "/" + sample)) GTEST_SKIP() << "no shared samples";
  const bool old2 = std::string(from) == "--from=2.X";
  testfiles::ScratchDirectory before;
  testfiles::ScratchDirectory dir;
  for (const auto& e : fs::directory_iterator(samplesDir() + "/" + sample))
    for (const testfiles::ScratchDirectory* d : {&before, &dir}) {
      fs::copy_file(e.path(), d->path() + "/" + e.path().filename().string());
      // copy_file carries the permissions over, so a read-only sample would give a copy that the
      // conversion could not write to.
      fs::permissions(d->path() + "/" + e.path().filename().string(), fs::perms::owner_write,
                      fs::perm_options::add);
    }

  const RunResult check = runHvconv(dir.path(), {from, "--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // A check must leave the directory exactly as it was, so it is compared with the reference copy
  // before the real run starts.
  expectSameFiles(snapshot(dir.path()), snapshot(before.path()));

  const RunResult r = runHvconv(dir.path(), {from});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& [name, bytes] : snapshot(dir.path())) {
    // rfind with position 0 can match at the start alone, so it serves as a prefix test here.
    EXPECT_TRUE(name.rfind("LOC_TMP.", 0) != 0 && name.rfind("CEMTEMP", 0) != 0 &&
                name.rfind("REMTEMP.", 0) != 0 && name != "HVCONV.JNL" &&
                name.find(".KTP") == std::string::npos)
        << name << " left behind";
  }
  EXPECT_TRUE(fs::exists(dir.file("NOTES.TXT")));

  std::set<std::string> locationsDone;
  for (const Database& db : databasesOf(before.path())) {
    SCOPED_TRACE(db.cemetery);
    // Location: converted once, by the first database that names it.
    std::vector<std::pair<std::string, int32_t>> kept;
    const std::map<int32_t, std::string> names = expectedPlaces(before.path(), db.location, &kept);
    // insert reports true for the first database with this location. Later ones skip the
    // comparison but still need names for their cemetery records.
    if (locationsDone.insert(db.location).second) {
      const DataFile loc = readDataFile(dir.file(db.location + ".DAT"));
      ASSERT_EQ(loc.slots.size(), kept.size());
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(text(locationNew(), loc.slots[i].data, "CEMT_NAME"), kept[i].first);
        EXPECT_EQ(number(locationNew(), loc.slots[i].data, "CEMT_ID_NUM"), kept[i].second);
      }
      expectKeys(dir.path(), db.location, locationNew());
    }

    // Cemetery: every old live record, in order, with the cache of one
    // cemetery name that starts afresh for every database.
    const Layout& oldLayout = old2 ? cemetery2x() : cemetery3x();
    const Layout& n = cemeteryNew();
    const DataFile old = readDataFile(before.file(db.cemetery + ".DAT"));
    const DataFile now = readDataFile(dir.file(db.cemetery + ".DAT"));
    const std::vector<const Slot*> records = live(old);
    ASSERT_EQ(now.slots.size(), records.size());
    // Starting at 0 with a blank name means that records numbered 0 at the head of the file get
    // blanks without a lookup. An unknown number also gives blanks but leaves the cache alone: for
    // 7, 99, 7 the last record takes its name from the cache.
    int32_t lastId = 0;
    std::string lastName(30, ' ');
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i + 1));
      const std::vector<uint8_t>& o = records[i]->data;
      const std::vector<uint8_t>& d = now.slots[i].data;
      const int32_t cemetery = number(oldLayout, o, "CEMETERY_NUM");
      std::string name(30, ' ');
      if (cemetery == lastId) {
        name = lastName;
      } else if (names.count(cemetery)) {
        name = names.at(cemetery);
        lastId = cemetery;
        lastName = name;
      }
      EXPECT_EQ(number(n, d, "CEMETERY_NUM"), cemetery);
      EXPECT_EQ(text(n, d, "CEMT_NAME"), name);
      EXPECT_EQ(number(n, d, "ADD_NUM"), number(oldLayout, o, "ADD_NUM"));
      EXPECT_EQ(text(n, d, "LAST_NAME"), padded(upper(text(oldLayout, o, "LAST_NAME")), 20));
      EXPECT_EQ(text(n, d, "FIRST_NAME"), text(oldLayout, o, "FIRST_NAME"));
      EXPECT_EQ(text(n, d, "SOUNDEX"), app::soundexOf(text(n, d, "LAST_NAME")));
      for (const char* f : {"DAY_OF_BIRTH", "YR_OF_BIRTH", "DAY_OF_DEATH", "YR_OF_DEATH"})
        EXPECT_EQ(text(n, d, f), text(oldLayout, o, f)) << f;
      for (const char* f : {"MON_OF_BIRTH", "MON_OF_DEATH"})
        EXPECT_EQ(text(n, d, f), upper(text(oldLayout, o, f)));
      EXPECT_EQ(text(n, d, "WAR_VETERAN"), padded(text(oldLayout, o, "WAR_VETERAN"), 8));
      EXPECT_EQ(number(n, d, "PRINT_PAGE"), number(oldLayout, o, "PRINT_PAGE"));
      // Each side follows its own record's link, so the memo may lie elsewhere in the new file as
      // long as its text is the same.
      EXPECT_EQ(readMemo(dir.file(db.cemetery + ".MEM"), now.slots[i].link, 350),
                readMemo(before.file(db.cemetery + ".MEM"), records[i]->link, 350));
    }
    expectKeys(dir.path(), db.cemetery, n);

    // Remarks names.
    const DataFile oldRemarks = readDataFile(before.file(db.remarks + ".DAT"));
    const DataFile newRemarks = readDataFile(dir.file(db.remarks + ".DAT"));
    if (old2) {
      const std::vector<const Slot*> names2 = live(oldRemarks);
      ASSERT_EQ(newRemarks.slots.size(), names2.size());
      for (size_t i = 0; i < names2.size(); ++i) {
        const std::string name = text(remarks2x(), names2[i]->data, "NAME");
        EXPECT_EQ(text(remarksNew(), newRemarks.slots[i].data, "NAME"), name);
        EXPECT_EQ(number(remarksNew(), newRemarks.slots[i].data, "REC_NUM"),
                  number(remarks2x(), names2[i]->data, "REC_NUM"));
        // The code covers what stands before the comma: "SMITH, JOHN" is coded as "SMITH", S5300.
        // Without a comma the empty name is coded, which gives a blank and four zeros.
        const size_t comma = name.find(',');
        EXPECT_EQ(text(remarksNew(), newRemarks.slots[i].data, "SOUNDEX"),
                  app::soundexOf(comma == std::string::npos ? "" : name.substr(0, comma)));
      }
    } else {
      // Only the keys are rebuilt; opening the file sets the create bit in
      // its header when the older release left it clear.
      EXPECT_EQ(newRemarks.attributes, oldRemarks.attributes | 0x0080);
      // Starting at byte 4 leaves out the part of the header with the attributes, compared above.
      // Passing both ends makes equal require the same length too.
      EXPECT_TRUE(std::equal(newRemarks.bytes.begin() + 4, newRemarks.bytes.end(),
                             oldRemarks.bytes.begin() + 4, oldRemarks.bytes.end()));
    }
    expectKeys(dir.path(), db.remarks, remarksNew());
  }
  // The profile is shared by all the databases, so its keys are checked once, after the loop.
  expectKeys(dir.path(), "HVLPRO", profile());
}

TEST(Samples, The2xInstallationConverts) { convertAndCompare("release-2x", "--from=2.X"); }
TEST(Samples, The3xInstallationConverts) { convertAndCompare("release-3x", "--from=3.X"); }

}  // namespace
}  // namespace hv::fixtures
