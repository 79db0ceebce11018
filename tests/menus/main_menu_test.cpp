#include "menus/main_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "startup/game_state.h"
#include "support/play.h"
#include "support/typed_name.h"

namespace {

using MainMenuTest = PlayTest;

// What "3" shows up to the first prompt of the command loop.
std::string LoadGameScreens() {
  return kCleared + Lines({"Loading Save Data..."}) + kHalfSecond + kCleared + "> ";
}

TEST_F(MainMenuTest, EndOfInputLeavesAfterOneMenu) {
  Input("");
  ShowMainMenu();
  EXPECT_EQ(Output(), MenuScreen());
  EXPECT_TRUE(RecordedPauses().empty());
}

TEST_F(MainMenuTest, ReloadRunsTheSetUpAndShowsTheMenuAgainWithoutPause) {
  PresentDataFiles(kDefaultRecord);
  Input("1\n");
  ShowMainMenu();
  EXPECT_EQ(Output(),
            MenuScreen() + "Reloading Assets...\n" + NoSetupNeededScreen() + MenuScreen());
}

TEST_F(MainMenuTest, ReloadWithAFileMissingRewritesAllThree) {
  PresentDataFiles("Banned: False\nOffenses: 2\n");
  WriteFile("GameData.config", "Level: 1\nRace: Orc\n");
  std::remove("README.txt");
  Input("1\n1\n");
  ShowMainMenu();
  // The counter is never reset: the second regeneration would go on at 1,
  // but the files are all there by then.
  EXPECT_EQ(Output(), MenuScreen() + "Reloading Assets...\n" + SetupScreens(4) + MenuScreen() +
                          "Reloading Assets...\n" + NoSetupNeededScreen() + MenuScreen());
  EXPECT_EQ(ReadText("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadText("34fsosc.config"), kDefaultRecord);
  EXPECT_EQ(gameState.filesRemaining, 1);
}

TEST_F(MainMenuTest, NewGameLeadsToTheRaceSelection) {
  Input("2\n");
  ShowMainMenu();
  EXPECT_EQ(Output(),
            MenuScreen() + kCleared + "Loading Menu...\n" + kHalfSecond + kCleared + RaceScreen());
}

TEST_F(MainMenuTest, NewGameAndRaceOnOneLine) {
  Input("2 Orc\n");
  ShowMainMenu();
  EXPECT_EQ(Output(), MenuScreen() + kCleared + "Loading Menu...\n" + kHalfSecond + kCleared +
                          RaceScreen() + kCleared + "Race Selected: Orc\n" + kHalfSecond +
                          NameScreen());
  EXPECT_EQ(gameState.race, "Orc");
}

TEST_F(MainMenuTest, LoadGameEntersTheLoopWithTheRecordUnchanged) {
  gameState.characterName = "Bo";
  gameState.race = "Orc";
  gameState.currentWarp = "Forest";
  gameState.offenseCount = 1;
  gameState.banReason = "why";
  const GameState before = gameState;
  Input("3\nhi\n");
  ShowMainMenu();
  // The newline left after "3" is the loop's first line: an empty turn.
  EXPECT_EQ(Output(), MenuScreen() + LoadGameScreens() + "> [Global] Bo: hi\n> ");
  EXPECT_EQ(gameState.characterName, before.characterName);
  EXPECT_EQ(gameState.race, before.race);
  EXPECT_EQ(gameState.currentWarp, before.currentWarp);
  EXPECT_EQ(gameState.currentExp, before.currentExp);
  EXPECT_EQ(gameState.offenseCount, before.offenseCount);
  EXPECT_EQ(gameState.isBanned, before.isBanned);
  EXPECT_EQ(gameState.banReason, before.banReason);
  EXPECT_EQ(gameState.filesRemaining, before.filesRemaining);
  EXPECT_FALSE(Exists("GameData.config"));
}

// Each entry is rejected once, then the next read takes "3" from the line
// after it.
class InvalidOptionTest : public PlayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InvalidOptionTest, IsRejectedWithOnePauseAndAFreshRead) {
  Input(std::string(GetParam()) + "\n3\n");
  ShowMainMenu();
  EXPECT_EQ(Output(), MenuScreen() + "Invalid Option.\n" + kHalfSecond + MenuScreen() +
                          LoadGameScreens() + "> ");
  EXPECT_EQ(RecordedPauses().size(), 2u);
}

// Numbers in range leave the rest of their line for the next read; anything
// else has the rest of its line thrown away (the "2" never starts a game).
INSTANTIATE_TEST_SUITE_P(Entries, InvalidOptionTest,
                         ::testing::Values("0", "4", "-1", "abc", "abc 2", "99999999999",
                                           "99999999999 2", "-99999999999", "2147483648",
                                           "-2147483649", "+", "-", "x1"),
                         TypedName);

TEST_F(MainMenuTest, NumberRestOfLineIsReadNext) {
  Input("0 3\n");
  ShowMainMenu();
  EXPECT_EQ(Output(), MenuScreen() + "Invalid Option.\n" + kHalfSecond + MenuScreen() +
                          LoadGameScreens() + "> ");
}

TEST_F(MainMenuTest, EndOfInputRightAfterAnInvalidOption) {
  for (const char* input : {"abc", "7", "99999999999", "-2147483649", "-", "+", "0\n", " 9 \n "}) {
    ClearOutput();
    Input(input);
    ShowMainMenu();
    EXPECT_EQ(Output(), MenuScreen() + "Invalid Option.\n" + kHalfSecond + MenuScreen()) << input;
  }
}

TEST_F(MainMenuTest, ManyInvalidOptionsEachReadOnce) {
  std::string input;
  std::string expected = MenuScreen();
  for (int i = 0; i < 200; ++i) {
    input += (i % 2 == 0) ? "9\n" : "nope\n";
    expected += "Invalid Option.\n" + kHalfSecond + MenuScreen();
  }
  Input(input);
  ShowMainMenu();
  EXPECT_EQ(Output(), expected);
}

}  // namespace
