#include "moderation/banned_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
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
// The table's rows: a line the filter must catch, and one it must let pass.
FilterCase Caught(const char* label, std::string line) { return {label, std::move(line), true}; }
FilterCase Passes(const char* label, std::string line) { return {label, std::move(line), false}; }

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
        Caught("UpperCaseWord", "You are SHIT"),
        Passes("Punctuation", "shit!"), Passes("Prefix", "shitty"),
        Passes("Suffix", "bullshit"), Caught("SurroundedBySpaces", "  fuck  "),
        Passes("Empty", ""), Passes("OnlySpaces", "          "),
        Caught("AfterACommand", "/warp fuck"), Caught("MixedCase", "FuCk"),
        Caught("SecondWordOfList", "well shit"),
        Caught("CommaAfterFirstToken", "shit, fuck"),
        Passes("SplitLetters", "s h i t"), Caught("Tab", "a\tshit"),
        Caught("VerticalTab", "a\vfuck\v"), Caught("FormFeed", "\fshit\fb"),
        Caught("CarriageReturn", "fuck\r"), Caught("Newline", "x\nshit"),
        Caught("AllSeparators", " \t\n\v\f\rSHIT \t\n\v\f\r"),
        Passes("OnlySeparators", " \t\n\v\f\r"),
        Passes("NulIsNotASeparator", std::string("shit\0", 5)),
        Caught("NulBeforeWord", std::string("a\0 fuck", 7)),
        Passes("NextLineByteIsNotASeparator", "\x85shit"),
        Passes("NoBreakSpaceIsNotASeparator", "shit\xa0"),
        Caught("HighBytesAsTheirOwnToken", "\xff\xfe shit \x80"),
        Passes("FullWidthLetters", "\xef\xbd\x93hit"),
        Caught("LongLine", std::string(1 << 20, 'x') + " fuck")),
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

// Tokens at the edges of eight-byte words and 64-byte blocks, of every
// length around eight, folded and not: each case aims at one way a filter
// that took the line in such steps could go wrong.
struct TokenEdgeCase {
  const char* label;
  std::string line;
  std::vector<std::string> words;
  bool banned;
};
void PrintTo(const TokenEdgeCase& c, std::ostream* os) { *os << c.label; }
TokenEdgeCase Caught(const char* label, std::string line, std::vector<std::string> words) {
  return {label, std::move(line), std::move(words), true};
}
TokenEdgeCase Passes(const char* label, std::string line, std::vector<std::string> words) {
  return {label, std::move(line), std::move(words), false};
}

class TokenEdgeTest : public ::testing::TestWithParam<TokenEdgeCase> {};

TEST_P(TokenEdgeTest, AnswersByWholeTokens) {
  const TokenEdgeCase& c = GetParam();
  EXPECT_EQ(ContainsBannedWord(c.line, c.words), c.banned);
  EXPECT_EQ(BannedWordFilter(c.words).Matches(c.line), c.banned);
}

const std::vector<std::string> kGame = BuildBannedWords();
std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Letters(size_t n) { return std::string(n, 'q'); }

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenEdgeTest,
    ::testing::Values(
        // Across an eight-byte word and across a 64-byte block.
        Caught("AcrossAWord", Spaces(6) + "fuck", kGame),
        Caught("AcrossAWordAfterAToken", "abcde fuck z", kGame),
        Caught("AcrossABlock", Spaces(62) + "SHIT" + Spaces(9), kGame),
        Caught("LastByteOfABlock", Spaces(63) + "shit", kGame),
        Caught("FirstByteOfABlock", Letters(63) + " shit", kGame),
        Passes("TokenRunsOnIntoTheNextBlock", Spaces(60) + "shitx" + Spaces(10), kGame),
        Passes("TokenBeganInThePreviousBlock", Spaces(61) + "xxxshit", kGame),
        Passes("TokenLongerThanABlock", Letters(100) + "shit", kGame),
        // The very start and end of the line.
        Caught("WholeLine", "shit", kGame),
        Caught("FirstToken", "fuck you", kGame),
        Caught("LastToken", "oh fuck", kGame),
        Passes("LastTokenLongerThanTheWord", "oh fucks", kGame),
        Passes("LastTokenShorterThanTheWord", "oh fuc", kGame),
        Caught("EndsSixBytesIn", "a fuck", kGame),
        Caught("EndsEightBytesIn", "abc fuck", kGame),
        // Separators right before and after, and bytes that only look like them.
        Caught("TabBefore", "x\tshit", kGame),
        Caught("CarriageReturnAfter", "shit\rx", kGame),
        Caught("VerticalTabAndFormFeed", "\vshit\f", kGame),
        Passes("BackspaceIsNoSeparator", "\bshit", kGame),
        Passes("ShiftOutIsNoSeparator", "shit\x0e", kGame),
        Passes("UnitSeparatorIsNoSeparator", "\x1fshit", kGame),
        Passes("ExclamationIsNoSeparator", "!shit", kGame),
        Passes("HighTabIsNoSeparator", "shit\x89", kGame),
        Passes("HighSpaceIsNoSeparator", "\xa0" "fuck", kGame),
        // NUL and 0xFF inside a token, on either side.
        Passes("NulInsideTheToken", std::string("fu\0k", 4), kGame),
        Caught("NulInsideTheWord", std::string("FU\0K x", 6), {std::string("fu\0k", 4)}),
        Passes("NulAfterTheWordIsPartOfTheToken", std::string("fuck\0", 5), kGame),
        Passes("FfInsideTheToken", "sh\xfft", kGame),
        Caught("FfInsideTheWord", "X\xffY", {"x\xffy"}),
        Passes("FfIsNotFolded", "\xdf", {"\xff"}),
        // Bytes next to A-Z, and A-Z with the top bit set, never fold.
        Passes("AtSignIsNotAnUpperCaseLetter", "@uck", {"`uck"}),
        Passes("BracketIsNotAnUpperCaseLetter", "[uck", {"{uck"}),
        Passes("HighAIsNotFolded", "\xc1" "bc", {"\xe1" "bc"}),
        Caught("ZFolds", "ZZZ", {"zzz"}),
        // Lengths 3, 4 and 5, alone and mixed.
        Caught("ThreeBytes", "an Orc here", {"orc"}),
        Passes("ThreeBytesNotInFour", "Orcs", {"orc"}),
        Caught("FiveBytes", "the Fores", {"fores", "forest"}),
        Passes("FiveBytesNotInSix", "forest", {"fores"}),
        Caught("MixedLengthsEachFound", "aa bbb cccc", {"x", "CCCC", "yyyyy"}),
        Passes("MixedLengthsNoneFound", "aa bbb cccc", {"a", "bb", "ccc", "aaaaa"}),
        // Words of eight bytes and of nine.
        Caught("EightBytes", "x Traveler wanderer", {"WANDERER"}),
        Passes("EightBytesNotSeven", "wandere", {"wanderer"}),
        Caught("NineBytes", "a traveller", {"shit", "traveller"}),
        Caught("NineBytesAfterAShortWord", "a shit", {"traveller", "shit"}),
        Passes("WordsThatCannotBeTokensAreSkipped", "a b", {"", "a b", " "}),
        Caught("MoreWordsThanAreKept", "zz",
                     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "ZZ"}),
        Passes("MoreWordsThanAreKeptNoneFound", "zzz",
                     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "ZZ"}),
        // Two tokens and the white space between them, read as one, are no word.
        Passes("WordWithWhiteSpaceAmongMoreThanAreKept", "a b",
                     {"c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
                      "r", "s", "xyz", "a b"})),
    [](const auto& info) { return std::string(info.param.label); });

// Lists unlike the game's (words of several lengths, a word over eight
// bytes, more than sixteen words): each list below has a word of nine bytes,
// or two lengths.
const std::vector<std::string> kWithLongWord = {"shit", "traveller"};

INSTANTIATE_TEST_SUITE_P(
    TokenLoop, TokenEdgeTest,
    ::testing::Values(
        Caught("LongWordFolded", "a TRAVELLER here", kWithLongWord),
        Passes("LongWordAsAPrefix", "travellers", kWithLongWord),
        Passes("LongWordAsASuffix", "xtraveller", kWithLongWord),
        Caught("ShortWordBesideALongOne", "oh\tShIt\r", kWithLongWord),
        Caught("TwoLengths", "an Orc", {"orc", "shit"}),
        // Only the six white-space bytes separate.
        Passes("ExclamationIsNoSeparator", "shit!", kWithLongWord),
        Passes("CommaIsNoSeparator", "well,traveller", kWithLongWord),
        Passes("HyphenIsNoSeparator", "shit-traveller", kWithLongWord),
        Passes("UnitSeparatorIsNoSeparator", "\x1fshit", kWithLongWord),
        Passes("NoBreakSpaceIsNoSeparator", "shit\xa0", kWithLongWord),
        // Only A-Z fold: not the bytes next to them, not those above 127.
        Passes("AtSignIsNotFolded", "@uck", {"`uck", "traveller"}),
        Passes("BracketIsNotFolded", "[x]", {"{x}", "traveller"}),
        Passes("UpperLatin1IsNotFolded", "\xc9t\xc9", {"\xe9t\xe9", "traveller"}),
        Caught("HighBytesCompareAsThemselves", "\xc9T\xc9", {"\xc9t\xc9", "traveller"}),
        // Words that no token can equal.
        Caught("EmptyWord", "a", {"", "a", "traveller"}),
        // White space at the end of a line ends the last token and starts
        // none: no empty token is there to meet an empty word.
        Passes("EmptyWordAfterTheLastToken", "a \t", {"", "traveller"}),
        Passes("EmptyWordInALineOfWhiteSpace", " ", {"", "traveller"}),
        Caught("LastTokenBeforeTrailingWhiteSpace", "a TRAVELLER\r", {"", "traveller"}),
        Passes("WordWithWhiteSpace", "two words", {"two words", "traveller"})),
    [](const auto& info) { return std::string(info.param.label); });

// Every place a word can sit relative to the eight-byte words and the
// 64-byte blocks, in lines that end right after it or run on.
TEST(TokenSweepTest, FindsTheWordAtEveryOffset) {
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
