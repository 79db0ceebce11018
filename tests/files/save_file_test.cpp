#include "files/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "startup/game_state.h"
#include "support/expected_texts.h"
#include "support/on_disk.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

class SaveFileTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    gameState.race = "Orc";
    gameState.characterName = "Ayla";
    gameState.currentWarp = "None";
  }
};

TEST_F(SaveFileTest, DefaultLayoutIsFixedTextWithoutAFinalNewline) {
  gameState.characterName = "Ignored";
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  const std::string bytes = ReadFile("GameData.config");
  EXPECT_EQ(bytes, OnDisk(kDefaultSave));
#if defined(_WIN32)
  EXPECT_EQ(bytes.size(), 102u);
#else
  EXPECT_EQ(bytes.size(), 97u);
#endif
  EXPECT_EQ(Output(), "");
}

TEST_F(SaveFileTest, NewCharacterLayoutHasNoMaxExpLine) {
  ASSERT_TRUE(WriteSaveFile(SaveLayout::NewCharacter));
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk("Level: 1\n"
                   "Current Exp: 0\n"
                   "Race: Orc\n"
                   "Character Name: Ayla\n"
                   "Current Warp: None\n"));
}

TEST_F(SaveFileTest, FullLayoutShowsTheCurrentWarp) {
  gameState.currentWarp = "Forest";
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk("Level: 1\n"
                   "Current Exp: 0\n"
                   "Max Exp: 100\n"
                   "Race: Orc\n"
                   "Character Name: Ayla\n"
                   "Current Warp: Forest\n"));
}

// Text fields go out byte for byte, empty ones included; numbers in plain
// decimal with a minus sign.
TEST_F(SaveFileTest, FieldsAreWrittenUnquotedAndNumbersInDecimal) {
  gameState.race = "";
  gameState.characterName = std::string("A\xe9 \"x\"\x01", 7);
  gameState.currentExp = -42;
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk(std::string("Level: 1\n"
                               "Current Exp: -42\n"
                               "Max Exp: 100\n"
                               "Race: \n"
                               "Character Name: A\xe9 \"x\"\x01\n"
                               "Current Warp: None\n")));
}

TEST_F(SaveFileTest, EachWriteReplacesTheWholeFile) {
  WriteFile("GameData.config", std::string(5000, 'x'));
  ASSERT_TRUE(WriteSaveFile(SaveLayout::NewCharacter));
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_EQ(ReadFile("GameData.config"), OnDisk(kDefaultSave));
  EXPECT_FALSE(Exists("GameData.config.tmp"));
}

// A temporary file left by a killed run is cleared away by the next write.
TEST_F(SaveFileTest, StaleTemporaryFileDoesNotStopTheNextWrite) {
  WriteFile("GameData.config", "old save\n");
  WriteFile("GameData.config.tmp", "Level: 1\nCurrent Exp: 0\nMax Ex");
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk("Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\n"
                   "Current Warp: None\n"));
  EXPECT_FALSE(Exists("GameData.config.tmp"));
}

// A directory at the temporary name cannot be cleared away, so the write
// fails, and the old save stays whole.
TEST_F(SaveFileTest, FailedWriteLeavesTheOldFileIntact) {
  WriteFile("GameData.config", "old save\n");
  fs::create_directory("GameData.config.tmp");
  EXPECT_FALSE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(ReadFile("GameData.config"), "old save\n");
  EXPECT_TRUE(fs::is_directory("GameData.config.tmp"));
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Errors(), "");
}

// A directory at the save file's own name cannot be replaced by a file: the
// write fails, the directory and its contents stay, no temporary is left.
TEST_F(SaveFileTest, DirectoryAtTheNameIsLeftAloneAndTheWriteFails) {
  fs::create_directory("GameData.config");
  WriteFile("GameData.config/inside", "kept\n");
  EXPECT_FALSE(WriteSaveFile(SaveLayout::Default));
  EXPECT_TRUE(fs::is_directory("GameData.config"));
  EXPECT_EQ(ReadFile("GameData.config/inside"), "kept\n");
  EXPECT_FALSE(Exists("GameData.config.tmp"));
}

}  // namespace
