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
  EXPECT_EQ(BannedWordFilter(words).Matches(line), c.banned);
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

// The filter takes the line eight and 64 bytes at a time and compares a
// token as one folded value: each case aims at one way that can go wrong.
struct FastPathCase {
  const char* label;
  std::string line;
  std::vector<std::string> words;
  bool banned;
};
void PrintTo(const FastPathCase& c, std::ostream* os) { *os << c.label; }

class FastPathTest : public ::testing::TestWithParam<FastPathCase> {};

TEST_P(FastPathTest, AnswersAsTokenByTokenWould) {
  const FastPathCase& c = GetParam();
  EXPECT_EQ(ContainsBannedWord(c.line, c.words), c.banned);
  EXPECT_EQ(BannedWordFilter(c.words).Matches(c.line), c.banned);
}

const std::vector<std::string> kGame = {"fuck", "shit"};
std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Letters(size_t n) { return std::string(n, 'q'); }

INSTANTIATE_TEST_SUITE_P(
    Lines, FastPathTest,
    ::testing::Values(
        // Across an eight-byte word and across a 64-byte block.
        FastPathCase{"AcrossAWord", Spaces(6) + "fuck", kGame, true},
        FastPathCase{"AcrossAWordAfterAToken", "abcde fuck z", kGame, true},
        FastPathCase{"AcrossABlock", Spaces(62) + "SHIT" + Spaces(9), kGame, true},
        FastPathCase{"LastByteOfABlock", Spaces(63) + "shit", kGame, true},
        FastPathCase{"FirstByteOfABlock", Letters(63) + " shit", kGame, true},
        FastPathCase{"TokenRunsOnIntoTheNextBlock", Spaces(60) + "shitx" + Spaces(10), kGame,
                     false},
        FastPathCase{"TokenBeganInThePreviousBlock", Spaces(61) + "xxxshit", kGame, false},
        FastPathCase{"TokenLongerThanABlock", Letters(100) + "shit", kGame, false},
        // The very start and end of the line.
        FastPathCase{"WholeLine", "shit", kGame, true},
        FastPathCase{"FirstToken", "fuck you", kGame, true},
        FastPathCase{"LastToken", "oh fuck", kGame, true},
        FastPathCase{"LastTokenLongerThanTheWord", "oh fucks", kGame, false},
        FastPathCase{"LastTokenShorterThanTheWord", "oh fuc", kGame, false},
        FastPathCase{"EndsSixBytesIn", "a fuck", kGame, true},
        FastPathCase{"EndsEightBytesIn", "abc fuck", kGame, true},
        // Separators right before and after, and bytes that only look like them.
        FastPathCase{"TabBefore", "x\tshit", kGame, true},
        FastPathCase{"CarriageReturnAfter", "shit\rx", kGame, true},
        FastPathCase{"VerticalTabAndFormFeed", "\vshit\f", kGame, true},
        FastPathCase{"BackspaceIsNoSeparator", "\bshit", kGame, false},
        FastPathCase{"ShiftOutIsNoSeparator", "shit\x0e", kGame, false},
        FastPathCase{"UnitSeparatorIsNoSeparator", "\x1fshit", kGame, false},
        FastPathCase{"ExclamationIsNoSeparator", "!shit", kGame, false},
        FastPathCase{"HighTabIsNoSeparator", "shit\x89", kGame, false},
        FastPathCase{"HighSpaceIsNoSeparator", "\xa0" "fuck", kGame, false},
        // NUL and 0xFF inside a token, on either side.
        FastPathCase{"NulInsideTheToken", std::string("fu\0k", 4), kGame, false},
        FastPathCase{"NulInsideTheWord", std::string("FU\0K x", 6), {std::string("fu\0k", 4)}, true},
        FastPathCase{"NulAfterTheWordIsPartOfTheToken", std::string("fuck\0", 5), kGame, false},
        FastPathCase{"FfInsideTheToken", "sh\xfft", kGame, false},
        FastPathCase{"FfInsideTheWord", "X\xffY", {"x\xffy"}, true},
        FastPathCase{"FfIsNotFolded", "\xdf", {"\xff"}, false},
        // Bytes next to A-Z, and A-Z with the top bit set, never fold.
        FastPathCase{"AtSignIsNotAnUpperCaseLetter", "@uck", {"`uck"}, false},
        FastPathCase{"BracketIsNotAnUpperCaseLetter", "[uck", {"{uck"}, false},
        FastPathCase{"HighAIsNotFolded", "\xc1" "bc", {"\xe1" "bc"}, false},
        FastPathCase{"ZFolds", "ZZZ", {"zzz"}, true},
        // Lengths 3, 4 and 5, alone and mixed.
        FastPathCase{"ThreeBytes", "an Orc here", {"orc"}, true},
        FastPathCase{"ThreeBytesNotInFour", "Orcs", {"orc"}, false},
        FastPathCase{"FiveBytes", "the Fores", {"fores", "forest"}, true},
        FastPathCase{"FiveBytesNotInSix", "forest", {"fores"}, false},
        FastPathCase{"MixedLengthsEachFound", "aa bbb cccc", {"x", "CCCC", "yyyyy"}, true},
        FastPathCase{"MixedLengthsNoneFound", "aa bbb cccc", {"a", "bb", "ccc", "aaaaa"}, false},
        // Eight bytes fill the folded value; nine take the token-by-token way.
        FastPathCase{"EightBytes", "x Traveler wanderer", {"WANDERER"}, true},
        FastPathCase{"EightBytesNotSeven", "wandere", {"wanderer"}, false},
        FastPathCase{"NineBytes", "a traveller", {"shit", "traveller"}, true},
        FastPathCase{"NineBytesAfterAShortWord", "a shit", {"traveller", "shit"}, true},
        FastPathCase{"WordsThatCannotBeTokensAreSkipped", "a b", {"", "a b", " "}, false},
        FastPathCase{"MoreWordsThanAreKept", "zz",
                     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "ZZ"},
                     true},
        FastPathCase{"MoreWordsThanAreKeptNoneFound", "zzz",
                     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "ZZ"},
                     false},
        // Two tokens and the white space between them, read as one, are no word.
        FastPathCase{"WordWithWhiteSpaceAmongMoreThanAreKept", "a b",
                     {"c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
                      "r", "s", "xyz", "a b"},
                     false}),
    [](const auto& info) { return std::string(info.param.label); });

// Any list unlike the game's (words of several lengths, a word over eight
// bytes, more than sixteen words) goes token by token: each list below has a
// word of nine bytes, or two lengths, to send its line that way.
const std::vector<std::string> kWithLongWord = {"shit", "traveller"};

INSTANTIATE_TEST_SUITE_P(
    TokenLoop, FastPathTest,
    ::testing::Values(
        FastPathCase{"LongWordFolded", "a TRAVELLER here", kWithLongWord, true},
        FastPathCase{"LongWordAsAPrefix", "travellers", kWithLongWord, false},
        FastPathCase{"LongWordAsASuffix", "xtraveller", kWithLongWord, false},
        FastPathCase{"ShortWordBesideALongOne", "oh\tShIt\r", kWithLongWord, true},
        FastPathCase{"TwoLengths", "an Orc", {"orc", "shit"}, true},
        // Only the six white-space bytes separate.
        FastPathCase{"ExclamationIsNoSeparator", "shit!", kWithLongWord, false},
        FastPathCase{"CommaIsNoSeparator", "well,traveller", kWithLongWord, false},
        FastPathCase{"HyphenIsNoSeparator", "shit-traveller", kWithLongWord, false},
        FastPathCase{"UnitSeparatorIsNoSeparator", "\x1fshit", kWithLongWord, false},
        FastPathCase{"NoBreakSpaceIsNoSeparator", "shit\xa0", kWithLongWord, false},
        // Only A-Z fold: not the bytes next to them, not those above 127.
        FastPathCase{"AtSignIsNotFolded", "@uck", {"`uck", "traveller"}, false},
        FastPathCase{"BracketIsNotFolded", "[x]", {"{x}", "traveller"}, false},
        FastPathCase{"UpperLatin1IsNotFolded", "\xc9t\xc9", {"\xe9t\xe9", "traveller"}, false},
        FastPathCase{"HighBytesCompareAsThemselves", "\xc9T\xc9", {"\xc9t\xc9", "traveller"},
                     true},
        // Words that no token can equal.
        FastPathCase{"EmptyWord", "a", {"", "a", "traveller"}, true},
        FastPathCase{"WordWithWhiteSpace", "two words", {"two words", "traveller"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Every place a word can sit relative to the eight-byte words and the
// 64-byte blocks, in lines that end right after it or run on.
TEST(FastPathSweepTest, FindsTheWordAtEveryOffset) {
  for (size_t offset = 0; offset < 140; ++offset) {
    std::string before;
    for (size_t i = 0; i < offset; ++i) before += (i % 3 == 2 || i + 1 == offset) ? ' ' : 'a';
    for (size_t after = 0; after < 10; ++after) {
      const std::string rest = after == 0 ? "" : " " + Letters(after - 1);
      EXPECT_TRUE(ContainsBannedWord(before + "sHiT" + rest, kGame)) << offset << " " << after;
      EXPECT_FALSE(ContainsBannedWord(before + "sHiTs" + rest, kGame)) << offset << " " << after;
      EXPECT_FALSE(ContainsBannedWord(before + "sHi" + rest, kGame)) << offset << " " << after;
    }
  }
}

}  // namespace
