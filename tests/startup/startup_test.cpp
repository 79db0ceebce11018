#include "startup/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "files/text_assets.h"
#include "startup/game_state.h"
#include "support/expected_texts.h"
#include "support/on_disk.h"
#include "support/session.h"

namespace {

const std::string kProbeSuccess = "CheckInternet called successfully!\n";

const std::string kFreshSetup = FreshSetupScreens(kClear);
const std::string kNoSetupNeeded = NoSetupNeededScreens(kClear);
const std::string kMainMenu = TitleMenuScreen(kClear);

class StartupTest : public GameTest {
 protected:
  // All three data files in place, the record holding `record`.
  void PlaceDataFiles(const std::string& record) {
    WriteFile("GameData.config", "Level: 1\n");
    WriteFile("README.txt", "readme\n");
    WriteFile("34fsosc.config", record);
  }
};

TEST_F(StartupTest, FreshFolderReachesTheMenuAndEndsAtEndOfInput) {
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kProbeSuccess + kFreshSetup + kMainMenu);
  EXPECT_EQ(Errors(), "");
  EXPECT_TRUE(RecordedPauses().empty());
  EXPECT_EQ(gameState.libraryMissing, 0);
  EXPECT_EQ(gameState.currentWarp, "None");
  EXPECT_EQ(gameState.offenseCount, 0);
  EXPECT_EQ(gameState.filesRemaining, 1);
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk(kDefaultRecord));
}

TEST_F(StartupTest, OffenseCountIsLoadedFromAnExistingRecord) {
  PlaceDataFiles("Banned: False\nOffenses: 2\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kProbeSuccess + kNoSetupNeeded + kMainMenu);
  EXPECT_EQ(gameState.offenseCount, 2);
  EXPECT_EQ(gameState.isBanned, 0);
  EXPECT_EQ(gameState.filesRemaining, 4);
}

// The count is read after the set-up has run: a regeneration resets the
// record first, so the offenses it held are gone.
TEST_F(StartupTest, OffenseCountIsReadAfterTheSetUp) {
  WriteFile("GameData.config", "Level: 1\n");
  WriteFile("34fsosc.config", "Banned: False\nOffenses: 2\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kProbeSuccess + kFreshSetup + kMainMenu);
  EXPECT_EQ(gameState.offenseCount, 0);
}

// currentWarp is "None" from the start: a save made straight from the menu
// shows it.
TEST_F(StartupTest, CurrentWarpIsNoneForTheWholeRun) {
  PlaceDataFiles(kDefaultRecord);
  gameState.currentWarp = "Forest";
  Input("3\n/save\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(gameState.currentWarp, "None");
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk("Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \n"
                   "Current Warp: None\n"));
}

TEST_F(StartupTest, BannedPlayerSeesTheBanScreenAndNeverTheMenu) {
  PlaceDataFiles(kBannedRecord);
  Input("1\n");
  EXPECT_EQ(RunStartup(), 0);
  // The scanner's echo of the ban code comes before the ban screen's clear.
  const std::string expected = kProbeSuccess + kNoSetupNeeded +
                               "Ban Code: HR7PLM5 (Harassment)\n"
                               "<CLEAR>" +
                               BanBanner +
                               "\n"
                               "=========================================================\n"
                               "Access denied. You are banned from the Gloamspirewarrens.\n"
                               "Ban Code: HR7PLM5 (Harassment)\n"
                               "==========================================================\n";
  EXPECT_EQ(Output(), expected);
  ASSERT_EQ(RecordedPauses().size(), 1u);
  EXPECT_EQ(RecordedPauses()[0], std::chrono::milliseconds(15000));
  EXPECT_EQ(gameState.offenseCount, 3);
  EXPECT_EQ(gameState.isBanned, 0);
  EXPECT_EQ(ReadFile("34fsosc.config"), kBannedRecord);
}

// Stage 6: with the library unusable, the start-up ends after the ban gate
// without the menu. (The probe itself never clears the flag; the end-to-end
// tests fail the real probe.)
TEST_F(StartupTest, UnusableLibraryEndsAfterTheBanGate) {
  gameState.libraryMissing = 1;
  Input("1\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kProbeSuccess + kFreshSetup);
  EXPECT_TRUE(Exists("GameData.config"));
  EXPECT_TRUE(Exists("README.txt"));
  EXPECT_TRUE(Exists("34fsosc.config"));
}

// A record the set-up could not write does not stop the start-up: the loader
// reports it, counts 0, and the menu follows.
TEST_F(StartupTest, RecordThatCouldNotBeWrittenIsReportedAndTheMenuFollows) {
  std::filesystem::create_directory("34fsosc.config");
  EXPECT_EQ(RunStartup(), 0);
  const std::string setup =
      SetupBarScreens(kClear, 4) + "    Setup incomplete: could not write 34fsosc.config.\n";
  EXPECT_EQ(Output(), kProbeSuccess + setup + kMainMenu);
  EXPECT_EQ(Errors(), "Could not open file.\n");
  EXPECT_EQ(gameState.offenseCount, 0);
  EXPECT_TRUE(std::filesystem::is_empty("34fsosc.config"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
