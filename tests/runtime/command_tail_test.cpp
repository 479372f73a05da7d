/*
 * Checks how a program's command tail is built from argv, split into arguments and turned into
 * options. The tests follow that path: commandTail joins the arguments, splitCommandTail cuts the
 * text up again and refuses more than eighteen, takeOptions sorts the arguments into slots, and
 * parseCommandTail goes from the text to fields such as blankingMinutes in one call. Tables of
 * cases drive the middle steps, and their failure messages show the text or the first argument of
 * the case.
 */
#include "runtime/program/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::runtime {
namespace {

using Args = std::vector<std::string>;

TEST(CommandTailTest, ArgumentsJoinWithSingleBlanks) {
  // The program's own name in argv[0] is left out, so a count of 1 gives an empty tail.
  const char* argv[] = {"hvconv", "V=5", "a b", "/bm"};
  EXPECT_EQ(commandTail(4, argv), "V=5 a b /bm");
  EXPECT_EQ(commandTail(1, argv), "");
}

TEST(CommandTailTest, SplitsOnBlanksAndCommas) {
  // A comma right after an argument only ends it; a comma anywhere else adds an empty argument. So
  // "a," gives one argument, but in "a ," the blank has already ended a and the comma adds a
  // second, empty one.
  struct Case {
    const char* tail;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {"  a    b  ", {"a", "b"}},
      {"a,b", {"a", "b"}},
      {"a, b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a ,b", {"a", "", "b"}},
      {",5", {"", "5"}},
      {",,", {"", ""}},
      {"a,", {"a"}},
      {"a ,", {"a", ""}},
      {"a\tb\x01"
       "c\x1f"
       "d",
       {"a", "b", "c", "d"}},       // below 32 is a blank
      {"\"a b\"", {"\"a", "b\""}},  // quotes are characters
      {"V=1,B=n", {"V=1", "B=n"}},
      {"\xe9t\xe9", {"\xe9t\xe9"}},  // high bytes are kept
  };
  for (const Case& c : cases) {
    Args got;
    EXPECT_TRUE(splitCommandTail(c.tail, &got)) << c.tail;
    EXPECT_EQ(got, c.args) << c.tail;
  }
}

TEST(CommandTailTest, EighteenArgumentsAtMostEmptyOnesIncluded) {
  // The last two cases count the empty argument between the commas: 1, the empty one and 3 to 18
  // make eighteen.
  struct Case {
    std::string tail;
    bool accepted;
  } cases[] = {
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", true},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", false},
      {std::string(18, ','), true},  // eighteen empty arguments
      {std::string(19, ','), false},
      {"1,,3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", true},
      {"1,,3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", false},
  };
  for (const Case& c : cases) {
    Args got;
    EXPECT_EQ(splitCommandTail(c.tail, &got), c.accepted) << c.tail;
  }
}

// The slots X V B E L S M C F after taking the options from the arguments.
TEST(CommandTailTest, TakesSwitchesLettersAndPositionalSlots) {
  using Slots = std::array<std::string, kOptionCount>;
  const std::string long100(100, 'q');
  const std::string long78(78, 'q');
  // Letters are taken first, wherever they stand; the other arguments then fill the unset slots
  // from the left. For V=3 a y, V gets 3, a goes to X, and y passes over V into B. A letter
  // without a value stores one blank, a repeated letter keeps its last value, and a text is cut to
  // 78 characters.
  struct Case {
    Args args;
    Slots slots;
  } cases[] = {
      {{}, {"", "", "", "", "", "", "", "", ""}},
      {{"V=0"}, {"", "0", "", "", "", "", "", "", ""}},
      {{"V=99"}, {"", "99", "", "", "", "", "", "", ""}},
      {{"v=5"}, {"", "5", "", "", "", "", "", "", ""}},
      {{"/bm"}, {"", "", " ", "", "", "", " ", "", ""}},
      {{"/BM"}, {"", "", " ", "", "", "", " ", "", ""}},
      {{"/x=1q"}, {" ", "", "", "", "", "", "", "", ""}},  // only letters count
      {{"/"}, {"", "", "", "", "", "", "", "", ""}},
      {{"b"}, {"", "", " ", "", "", "", "", "", ""}},
      {{"B="}, {"", "", " ", "", "", "", "", "", ""}},
      {{"Bob"}, {"", "", " ", "", "", "", "", "", ""}},  // a letter, no "="
      {{"S=No"}, {"", "", "", "", "", "No", "", "", ""}},
      {{"L=a=b"}, {"", "", "", "", "a=b", "", "", "", ""}},
      {{"c=y", "C=n"}, {"", "", "", "", "", "", "", "n", ""}},
      {{"5", "n"}, {"5", "n", "", "", "", "", "", "", ""}},
      {{"V=3", "a", "y"}, {"a", "3", "y", "", "", "", "", "", ""}},
      {{"7", "X=1"}, {"1", "7", "", "", "", "", "", "", ""}},  // letters first
      {{"", "5"}, {"", "5", "", "", "", "", "", "", ""}},      // empty fills X
      {{"/v", "", "n"}, {"", " ", "n", "", "", "", "", "", ""}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {{"F=" + long100}, {"", "", "", "", "", "", "", "", long78}},
      {{long100}, {long78, "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    Options o;
    // Old contents must go: even with no arguments, slot X has to come out empty.
    o.slots[0] = "left over";
    takeOptions(c.args, &o);
    EXPECT_EQ(o.slots, c.slots) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(CommandTailTest, ParsingSetsTheMeanings) {
  Options o;
  ASSERT_TRUE(parseCommandTail("/bm V=0", &o));
  EXPECT_FALSE(o.sound);
  EXPECT_TRUE(o.floatingPointStops);
  EXPECT_EQ(o.blankingMinutes, 0);
  EXPECT_TRUE(o.numLockControl);

  // Too many arguments leave the options as they were.
  Options before = o;
  // The letters a to s are nineteen arguments, one over the limit.
  EXPECT_FALSE(parseCommandTail("a b c d e f g h i j k l m n o p q r s", &o));
  EXPECT_EQ(o.slots, before.slots);
  EXPECT_FALSE(o.sound);
}

}  // namespace
}  // namespace hv::runtime
