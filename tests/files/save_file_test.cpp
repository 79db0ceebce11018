/*
 * Checks the exact bytes WriteSaveFile puts into GameData.config for the Default, NewCharacter and
 * Full layouts, and what becomes of files and folders already at or beside that name. The fixture
 * fills gameState, a test changes a field where it needs to, and the write picks the values up
 * from there. Expected saves pass through OnDisk before they are compared with the raw bytes,
 * because line endings differ by platform.
 */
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
  // The base set-up has to run before the fields are assigned. Level and experience are not set
  // here, yet the expected texts count on level 1 and experience 0 of 100.
  void SetUp() override {
    GameTest::SetUp();
    gameState.race = "Orc";
    gameState.characterName = "Ayla";
    gameState.currentWarp = "None";
  }
};

TEST_F(SaveFileTest, DefaultLayoutIsFixedTextWithoutAFinalNewline) {
  // If this layout took the name from gameState, the word would turn up in the file and the
  // comparison below would fail.
  gameState.characterName = "Ignored";
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  const std::string bytes = ReadFile("GameData.config");
  EXPECT_EQ(bytes, OnDisk(kDefaultSave));
#if defined(_WIN32)
  // Six lines without a final newline hold five line breaks, so the 97 bytes with LF become 97 + 5
  // = 102 with CRLF.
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
  // The count of 7 takes in A, 0xe9, the space, the quoted x (three bytes) and 0x01.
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
  // Far longer than any layout written here, so a write that did not cut the old file off would
  // leave a tail of x behind.
  WriteFile("GameData.config", std::string(5000, 'x'));
  ASSERT_TRUE(WriteSaveFile(SaveLayout::NewCharacter));
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_EQ(ReadFile("GameData.config"), OnDisk(kDefaultSave));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// The player's own file at the fixed name a temporary file once had is
// neither in the way nor removed.
TEST_F(SaveFileTest, FileAtTheOldTemporaryNameIsKept) {
  WriteFile("GameData.config", "old save\n");
  WriteFile("GameData.config.tmp", "Level: 1\nCurrent Exp: 0\nMax Ex");
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Full));
  EXPECT_EQ(ReadFile("GameData.config"),
            OnDisk("Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: Ayla\n"
                   "Current Warp: None\n"));
  EXPECT_EQ(ReadFile("GameData.config.tmp"), "Level: 1\nCurrent Exp: 0\nMax Ex");
}

// A directory at the save file's own name cannot be replaced by a file: the
// write fails, the directory and its contents stay, no temporary is left.
TEST_F(SaveFileTest, DirectoryAtTheNameIsLeftAloneAndTheWriteFails) {
  fs::create_directory("GameData.config");
  // The file inside tells a directory that was left alone from one removed and created again.
  WriteFile("GameData.config/inside", "kept\n");
  EXPECT_FALSE(WriteSaveFile(SaveLayout::Default));
  EXPECT_TRUE(fs::is_directory("GameData.config"));
  EXPECT_EQ(ReadFile("GameData.config/inside"), "kept\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
