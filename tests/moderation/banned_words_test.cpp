#include "moderation/banned_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(BannedWordsTest, AreFuckThenShit) {
  EXPECT_EQ(BuildBannedWords(), (std::vector<std::string>{"fuck", "shit"}));
}

struct FilterCase {
  const char* label;
  std::string line;
  bool banned;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.label; }

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, FindsWholeTokensOnly) {
  const FilterCase& c = GetParam();
  const std::string line = c.line;
  const std::vector<std::string> words = BuildBannedWords();
  EXPECT_EQ(ContainsBannedWord(line, words), c.banned);
  EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FilterTest,
    ::testing::Values(
        FilterCase{"UpperCaseWord", "You are SHIT", true},
        FilterCase{"Punctuation", "shit!", false}, FilterCase{"Prefix", "shitty", false},
        FilterCase{"Suffix", "bullshit", false}, FilterCase{"SurroundedBySpaces", "  fuck  ", true},
        FilterCase{"Empty", "", false}, FilterCase{"OnlySpaces", "          ", false},
        FilterCase{"AfterACommand", "/warp fuck", true}, FilterCase{"MixedCase", "FuCk", true},
        FilterCase{"SecondWordOfList", "well shit", true},
        FilterCase{"CommaAfterFirstToken", "shit, fuck", true},
        FilterCase{"SplitLetters", "s h i t", false}, FilterCase{"Tab", "a\tshit", true},
        FilterCase{"VerticalTab", "a\vfuck\v", true}, FilterCase{"FormFeed", "\fshit\fb", true},
        FilterCase{"CarriageReturn", "fuck\r", true}, FilterCase{"Newline", "x\nshit", true},
        FilterCase{"AllSeparators", " \t\n\v\f\rSHIT \t\n\v\f\r", true},
        FilterCase{"OnlySeparators", " \t\n\v\f\r", false},
        FilterCase{"NulIsNotASeparator", std::string("shit\0", 5), false},
        FilterCase{"NulBeforeWord", std::string("a\0 fuck", 7), true},
        FilterCase{"NextLineByteIsNotASeparator", "\x85shit", false},
        FilterCase{"NoBreakSpaceIsNotASeparator", "shit\xa0", false},
        FilterCase{"HighBytesAsTheirOwnToken", "\xff\xfe shit \x80", true},
        FilterCase{"FullWidthLetters", "\xef\xbd\x93hit", false},
        FilterCase{"LongLine", std::string(1 << 20, 'x') + " fuck", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CustomWordListTest, FoldsOnlyAsciiLettersOnBothSides) {
  const std::vector<std::string> words = {"Bad", "\xc9T\xc9"};
  EXPECT_TRUE(ContainsBannedWord("so bAD", words));
  EXPECT_TRUE(ContainsBannedWord("\xc9t\xc9", words));
  // 0xC9 and 0xE9 are the upper and lower E-acute of Latin-1: never folded.
  EXPECT_FALSE(ContainsBannedWord("\xe9t\xe9", words));
  EXPECT_FALSE(ContainsBannedWord("shit fuck", words));
}

TEST(CustomWordListTest, EmptyListAndWordsThatCannotBeTokens) {
  EXPECT_FALSE(ContainsBannedWord("fuck", {}));
  EXPECT_FALSE(ContainsBannedWord("", {""}));
  EXPECT_FALSE(ContainsBannedWord("two words", {"two words"}));
  EXPECT_TRUE(ContainsBannedWord("two words", {"two words", "words"}));
}

}  // namespace
