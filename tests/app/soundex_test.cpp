#include "app/soundex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/national/letters.h"
#include "runtime/values/stacks.h"
#include "runtime/values/value.h"

namespace hv::app {
namespace {

class SoundexTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::resetStacks(); }
  void TearDown() override {
    runtime::resetStacks();
    runtime::letters().reset();
  }
};

TEST_F(SoundexTest, CodesOfNames) {
  struct Case {
    std::string name;
    std::string code;
  };
  const Case cases[] = {
      {"SMITH", "S5300"},
      {"smith", "S5300"},
      {"LLOYD", "L4300"},
      {"LEE", "L0000"},
      {"MILLER", "M4600"},
      {"JACKSON", "J2225"},
      {"SCHMIDT", "S2533"},
      {"ROBERT", "R1630"},
      {"RUPERT", "R1630"},
      {"O'BRIEN", "O1650"},
      {"ST. JOHN", "S3250"},
      {"BB", "B1000"},
      {"", " 0000"},
      {"      ", " 0000"},
      {" SMITH", " 2530"},
      {"Q", "Q0000"},
      {"12345", "10000"},
      {"AEIOUHWY", "A0000"},
      {"WASHINGTON", "W2523"},                 // full after four digits
      {"SMITH                    ", "S5300"},  // a 20-character field with blanks
      {"PFISTER", "P1236"},                    // P is copied, F is coded although it has P's digit
  };
  // The program's call and hvdat's (variables of its own) give one code.
  for (const Case& c : cases) {
    EXPECT_EQ(soundexOf(c.name), c.code) << '"' << c.name << '"';
    EXPECT_EQ(layouts::soundexCode(c.name), c.code) << '"' << c.name << '"';
  }
}

TEST_F(SoundexTest, OnlyTheFirst30CharactersCount) {
  // 29 vowels after A, then B at position 31: outside the name.
  std::string name = "A" + std::string(29, 'E') + "B";
  EXPECT_EQ(soundexOf(name), "A0000");
  EXPECT_EQ(soundexVariables().SDX_NAME, name.substr(0, 30));
  // B at position 30 is compared with a blank and coded.
  EXPECT_EQ(soundexOf("A" + std::string(28, 'E') + "B"), "A1000");
  EXPECT_EQ(soundexOf("A" + std::string(28, 'E') + "BC"), "A1000");
  // A run ending at position 30 is coded once.
  EXPECT_EQ(soundexOf("A" + std::string(27, 'E') + "BB"), "A1000");
  EXPECT_EQ(layouts::soundexCode(name), "A0000");
  EXPECT_EQ(layouts::soundexCode("A" + std::string(28, 'E') + "B"), "A1000");
}

TEST_F(SoundexTest, ResultIsHandedBackOnTheStringStack) {
  std::vector<uint8_t> record(20, ' ');
  const std::string last = "JACKSON";
  std::copy(last.begin(), last.end(), record.begin());
  SOUNDEX(runtime::textField(record, 0, 20));
  ASSERT_EQ(runtime::stringStack().size(), 1u);
  std::string field(5, '#');
  runtime::assign(runtime::stringTop(), runtime::textVariable(field));
  EXPECT_EQ(field, "J2225");
  EXPECT_TRUE(runtime::stringStack().empty());
  EXPECT_TRUE(runtime::longStack().empty());
  EXPECT_TRUE(runtime::conditionStack().empty());
  EXPECT_TRUE(runtime::referenceStack().empty());
}

TEST_F(SoundexTest, CharactersOutsideTheLettersAreSkipped) {
  struct Case {
    std::string name;
    std::string code;
  };
  const Case cases[] = {
      {"A@B", "A1000"},  // '@' is just below A
      {"A[B", "A1000"},  // '[' is just after Z
      {"AZ", "A2000"},   // Z, the last letter, is coded
      {"B\x80\xff"
       "D",
       "B3000"},  // codes above 127 are no letters
      {"A-B C", "A1200"},
      {"ABBA", "A1000"},      // a run is coded once; a vowel adds nothing
      {"ABAB", "A1100"},      // equal characters apart are both coded
      {"BCDFGLMR", "B2312"},  // stops after four digits
  };
  // The program's call and hvdat's (variables of its own) give one code.
  for (const Case& c : cases) {
    EXPECT_EQ(soundexOf(c.name), c.code) << '"' << c.name << '"';
    EXPECT_EQ(layouts::soundexCode(c.name), c.code) << '"' << c.name << '"';
  }
}

TEST_F(SoundexTest, VariablesKeepWhatTheLastCallLeft) {
  SoundexVariables& v = soundexVariables();
  // The last character examined is a code above 127 and kept as such.
  EXPECT_EQ(soundexOf("AB\xc9"), "A1000");
  EXPECT_EQ(v.length, 3);
  EXPECT_EQ(v.position, 4);
  EXPECT_EQ(v.outputPosition, 3);
  EXPECT_EQ(v.character, 0xc9);
  EXPECT_EQ(v.letterNumber, 0xc9 - 64);
  EXPECT_EQ(v.digit, '1');

  // A one-character name runs no position: the character variables keep
  // the values of the call before.
  EXPECT_EQ(soundexOf("Q"), "Q0000");
  EXPECT_EQ(v.length, 1);
  EXPECT_EQ(v.position, 2);
  EXPECT_EQ(v.outputPosition, 2);
  EXPECT_EQ(v.character, 0xc9);
  EXPECT_EQ(v.letterNumber, 0xc9 - 64);
  EXPECT_EQ(v.digit, '1');

  // A full code stops at the character that filled it.
  EXPECT_EQ(soundexOf("WASHINGTON"), "W2523");
  EXPECT_EQ(v.position, 8);
  EXPECT_EQ(v.outputPosition, 6);
  EXPECT_EQ(v.character, 'T');
  EXPECT_EQ(v.letterNumber, 20);
  EXPECT_EQ(v.digit, '3');
  EXPECT_EQ(v.SDX_CODE, "W2523");
  EXPECT_EQ(v.SDX_NAME, "WASHINGTON" + std::string(20, ' '));
}

TEST_F(SoundexTest, UpperCaseFollowsTheLetterTables) {
  runtime::letters().set("abcdefghijklmnopqrstuvwxyz\xe9", "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xc9");
  // The upper-cased accented letter is not one of A to Z: skipped.
  EXPECT_EQ(soundexOf("m\xe9ller"), "M4600");
  EXPECT_EQ(soundexOf("\xe9"
                      "cole"),
            "\xc9"
            "2400");

  // Tables that make a blank of a letter, or a letter of the blank: the
  // name's length is the one its upper-case text gives.
  runtime::letters().set("q", " ");
  EXPECT_EQ(soundexOf("BAq"), "B0000");  // "BA ": the q is no longer a letter
  EXPECT_EQ(soundexVariables().length, 2);
  EXPECT_EQ(soundexOf("BqD"), "B3000");  // a blank inside the name is skipped
  runtime::letters().set(" ", "D");
  EXPECT_EQ(soundexOf("BA"), "B3000");  // the blanks after it are D's, coded once
  EXPECT_EQ(soundexVariables().length, 30);
}

}  // namespace
}  // namespace hv::app
