// Whole sessions from start-up, in a folder with no data files yet.
#include <gtest/gtest.h>

#include <string>

#include "startup/game_state.h"
#include "startup/startup.h"
#include "support/play.h"

namespace {

using FirstGameTest = PlayTest;

// All that is printed before the first menu choice is read: the connection check's line, the
// set-up screens counting from 4 because the files are missing, and the menu.
std::string FirstStart() {
  return "CheckInternet called successfully!\n" + SetupScreens(4) + MenuScreen();
}

TEST_F(FirstGameTest, NewGameUpToTheFirstSave) {
  // The menu, race and name reads leave the newline after their entry unread. The one after Ayla
  // therefore reaches the command loop as an empty turn, seen below as "> > ".
  Input("2\nOrc\nAyla\nhello\n/warp forest\n/save\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), FirstStart() + kCleared + "Loading Menu...\n" + kHalfSecond + kCleared +
                          RaceScreen() + kCleared + "Race Selected: Orc\n" + kHalfSecond +
                          NameScreen() + kCleared + "Character Named: Ayla" + kHalfSecond +
                          kCleared +
                          "> > [Global] Ayla: hello\n"
                          "> \nWarping to Forest...\n" +
                          kHalfSecond + "Warped to Forest.\n> Game Saved.\n> " + kInputEnded);
  EXPECT_EQ(Errors(), "");
  // The Max Exp line shows that /save wrote the full layout over the shorter save made when the
  // character was named.
  EXPECT_EQ(ReadText("GameData.config"),
            "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\n"
            "Current Warp: Forest\n");
  EXPECT_EQ(ReadText("34fsosc.config"), kDefaultRecord);
  EXPECT_EQ(ReadText("README.txt").size(), 1444u);
}

TEST_F(FirstGameTest, LoadGameStraightAfterStartUpHasNoCharacter) {
  // Choice 3 enters the loop without a character, so the chat line has nothing before its colon
  // and the save gets an empty race and name.
  Input("3\nhi\n/save\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), FirstStart() + kCleared + "Loading Save Data...\n" + kHalfSecond + kCleared +
                          "> > [Global] : hi\n> Game Saved.\n> " + kInputEnded);
  EXPECT_EQ(ReadText("GameData.config"),
            "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \n"
            "Current Warp: None\n");
}

TEST_F(FirstGameTest, EndOfInputAtTheMenuEndsTheRun) {
  Input("");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), FirstStart() + kInputEnded);
  // Set-up runs before the menu reads anything, so the default save exists even without input.
  EXPECT_EQ(ReadText("GameData.config"), kDefaultSave);
}

}  // namespace
