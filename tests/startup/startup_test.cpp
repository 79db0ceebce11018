#include "startup/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "files/text_assets.h"
#include "platform/os.h"
#include "startup/game_state.h"
#include "support/expected_texts.h"
#include "support/on_disk.h"
#include "support/play.h"
#include "support/session.h"

namespace fs = std::filesystem;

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
  EXPECT_EQ(Output(), kProbeSuccess + kFreshSetup + kMainMenu + kInputEnded);
  EXPECT_EQ(Errors(), "");
  EXPECT_TRUE(RecordedPauses().empty());
  EXPECT_EQ(gameState.libraryMissing, 0);
  EXPECT_EQ(gameState.currentWarp, "None");
  EXPECT_EQ(gameState.offenseCount, 0);
  EXPECT_EQ(gameState.filesRemaining, 1);
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk(kDefaultRecord));
}

// The count comes from the record; the flag never does, so two offenses on
// record leave the player unflagged.
TEST_F(StartupTest, StartUpLoadsTheCountButNotTheFlag) {
  PlaceDataFiles("Banned: False\nOffenses: 2\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kProbeSuccess + kNoSetupNeeded + kMainMenu + kInputEnded);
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
  EXPECT_EQ(Output(), kProbeSuccess + kFreshSetup + kMainMenu + kInputEnded);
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

// A record the set-up could not write does not stop the start-up: the loader
// reports it, counts 0, and the menu follows.
TEST_F(StartupTest, RecordThatCouldNotBeWrittenIsReportedAndTheMenuFollows) {
  std::filesystem::create_directory("34fsosc.config");
  EXPECT_EQ(RunStartup(), 0);
  const std::string setup =
      SetupBarScreens(kClear, 4) + "    Setup incomplete: could not write 34fsosc.config.\n";
  EXPECT_EQ(Output(), kProbeSuccess + setup + kMainMenu + kInputEnded);
  EXPECT_EQ(Errors(), "Could not open file.\n");
  EXPECT_EQ(gameState.offenseCount, 0);
  EXPECT_TRUE(std::filesystem::is_empty("34fsosc.config"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// ---- The probe failing for real --------------------------------------

// The box the player sees when the companion library cannot be used.
const std::string kFailureBox = BoxShown("Error", "Failed To Load ServerHandler.dll");

// The probe looks for DLL\ServerHandler.dll in the test's working folder,
// so each test decides what lies there.
std::string WorkingFolderAsProgramFolder() {
  return fs::current_path().string() + os::NativePath("\\");
}

class FailedProbeTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    StartupHooks hooks;
    hooks.errorBox = RecordBox;
    hooks.programDirectory = WorkingFolderAsProgramFolder;
    SetStartupHooks(hooks);
  }

  // Puts a copy of `from` (a UTF-8 path) at DLL\ServerHandler.dll in the
  // working folder.
  static void PlaceAsCompanion(const std::string& from) {
    fs::create_directory("DLL");
    fs::copy_file(fs::u8path(from), os::NativePath("DLL\\ServerHandler.dll"));
  }
  // A file the build put beside the test program.
  static std::string BesideProgram(const std::string& backslashPath) {
    return os::ProgramDirectory() + os::NativePath(backslashPath);
  }
};

struct CompanionCase {
  const char* label;
  // What lies at DLL\ServerHandler.dll: nothing, a text file or a library
  // built beside the test program.
  enum { Nothing, Text, Library } kind;
  const char* library;
  bool usable;
};
void PrintTo(const CompanionCase& c, std::ostream* os) { *os << c.label; }
// The table's rows: what lies there, and whether the game may use it.
CompanionCase Unusable(const char* label, decltype(CompanionCase::kind) kind) {
  return {label, kind, nullptr, false};
}
CompanionCase UnusableLibrary(const char* label, const char* library) {
  return {label, CompanionCase::Library, library, false};
}
CompanionCase UsableLibrary(const char* label, const char* library) {
  return {label, CompanionCase::Library, library, true};
}

class CompanionProbeTest : public FailedProbeTest,
                           public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionProbeTest, UsableLibraryIsAnnouncedAnyOtherReportedByTheBox) {
  const CompanionCase& c = GetParam();
  if (c.kind == CompanionCase::Text) {
    fs::create_directory("DLL");
    WriteFile(os::NativePath("DLL\\ServerHandler.dll"), "This is not a library.\n");
  }
  if (c.kind == CompanionCase::Library) PlaceAsCompanion(BesideProgram(c.library));
  ProbeCompanionLibrary();
  EXPECT_EQ(Output(), c.usable ? "CheckInternet called successfully!\n" : kFailureBox);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(gameState.libraryMissing, c.usable ? 0 : 1);
  EXPECT_TRUE(RecordedPauses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CompanionProbeTest,
    ::testing::Values(
        Unusable("Missing", CompanionCase::Nothing),
        Unusable("TextFile", CompanionCase::Text),
        UnusableLibrary("WithoutTheExport", "fixtures\\NoExport.dll"),
        UsableLibrary("TheCompanion", "DLL\\ServerHandler.dll")),
    [](const auto& info) { return std::string(info.param.label); });

// The box comes first, the set-up still creates the files, and the start-up
// ends after it: the menu never reads its line.
TEST_F(FailedProbeTest, StartUpEndsAfterTheSetUp) {
  Input("2\n");
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Output(), kFailureBox + SetupScreens(4));
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(gameState.libraryMissing, 1);
  EXPECT_EQ(ReadText("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadText("34fsosc.config"), kDefaultRecord);
  EXPECT_TRUE(Exists("README.txt"));
  EXPECT_EQ(std::cin.peek(), '2');
}

// A banned player whose library is missing still sees the ban screen: the
// box, then the ban screen with its pause, then the exit.
TEST_F(FailedProbeTest, BannedPlayerStillSeesTheBanScreen) {
  PresentDataFiles(kBannedRecord);
  Input("2\n");
  EXPECT_EQ(RunStartup(), 0);
  const std::string reason = "Ban Code: HR7PLM5 (Harassment)";
  EXPECT_EQ(Output(), kFailureBox + NoSetupNeededScreen() + reason + "\n" + BanScreen(reason));
  EXPECT_EQ(RecordedPauses().size(), 1u);
  EXPECT_EQ(std::cin.peek(), '2');
}

}  // namespace
