/*
 * Checks how offenses turn into a ban, by calling HandleOffense directly and by feeding typed
 * lines to RunCommandLoop, ShowMainMenu and RunStartup. The state lives twice, in gameState and in
 * 34fsosc.config, and the two can disagree: counting goes on from memory, while the ban screen
 * goes by the record. Expected output is joined from shared screen helpers, so the tests fix the
 * order of screens, prompts and echoes as well as their text.
 */
#include "moderation/offense.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>

#include "game/command_loop.h"
#include "menus/main_menu.h"
#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "startup/startup.h"
#include "support/play.h"
#include "support/typed_name.h"

namespace {

// This is the record's line as the scanner keeps it, label included; the reason an offense sets in
// memory is the same text without "Ban Code: ".
const char* const kCodeLine = "Ban Code: HR7PLM5 (Harassment)";

class OffenseTest : public CharacterInPlayTest {
 protected:
  std::string Record() const { return ReadText("34fsosc.config"); }

  // What the turn ban gate shows a banned player whose record holds the
  // ban code line: the scanner's echo of it, then the ban screen.
  static std::string Gate() { return kCodeLine + std::string("\n") + BanScreen(kCodeLine); }
};

std::string BannedRecord(int offenses) {
  return "Banned: True\nOffenses: " + std::to_string(offenses) + "\n" + kCodeLine;
}

std::string Startup() { return "CheckInternet called successfully!\n" + NoSetupNeededScreen(); }

// The record lags one offense behind the flag: the second offense raises
// isBanned, the third is the first to write "Banned: True".
TEST_F(OffenseTest, FreshRecordThroughTheFourthOffense) {
  struct Step {
    std::string messages;
    std::string record;
    int isBanned;
    std::string banReason;
  };
  // The second argument of OffenseMessage is 3 minus the count, so it reaches 0 at the third
  // offense and -1 at the fourth. Each record reflects the flag as it stood before that offense.
  const Step steps[] = {
      {OffenseMessage(1, 2), "Banned: False\nOffenses: 1\n", 0, ""},
      {OffenseMessage(2, 1), "Banned: False\nOffenses: 2\n", 1, "HR7PLM5 (Harassment)"},
      {OffenseMessage(3, 0), BannedRecord(3), 1, "HR7PLM5 (Harassment)"},
      {OffenseMessage(4, -1), BannedRecord(4), 1, "HR7PLM5 (Harassment)"},
  };
  WriteFile("34fsosc.config", kDefaultRecord);
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    ClearOutput();
    HandleOffense();
    EXPECT_EQ(Output(), step.messages) << "offense " << n;
    EXPECT_EQ(Record(), step.record) << "offense " << n;
    EXPECT_EQ(gameState.offenseCount, n);
    EXPECT_EQ(gameState.isBanned, step.isBanned) << "offense " << n;
    EXPECT_EQ(gameState.banReason, step.banReason) << "offense " << n;
  }
  EXPECT_TRUE(RecordedPauses().empty());
}

TEST_F(OffenseTest, BanScreenFromTheTurnAfterTheThirdOffense) {
  WriteFile("34fsosc.config", kDefaultRecord);
  Input("fuck\nhello\nYou are SHIT\nhello\nshit\nhello\nFUCK you\n");
  RunCommandLoop();
  // The flag is up after the second offense, yet the next prompt is plain, because the gate goes
  // by the record. Once the third offense has written "Banned: True", the gate precedes each later
  // prompt, including the last, which meets the end of input.
  EXPECT_EQ(Output(), kCleared + "> " + OffenseMessage(1, 2) +
                          "> [Global] Ayla: hello\n"
                          "> " +
                          OffenseMessage(2, 1) +
                          "> [Global] Ayla: hello\n"
                          "> " +
                          OffenseMessage(3, 0) + Gate() + "> [Global] Ayla: hello\n" + Gate() +
                          "> " + OffenseMessage(4, -1) + Gate() + "> ");
  EXPECT_EQ(Record(), BannedRecord(4));
}

class OffendingLineTest : public OffenseTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OffendingLineTest, IsNeitherEchoedNorDispatched) {
  WriteFile("34fsosc.config", kDefaultRecord);
  Input(std::string(GetParam()) + "\n");
  RunCommandLoop();
  EXPECT_EQ(Output(), kCleared + "> " + OffenseMessage(1, 2) + "> ");
  // No save file and an unchanged warp show that "/save fuck" and "/warp fuck" did not reach their
  // commands: the word check comes before dispatch.
  EXPECT_FALSE(Exists("GameData.config"));
  EXPECT_EQ(gameState.currentWarp, "None");
  EXPECT_EQ(Record(), "Banned: False\nOffenses: 1\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, OffendingLineTest,
                         ::testing::Values("/save fuck", "fuck /save", "/warp fuck", "/shop shit",
                                           "Shit"),
                         TypedName);

TEST_F(OffenseTest, BannedPlayerStillChatsBetweenBanScreens) {
  // Only the file says banned; the test leaves gameState.isBanned alone, and the gate still
  // appears before both prompts.
  WriteFile("34fsosc.config", BannedRecord(3));
  Input("hello\n");
  RunCommandLoop();
  EXPECT_EQ(Output(), kCleared + Gate() + "> [Global] Ayla: hello\n" + Gate() + "> ");
  EXPECT_EQ(RecordedPauses().size(), 2u);
}

TEST_F(OffenseTest, RunStartingWithTwoOffensesNeedsTwoMore) {
  // The record carries the count, but the flag starts at 0. Offense 3 raises it while still
  // writing "Banned: False", so "hi" gets through without a gate; offense 4 writes the ban and the
  // gate follows.
  PresentDataFiles("Banned: False\nOffenses: 2\n");
  Input("3\nfuck\nhi\nfuck\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), Startup() + MenuScreen() + kCleared + "Loading Save Data...\n" + kHalfSecond +
                          kCleared + "> > " + OffenseMessage(3, 0) + "> [Global] Ayla: hi\n> " +
                          OffenseMessage(4, -1) + Gate() + "> " + kInputEnded);
  EXPECT_EQ(Record(), BannedRecord(4));
}

TEST_F(OffenseTest, BannedPlayerIsTurnedAwayAtStartUp) {
  PresentDataFiles(BannedRecord(3));
  Input("3\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), Startup() + kCodeLine + "\n" + BanScreen(kCodeLine));
  // The menu never read its line.
  EXPECT_EQ(std::cin.peek(), '3');
}

TEST_F(OffenseTest, HandEditedBanWithoutCodeShowsAnEmptyReason) {
  // With no code line the scanner echoes nothing and leaves banReason at its initial empty value.
  PresentDataFiles("Banned: True\n");
  Input("3\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), Startup() + BanScreen(""));
  EXPECT_EQ(RecordedPauses().size(), 1u);
}

// A reload that finds a file missing writes a fresh record, but the count in
// memory goes on from where start-up loaded it.
TEST_F(OffenseTest, ReloadResetsTheRecordButNotTheCount) {
  PresentDataFiles("Banned: False\nOffenses: 2\n");
  gameState.offenseCount = LoadOffenseCount();
  // The missing file makes choice 1 run set-up again, which writes a fresh record; the 3 expected
  // at the end is the 2 held in memory plus one.
  std::remove("README.txt");
  Input("1\n3\nfuck\n");
  ShowMainMenu();
  EXPECT_EQ(Output(), MenuScreen() + "Reloading Assets...\n" + SetupScreens(4) + MenuScreen() +
                          kCleared + "Loading Save Data...\n" + kHalfSecond + kCleared + "> > " +
                          OffenseMessage(3, 0) + "> ");
  EXPECT_EQ(Record(), "Banned: False\nOffenses: 3\n");
}

TEST_F(OffenseTest, UnwritableRecordStillCountsAndWarns) {
  // A directory under the record's name makes the write fail without relying on file permissions.
  std::filesystem::create_directory("34fsosc.config");
  HandleOffense();
  HandleOffense();
  EXPECT_EQ(Output(), OffenseMessage(1, 2) + OffenseMessage(2, 1));
  EXPECT_EQ(gameState.offenseCount, 2);
  EXPECT_EQ(gameState.isBanned, 1);
}

struct Extreme {
  const char* label;
  int32_t before;
  int32_t after;
  // Wider than the count: at -2147483647 the distance, 3 minus the count, is 2147483650, past the
  // int32_t maximum.
  long long untilBan;
  std::string record;
  int isBanned;
};
void PrintTo(const Extreme& c, std::ostream* os) { *os << c.label; }

class ExtremeCountTest : public OffenseTest, public ::testing::WithParamInterface<Extreme> {};

TEST_P(ExtremeCountTest, CountsWithoutOverflow) {
  const Extreme& c = GetParam();
  gameState.offenseCount = c.before;
  HandleOffense();
  EXPECT_EQ(Output(), OffenseMessage(c.after, c.untilBan));
  EXPECT_EQ(gameState.offenseCount, c.after);
  EXPECT_EQ(Record(), c.record);
  EXPECT_EQ(gameState.isBanned, c.isBanned);
}

// The count stops at 2147483647 instead of wrapping, and 3 - 2147483647 gives -2147483644. The
// flag rises there too, so it does not wait for a count of exactly two, but the record still says
// False because the flag was down beforehand.
INSTANTIATE_TEST_SUITE_P(
    Counts, ExtremeCountTest,
    ::testing::Values(Extreme{"AtMaximum", 2147483647, 2147483647, -2147483644,
                              "Banned: False\nOffenses: 2147483647\n", 1},
                      Extreme{"OneBelowMaximum", 2147483646, 2147483647, -2147483644,
                              "Banned: False\nOffenses: 2147483647\n", 1},
                      Extreme{"AtMinimum", -2147483647 - 1, -2147483647, 2147483650LL,
                              "Banned: False\nOffenses: -2147483647\n", 0},
                      Extreme{"Negative", -5, -4, 7, "Banned: False\nOffenses: -4\n", 0}),
    [](const auto& info) { return std::string(info.param.label); });

// With the flag already up, the write at the clamped count takes the banned form, unlike the
// AtMaximum row.
TEST_F(OffenseTest, OffenseAtTheMaximumWhenAlreadyBanned) {
  gameState.offenseCount = std::numeric_limits<int32_t>::max();
  gameState.isBanned = 1;
  HandleOffense();
  EXPECT_EQ(Record(), BannedRecord(std::numeric_limits<int32_t>::max()));
}

}  // namespace
