/*
 * Pins down the ban record, 34fsosc.config, from both sides: WriteBanRecord turns gameState into
 * text, and two separate readers, LoadOffenseCount and CheckBanRecord, scan that text line by
 * line. The tests seed gameState or the file, make the call, then compare the result, the bytes on
 * disk, gameState.banReason or the captured output. Reader inputs sit in tables run through
 * parameterized fixtures, so a new input needs just a new row. The closing test feeds the writer's
 * own output to the readers.
 */
#include "moderation/ban_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "startup/game_state.h"
#include "support/on_disk.h"
#include "support/session.h"

namespace {

using BanRecordTest = GameTest;

// A string literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL, which is dropped; passing a length keeps inner NULs, where the
  // plain pointer constructor would stop at the first. An octal escape takes at most three digits,
  // so "Offenses: 8\0009\n" is 14 bytes, with a NUL between the 8 and the 9.
  return std::string(literal, N - 1);
}

// ---- Writer ---------------------------------------------------------------

TEST_F(BanRecordTest, WriterRecordsAnUnbannedPlayerInTwoLines) {
  gameState.offenseCount = 2;
  // The writer sets banReason only for a banned player, so this older text must stay out of the
  // file and survive the call.
  gameState.banReason = "earlier reason";
  ASSERT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk("Banned: False\nOffenses: 2\n"));
  EXPECT_EQ(gameState.banReason, "earlier reason");
  EXPECT_EQ(Output(), "");
}

TEST_F(BanRecordTest, WriterRecordsABanWithItsCodeAndNoFinalNewline) {
  // The flag alone picks the banned form: a high count without it is still written as "Banned:
  // False".
  gameState.isBanned = 1;
  gameState.offenseCount = 3;
  ASSERT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"),
            OnDisk("Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)"));
  // The writer stores the code without its "Ban Code: " label, while CheckBanRecord stores the
  // whole line, so the form of banReason depends on which of them set it last.
  EXPECT_EQ(gameState.banReason, "HR7PLM5 (Harassment)");
  EXPECT_EQ(Output(), "");
}

TEST_F(BanRecordTest, WriterShowsANegativeCountWithItsSign) {
  // The lowest int32_t is spelled as a difference because 2147483648 does not fit in a 32-bit int.
  gameState.offenseCount = -2147483647 - 1;
  ASSERT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk("Banned: False\nOffenses: -2147483648\n"));
}

TEST_F(BanRecordTest, WriterReplacesALongerRecordWhole) {
  // The old record is 62 bytes and the new one 26, counting one byte per newline, so a writer that
  // did not truncate would leave a tail behind.
  WriteFile("34fsosc.config", "Banned: True\nOffenses: 12345\nBan Code: HR7PLM5 (Harassment)\n\n\n");
  gameState.offenseCount = 1;
  ASSERT_TRUE(WriteBanRecord());
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk("Banned: False\nOffenses: 1\n"));
}

// ---- Loader ---------------------------------------------------------------

TEST_F(BanRecordTest, LoaderReportsAMissingRecordOnStandardError) {
  EXPECT_EQ(LoadOffenseCount(), 0);
  EXPECT_EQ(Errors(), "Could not open file.\n");
  EXPECT_EQ(Output(), "");
}

struct LoadCase {
  const char* name;
  std::string record;
  int32_t count;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadOffenseCountTest : public GameTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadOffenseCountTest, ReadsTheFirstLineThatBeginsWithOffenses) {
  WriteFile("34fsosc.config", GetParam().record);
  EXPECT_EQ(LoadOffenseCount(), GetParam().count);
  EXPECT_EQ(Output(), "");
  // A missing key or a count without digits gives 0 in silence; the error message is kept for a
  // file that does not open.
  EXPECT_EQ(Errors(), "");
}

const std::string kLongLine(20000, 'x');

// A line qualifies when its very first bytes are "Offenses:" in that case, and the first such line
// settles the answer even without a number. Optional white space, one optional sign and digits may
// follow; the value is clamped to int32_t, so 2147483648 gives 2147483647. In
// KeySplitAcrossReadBuffers, 8187 letters and a newline put the key at offset 8188, so a read
// ending at 8192 cuts it after "Offe".
INSTANTIATE_TEST_SUITE_P(
    Records, LoadOffenseCountTest,
    ::testing::Values(
        LoadCase{"DefaultRecord", "Banned: False\nOffenses: 0\n", 0},
        LoadCase{"WrittenBanRecord", "Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)", 3},
        LoadCase{"FirstMatchingLineWins", "Offenses: 3\nOffenses: 7\n", 3},
        LoadCase{"FirstMatchingLineWinsEvenWithoutDigits", "Offenses: none\nOffenses: 7\n", 0},
        LoadCase{"LeadingSpaceDoesNotQualify", " Offenses: 5\n", 0},
        LoadCase{"LaterLineQualifiesAfterALeadingSpace", " Offenses: 5\nOffenses: 4\n", 4},
        LoadCase{"KeyInsideALineDoesNotQualify", "Banned: False Offenses: 5\n", 0},
        LoadCase{"NoSpaceAndExtraText", "Offenses:3 extra\n", 3},
        LoadCase{"WhiteSpaceBeforeTheNumber", "Offenses:\t \v\f 6\n", 6},
        LoadCase{"ExplicitPlus", "Offenses: +5\n", 5},
        LoadCase{"Negative", "Offenses: -4\n", -4},
        LoadCase{"LeadingZeros", "Offenses: 0007\n", 7},
        LoadCase{"CarriageReturnAtLineEnd", "Banned: False\r\nOffenses: 2\r\n", 2},
        LoadCase{"LastLineWithoutNewline", "Banned: False\nOffenses: 9", 9},
        LoadCase{"NoDigits", "Offenses: abc\n", 0},
        LoadCase{"NothingAfterTheKey", "Offenses:\n", 0},
        LoadCase{"KeyAloneAtEndOfFile", "Offenses:", 0},
        LoadCase{"SignWithoutDigits", "Offenses: -\n", 0},
        LoadCase{"SpaceBetweenSignAndDigits", "Offenses: - 6\n", 0},
        LoadCase{"TwoSigns", "Offenses: +-6\n", 0},
        LoadCase{"Int32Max", "Offenses: 2147483647\n", 2147483647},
        LoadCase{"JustAboveInt32MaxSaturates", "Offenses: 2147483648\n", 2147483647},
        LoadCase{"HugeSaturatesAtMax", "Offenses: 99999999999999999999999999\n", 2147483647},
        LoadCase{"Int32Min", "Offenses: -2147483648\n", -2147483647 - 1},
        LoadCase{"JustBelowInt32MinSaturates", "Offenses: -2147483649\n", -2147483647 - 1},
        LoadCase{"HugeNegativeSaturatesAtMin", "Offenses: -99999999999999999999999\n",
                 -2147483647 - 1},
        LoadCase{"LowerCaseKeyDoesNotCount", "offenses: 3\n", 0},
        LoadCase{"OtherLinesAndOrder", "# edited by hand\n\nOffenses: 8\nBanned: False\n", 8},
        LoadCase{"NumberStopsAtANulByte", Bytes("Offenses: 8\0009\n"), 8},
        LoadCase{"BinaryBytesBeforeTheKey", Bytes("\xff\x00\x01\n\x80" "Offenses: 1\nOffenses: 2"), 2},
        LoadCase{"AfterALineLongerThanTheReadBuffer", kLongLine + "\nOffenses: 11\n", 11},
        LoadCase{"KeySplitAcrossReadBuffers", std::string(8187, 'y') + "\nOffenses: 12345\n", 12345},
        LoadCase{"EmptyRecord", "", 0},
        LoadCase{"OnlyNewlines", "\n\n\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BanRecordTest, LoaderFindsTheCountAfterAMillionLines) {
  std::string record;
  for (int i = 0; i < 1000000; ++i) record += "Banned: False\n";
  record += "Offenses: 5\n";
  WriteFile("34fsosc.config", record);
  EXPECT_EQ(LoadOffenseCount(), 5);
}

// ---- Scanner --------------------------------------------------------------

TEST_F(BanRecordTest, ScannerOfAMissingRecordSaysNotBannedSilently) {
  gameState.banReason = "kept";
  // Unlike LoadOffenseCount, the scanner takes a missing file for an ordinary unbanned player and
  // reports nothing.
  EXPECT_FALSE(CheckBanRecord());
  EXPECT_EQ(gameState.banReason, "kept");
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
}

struct ScanCase {
  const char* name;
  std::string record;
  bool banned;
  std::string banReason;  // "before" means left as it was
  std::string printed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class CheckBanRecordTest : public GameTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(CheckBanRecordTest, ScansEveryLine) {
  const ScanCase& c = GetParam();
  WriteFile("34fsosc.config", c.record);
  // A known text beforehand tells a reason left alone from one set to an empty string.
  gameState.banReason = "before";
  EXPECT_EQ(CheckBanRecord(), c.banned);
  EXPECT_EQ(gameState.banReason, c.banReason);
  EXPECT_EQ(Output(), c.printed);
  EXPECT_EQ(Errors(), "");
}

// The marks "Banned: True" and "Ban Code: " are looked for separately, anywhere in a line and in
// exact case, so "Trueish" still bans and a code alone prints without banning. A line with a code
// is printed whole, once, and replaces the earlier reason. With 8190 letters in front, a read
// ending at 8192 cuts the ban mark after "Ba"; with 8185 and a newline, the code line is cut after
// "Ban Co".
INSTANTIATE_TEST_SUITE_P(
    Records, CheckBanRecordTest,
    ::testing::Values(
        ScanCase{"DefaultRecord", "Banned: False\nOffenses: 0\n", false, "before", ""},
        ScanCase{"WrittenBanRecord", "Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)",
                 true, "Ban Code: HR7PLM5 (Harassment)", "Ban Code: HR7PLM5 (Harassment)\n"},
        ScanCase{"BannedWithoutABanCode", "Banned: True\nOffenses: 3\n", true, "before", ""},
        ScanCase{"BanCodeWithoutBannedTrue", "Banned: False\nOffenses: 1\nBan Code: X", false,
                 "Ban Code: X", "Ban Code: X\n"},
        ScanCase{"EveryBanCodeLineIsPrintedAndTheLastKept",
                 "Ban Code: A\nBanned: True\n  old Ban Code: B (x)  \nOffenses: 1\n", true,
                 "  old Ban Code: B (x)  ", "Ban Code: A\n  old Ban Code: B (x)  \n"},
        ScanCase{"BannedTrueAnywhereInALine", "Status Banned: Trueish\n", true, "before", ""},
        ScanCase{"BannedTrueOnTheLastLine", "Ban Code: Z\nOffenses: 0\nBanned: True", true,
                 "Ban Code: Z", "Ban Code: Z\n"},
        ScanCase{"BothMarksOnOneLine", "Banned: True Ban Code: Q\n", true,
                 "Banned: True Ban Code: Q", "Banned: True Ban Code: Q\n"},
        ScanCase{"BanCodeNeedsItsTrailingSpace", "Banned: True\nBan Code:X\n", true, "before", ""},
        ScanCase{"BanCodeWithNothingAfterIt", "Ban Code: \n", false, "Ban Code: ", "Ban Code: \n"},
        ScanCase{"LowerCaseDoesNotCount", "banned: true\nban code: X\nBANNED: TRUE\n", false,
                 "before", ""},
        ScanCase{"BannedFalseIsNotBanned", "Banned: False\nBanned: Truth? no\n", false, "before",
                 ""},
        ScanCase{"SplitMarkDoesNotCount", "Banned:\nTrue\nBan\nCode: X\n", false, "before", ""},
        ScanCase{"BinaryBytesAroundTheMarks",
                 Bytes("\x00\xff" "Banned: True\x00\n\x01" "Ban Code: \x00\x97\n"), true,
                 Bytes("\x01" "Ban Code: \x00\x97"), Bytes("\x01" "Ban Code: \x00\x97\n")},
        ScanCase{"MarkSplitAcrossReadBuffers", std::string(8190, 'z') + "Banned: True\n", true,
                 "before", ""},
        ScanCase{"BanCodeTwiceOnOneLineIsPrintedOnce", "Ban Code: A Ban Code: B\n", false,
                 "Ban Code: A Ban Code: B", "Ban Code: A Ban Code: B\n"},
        ScanCase{"BannedTrueAfterTheBanCodeOnItsLine", "Ban Code: C Banned: True\n", true,
                 "Ban Code: C Banned: True", "Ban Code: C Banned: True\n"},
        ScanCase{"BanCodeLineSplitAcrossReadBuffers",
                 std::string(8185, 'z') + "\nBan Code: W\nBan Code: V\n", false, "Ban Code: V",
                 "Ban Code: W\nBan Code: V\n"},
        ScanCase{"EmptyRecord", "", false, "before", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BanRecordTest, ScannerReadsToTheEndOfAMillionLines) {
  std::string record = "Banned: False\n";
  for (int i = 0; i < 1000000; ++i) record += "Offenses: 1\n";
  // The mark sits at the very end with no newline, so a scan that stopped at the first offense
  // line or dropped an unfinished last line would miss it.
  record += "Banned: True";
  WriteFile("34fsosc.config", record);
  EXPECT_TRUE(CheckBanRecord());
  EXPECT_EQ(Output(), "");
}

// What the writer puts down, the readers take back.
TEST_F(BanRecordTest, ReadersAcceptWhatTheWriterWrote) {
  gameState.isBanned = 1;
  gameState.offenseCount = 4;
  ASSERT_TRUE(WriteBanRecord());
  // Clearing memory means the values checked below can come only from the file.
  gameState = GameState{};
  EXPECT_EQ(LoadOffenseCount(), 4);
  EXPECT_TRUE(CheckBanRecord());
  // The reason comes back in another form: the writer left "HR7PLM5 (Harassment)" in memory, and
  // the scanner returns the line with its label.
  EXPECT_EQ(gameState.banReason, "Ban Code: HR7PLM5 (Harassment)");
}

}  // namespace
