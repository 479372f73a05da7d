/*
 * Covers the way from an option letter and its slot text to the settings in Options. A test fills
 * slots, found through optionIndex, and interpretOptions then works out the minutes and switches
 * from them; blankingTicks derives its value from the minutes. An empty slot means the option was
 * not given, while a single space means it was given alone.
 */
#include "runtime/base/options.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::runtime {
namespace {

Options withSlot(char letter, const std::string& value) {
  Options o;
  o.slots[static_cast<size_t>(optionIndex(letter))] = value;
  // The fields follow the slots only through this call, so it must come after the slot is filled.
  interpretOptions(&o);
  return o;
}

TEST(OptionsTest, OptionLettersInEitherCase) {
  // The order of the letters is the order of the slots, so B is slot 2, the one filled by index
  // further down.
  const std::string letters = "XVBELSMCF";
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(optionIndex(letters[i]), static_cast<int>(i));
    // In ASCII a small letter lies 32 above its capital: 'X' is 88 and 'x' is 120.
    EXPECT_EQ(optionIndex(static_cast<char>(letters[i] + 32)), static_cast<int>(i));
  }
  for (char c : std::string("AaZz0/= ")) EXPECT_EQ(optionIndex(c), -1) << c;
  Options o;
  o.slots[2] = "n";
  EXPECT_EQ(o.slot('b'), "n");
  EXPECT_EQ(o.slot('B'), "n");
  // Q is no option letter, so its index is -1; asking for its slot must give an empty text, not
  // reach into the array.
  EXPECT_EQ(o.slot('Q'), "");
}

TEST(OptionsTest, DefaultsWithEmptySlots) {
  Options o;
  // These two start away from their defaults, to show that interpretOptions sets them again even
  // when no slot is filled.
  o.blankingMinutes = 3;
  o.sound = false;
  interpretOptions(&o);
  EXPECT_EQ(o.blankingMinutes, 10);
  EXPECT_EQ(o.blankingTicks(), 10 * 1092);
  EXPECT_TRUE(o.sound);
  EXPECT_FALSE(o.enhancedKeyboard);
  EXPECT_TRUE(o.numLockControl);
  EXPECT_TRUE(o.haltPause);
  EXPECT_FALSE(o.floatingPointStops);
  EXPECT_FALSE(o.breakIgnored);
  EXPECT_FALSE(o.fastWrites);
}

TEST(OptionsTest, BlankingMinutes) {
  // The leading number counts and the rest is dropped, so "15x" gives 15 and "abc" 0. A negative
  // number becomes 0 and anything above 60 becomes 60, including twenty digits that would overflow
  // an int.
  struct Case {
    const char* slot;
    int minutes;
  } cases[] = {
      {"0", 0},    {" ", 0},   {"1", 1},   {"15", 15},
      {"60", 60},  {"61", 60}, {"99", 60}, {"99999999999999999999", 60},
      {"15x", 15}, {"abc", 0}, {"-5", 0},  {"+7", 7},
  };
  for (const Case& c : cases) {
    Options o = withSlot('V', c.slot);
    EXPECT_EQ(o.blankingMinutes, c.minutes) << '"' << c.slot << '"';
    EXPECT_EQ(o.blankingTicks(), c.minutes * 1092) << c.slot;
  }
}

// Each switch by its slot text: " " is the option given alone.
TEST(OptionsTest, SwitchMeanings) {
  struct Case {
    char letter;
    const char* slot;
    // A pointer to member lets one loop read whichever switch the row is about. An unknown text
    // such as "x" leaves sound and haltPause on but enhancedKeyboard off.
    bool Options::*field;
    bool value;
  } cases[] = {
      {'B', " ", &Options::sound, false},
      {'B', "n", &Options::sound, false},
      {'B', "N", &Options::sound, false},
      {'B', "y", &Options::sound, true},
      {'B', "Yes", &Options::sound, true},
      {'B', "x", &Options::sound, true},
      {'E', " ", &Options::enhancedKeyboard, true},
      {'E', "y", &Options::enhancedKeyboard, true},
      {'E', "n", &Options::enhancedKeyboard, false},
      {'E', "x", &Options::enhancedKeyboard, false},
      {'L', " ", &Options::numLockControl, false},
      {'L', "N", &Options::numLockControl, false},
      {'L', "Y", &Options::numLockControl, true},
      {'S', " ", &Options::haltPause, false},
      {'S', "no", &Options::haltPause, false},
      {'S', "Y", &Options::haltPause, true},
      {'S', "x", &Options::haltPause, true},
      {'M', " ", &Options::floatingPointStops, true},
      {'M', "y", &Options::floatingPointStops, true},
      {'M', "N", &Options::floatingPointStops, false},
      {'C', " ", &Options::breakIgnored, true},
      {'C', "Y", &Options::breakIgnored, true},
      {'C', "n", &Options::breakIgnored, false},
      {'F', "y", &Options::fastWrites, true},
      {'F', " ", &Options::fastWrites, true},
      {'F', "0", &Options::fastWrites, false},
  };
  for (const Case& c : cases) {
    Options o = withSlot(c.letter, c.slot);
    EXPECT_EQ(o.*(c.field), c.value) << c.letter << "=\"" << c.slot << '"';
  }
}

}  // namespace
}  // namespace hv::runtime
