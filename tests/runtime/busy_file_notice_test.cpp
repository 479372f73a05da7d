// The notice window of the wait for a data file marked in use: its frame,
// shadow and texts, the file's name cut to fit, and the screen as it was
// once the notice is removed; and the run notice above the progress
// screens, which a busy-file notice comes and goes beside.
#include "runtime/screen/busy_file_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/display.h"
#include "runtime/screen/notice_window.h"
#include "runtime/screen/window.h"

namespace hv::runtime {
namespace {

std::vector<Cell> snapshot() {
  std::vector<Cell> cells;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) cells.push_back(display().cell(r, c));
  return cells;
}

// The text of a row inside the frame (columns 13 to 64), checked to be
// centred there (the blanks on either side differ by one at most), without
// those blanks.
std::string centredText(int row) {
  const std::string inside = display().text(row, 13, 52);
  const size_t first = inside.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = inside.find_last_not_of(' ');
  const size_t before = first;
  const size_t after = inside.size() - 1 - last;
  EXPECT_LE(before > after ? before - after : after - before, 1u)
      << "row " << row << ": " << inside;
  return inside.substr(first, last - first + 1);
}

class BusyFileNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display().reset();
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        display().putCell(r, c, Cell{static_cast<uint8_t>('a' + (r * 3 + c) % 26), 0x17});
    display().setCursor(6, 20, true);
  }
  void TearDown() override {
    removeBusyFileNotice();
    removeRunNotice();
    display().reset();
  }
};

TEST_F(BusyFileNoticeTest, TheNoticeShowsTheFileAndRemovingItRestoresTheScreen) {
  const std::vector<Cell> before = snapshot();
  // A second notice (another file) replaces the first; removing it brings
  // back the screen as it was before either.
  showBusyFileNotice("/data/boards/CEM1.DAT");
  showBusyFileNotice("/data/boards/HVLPRO.DAT");
  ASSERT_TRUE(busyFileNoticeShown());
  const Display& d = display();
  EXPECT_EQ(d.cell(17, 12).character, 0xC9);
  EXPECT_EQ(d.cell(17, 65).character, 0xBB);
  EXPECT_EQ(d.cell(23, 12).character, 0xC8);
  EXPECT_EQ(d.cell(23, 65).character, 0xBC);
  EXPECT_EQ(d.cell(20, 12).character, 0xBA);
  EXPECT_EQ(d.cell(20, 65).character, 0xBA);
  EXPECT_EQ(centredText(18), "");
  EXPECT_EQ(centredText(19), "WAITING FOR HVLPRO.DAT");
  EXPECT_EQ(centredText(20), "IT IS MARKED IN USE BY ANOTHER PROGRAM");
  EXPECT_EQ(centredText(21), "PRESS CTRL-BREAK TO STOP");
  EXPECT_EQ(centredText(22), "");
  for (int r = 17; r <= 23; ++r)
    for (int c = 12; c <= 65; ++c)
      EXPECT_EQ(d.cell(r, c).attribute, kRuntimeWindowAttribute) << r << "," << c;
  // The shadow: row 24 and column 66, characters kept; nothing else touched.
  for (int c = 13; c <= 66; ++c) EXPECT_EQ(d.cell(24, c).attribute, kShadowAttribute) << c;
  for (int r = 18; r <= 24; ++r) EXPECT_EQ(d.cell(r, 66).attribute, kShadowAttribute) << r;
  EXPECT_EQ(d.cell(24, 40).character, before[23 * 80 + 39].character);
  EXPECT_EQ(d.cell(16, 40), before[15 * 80 + 39]);
  EXPECT_EQ(d.cell(20, 11), before[19 * 80 + 10]);
  EXPECT_EQ(d.cell(25, 40), before[24 * 80 + 39]);
  EXPECT_TRUE(d.cursorVisible());
  EXPECT_EQ(d.cursorRow(), 6);
  EXPECT_EQ(d.cursorColumn(), 20);

  removeBusyFileNotice();
  EXPECT_FALSE(busyFileNoticeShown());
  EXPECT_EQ(snapshot(), before);
  // Removing it again changes nothing.
  display().putCell(19, 30, Cell{'#', 0x17});
  removeBusyFileNotice();
  EXPECT_EQ(display().cell(19, 30), (Cell{'#', 0x17}));
}

// The first line names the file without its directory; a name too long for
// the window is cut at its end, so that the line keeps within the frame.
TEST_F(BusyFileNoticeTest, TheFileNameIsCutToTheWindow) {
  const std::string longName(60, 'N');
  // The text room inside the frame (columns 14 to 63) less "WAITING FOR ".
  const size_t room = 50 - std::string("WAITING FOR ").size();
  struct Case {
    std::string path;
    std::string name;  // what the line shows after "WAITING FOR "
  } cases[] = {
      {"/srv/cemetery/data/HVLPRO.DAT", "HVLPRO.DAT"},
      {"loc1.dat", "loc1.dat"},
      {"/a/b/" + longName, longName.substr(0, room)},
      {longName, longName.substr(0, room)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(busyFileNoticeLine(c.path), "WAITING FOR " + c.name);
    showBusyFileNotice(c.path);
    EXPECT_EQ(centredText(19), "WAITING FOR " + c.name);
    // The frame's sides stay where they are.
    EXPECT_EQ(display().cell(19, 12).character, 0xBA);
    EXPECT_EQ(display().cell(19, 65).character, 0xBA);
    removeBusyFileNotice();
  }
}

// The run notice stands at rows 2 to 8, clear of the progress screens (from
// row 10) and of the busy-file notice, which comes and goes under it
// without touching it; each goes with its own area.
TEST_F(BusyFileNoticeTest, TheRunNoticeStandsAboveTheProgressScreensBesideTheBusyNotice) {
  const std::vector<Cell> before = snapshot();
  const std::string tooLong(60, 'D');
  showRunNotice({"FINISHING AN INTERRUPTED RUN OF RELEASE 2.X", "DATABASE " + tooLong,
                 "THEN THE OTHERS ARE CONVERTED FROM 3.X"});
  ASSERT_TRUE(runNoticeShown());
  const Display& d = display();
  EXPECT_EQ(d.cell(2, 12).character, 0xC9);
  EXPECT_EQ(d.cell(8, 65).character, 0xBC);
  EXPECT_EQ(centredText(3), "");
  EXPECT_EQ(centredText(4), "FINISHING AN INTERRUPTED RUN OF RELEASE 2.X");
  EXPECT_EQ(centredText(5), ("DATABASE " + tooLong).substr(0, 50));
  EXPECT_EQ(centredText(6), "THEN THE OTHERS ARE CONVERTED FROM 3.X");
  EXPECT_EQ(d.cell(10, 40), before[9 * 80 + 39]);
  const std::vector<Cell> withRunNotice = snapshot();

  showBusyFileNotice("/data/CEM1.DAT");
  EXPECT_EQ(centredText(19), "WAITING FOR CEM1.DAT");
  EXPECT_EQ(centredText(4), "FINISHING AN INTERRUPTED RUN OF RELEASE 2.X");
  removeBusyFileNotice();
  EXPECT_EQ(snapshot(), withRunNotice);
  removeRunNotice();
  EXPECT_FALSE(runNoticeShown());
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace hv::runtime
