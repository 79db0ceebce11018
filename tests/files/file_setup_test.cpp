#include "files/file_setup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "files/text_assets.h"
#include "startup/game_state.h"
#include "storage/processes.h"
#include "storage/temporary_file.h"
#include "support/checksum.h"
#include "support/expected_texts.h"
#include "support/on_disk.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using storage::CurrentProcessId;
using storage::TemporaryFileName;

const std::string kNoSetupNeeded = NoSetupNeededScreens(kClear);
const std::string kFreshSetupOutput = FreshSetupScreens(kClear);

class FileSetupTest : public GameTest {
 protected:
  void ExpectDefaultFiles() {
    EXPECT_EQ(ReadFile("GameData.config"), OnDisk(kDefaultSave));
    const std::string readme = ReadFile("README.txt");
    EXPECT_EQ(readme, OnDisk(ReadmeText));
#if defined(_WIN32)
    EXPECT_EQ(readme.size(), kReadmeLength + kReadmeLines);  // a "\r" before every "\n"
#else
    EXPECT_EQ(readme.size(), kReadmeLength);
#endif
    // The checksum of the text as stored with LF line endings.
    EXPECT_EQ(Fnv1a(FromDisk(readme)), kReadmeChecksum);
    EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk(kDefaultRecord));
  }
  void PlaceAll() {
    WriteFile("GameData.config", "Level: 1\nCharacter Name: Ayla\n");
    WriteFile("README.txt", "my notes\n");
    WriteFile("34fsosc.config", "Banned: True\nOffenses: 7\n");
  }
};

TEST_F(FileSetupTest, FreshFolderGetsAllThreeFilesWithProgress) {
  RunFileSetup();
  EXPECT_EQ(Output(), kFreshSetupOutput);
  EXPECT_EQ(Errors(), "");
  EXPECT_TRUE(RecordedPauses().empty());
  EXPECT_EQ(gameState.filesRemaining, 1);
  ExpectDefaultFiles();
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileSetupTest, AllFilesPresentTouchesNothing) {
  PlaceAll();
  RunFileSetup();
  EXPECT_EQ(Output(), kNoSetupNeeded);
  EXPECT_EQ(gameState.filesRemaining, 4);
  EXPECT_EQ(ReadFile("GameData.config"), "Level: 1\nCharacter Name: Ayla\n");
  EXPECT_EQ(ReadFile("README.txt"), "my notes\n");
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: True\nOffenses: 7\n");
}

// Any one missing file regenerates all three: a save or a record that did
// exist goes back to its default.
class OneFileMissingTest : public FileSetupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OneFileMissingTest, RegeneratesAllThree) {
  PlaceAll();
  fs::remove(GetParam());
  RunFileSetup();
  EXPECT_EQ(Output(), kFreshSetupOutput);
  ExpectDefaultFiles();
}

INSTANTIATE_TEST_SUITE_P(Names, OneFileMissingTest,
                         ::testing::Values("GameData.config", "README.txt", "34fsosc.config"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(name.find('.'), 1);
                           return name;
                         });

// Any directory entry counts as existing.
class DirectoryAtANameTest : public FileSetupTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(DirectoryAtANameTest, CountsAsExisting) {
  PlaceAll();
  fs::remove(GetParam());
  fs::create_directory(GetParam());
  RunFileSetup();
  EXPECT_EQ(Output(), kNoSetupNeeded);
  EXPECT_TRUE(fs::is_directory(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Names, DirectoryAtANameTest,
                         ::testing::Values("GameData.config", "README.txt", "34fsosc.config"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(name.find('.'), 1);
                           return name;
                         });

// filesRemaining is never reset: a second regeneration in the same run goes
// on from 1 and leaves -2.
TEST_F(FileSetupTest, SecondRegenerationGoesOnCounting) {
  RunFileSetup();
  fs::remove("README.txt");
  ClearOutput();
  RunFileSetup();
  EXPECT_EQ(Output(), SetupBarScreens(kClear, 1) + kSetupComplete);
  EXPECT_EQ(gameState.filesRemaining, -2);
  ExpectDefaultFiles();
  ClearOutput();
  RunFileSetup();
  EXPECT_EQ(Output(), kNoSetupNeeded);
  EXPECT_EQ(gameState.filesRemaining, -2);
}

// Reload after reload counts down without end; at the lowest 32-bit value
// the count stays put instead of overflowing.
TEST_F(FileSetupTest, CountStopsAtItsLowestValue) {
  gameState.filesRemaining = std::numeric_limits<int32_t>::min() + 1;
  RunFileSetup();
  EXPECT_EQ(gameState.filesRemaining, std::numeric_limits<int32_t>::min());
  EXPECT_NE(Output().find(" Files Remaining: -2147483648\n"), std::string::npos);
  ExpectDefaultFiles();
}

// A file that cannot be written is skipped; the display carries on and the
// last screen names every file that failed, in the order written.
TEST_F(FileSetupTest, FileThatCannotBeWrittenIsNamedOnTheLastScreen) {
  fs::create_directory("README.txt");
  RunFileSetup();
  EXPECT_EQ(Output(), SetupBarScreens(kClear, 4) + "    Setup incomplete: could not write README.txt.\n");
  EXPECT_EQ(gameState.filesRemaining, 1);
  EXPECT_EQ(ReadFile("GameData.config"), OnDisk(kDefaultSave));
  EXPECT_TRUE(fs::is_empty("README.txt"));
  EXPECT_EQ(ReadFile("34fsosc.config"), OnDisk(kDefaultRecord));
}

TEST_F(FileSetupTest, EveryFailedFileIsNamedAndWhatWasThereStays) {
  fs::create_directory("GameData.config");
  WriteFile("GameData.config/inside", "kept\n");
  fs::create_directory("34fsosc.config");
  WriteFile("34fsosc.config/inside", "also kept\n");
  RunFileSetup();
  EXPECT_EQ(Output(), SetupBarScreens(kClear, 4) +
                          "    Setup incomplete: could not write GameData.config.\n"
                          "    Setup incomplete: could not write 34fsosc.config.\n");
  EXPECT_EQ(ReadFile("GameData.config/inside"), "kept\n");
  EXPECT_EQ(ReadFile("README.txt"), OnDisk(ReadmeText));
  EXPECT_EQ(ReadFile("34fsosc.config/inside"), "also kept\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Entries at the names a temporary file might get, the game's own fixed
// name of old included, neither stop the regeneration nor are touched: only
// the game's own leftovers are cleared (their tests are in data_files_test).
TEST_F(FileSetupTest, StrayEntriesAtTemporaryNamesDoNotStopTheRegeneration) {
  std::vector<std::string> strays;
  for (const char* name : {"GameData.config", "README.txt", "34fsosc.config"}) {
    WriteFile(std::string(name) + ".tmp", "the player's own\n");
    strays.push_back(std::string(name) + ".tmp");
    for (unsigned n = 0; n < 4; ++n) {
      strays.push_back(TemporaryFileName(name, CurrentProcessId() + 1, n));
      fs::create_directory(strays.back());
    }
    for (unsigned n = 0; n < 2; ++n) {
      strays.push_back(TemporaryFileName(name, CurrentProcessId(), n));
      fs::create_directory(strays.back());
    }
  }
  RunFileSetup();
  EXPECT_EQ(Output(), kFreshSetupOutput);
  ExpectDefaultFiles();
  for (const std::string& stray : strays) {
    if (fs::is_regular_file(stray)) {
      EXPECT_EQ(ReadFile(stray), "the player's own\n") << stray;
    } else {
      EXPECT_TRUE(fs::is_directory(stray)) << stray;
    }
  }
  EXPECT_EQ(TemporaryFiles().size(), strays.size());
}

}  // namespace
