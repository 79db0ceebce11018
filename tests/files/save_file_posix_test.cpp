#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/save_file.h"
#include "support/expected_texts.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using SaveFileLinkTest = GameTest;

// A symbolic link planted at the name is replaced by the new file; what it
// pointed at is never written.
TEST_F(SaveFileLinkTest, SymbolicLinkAtTheNameIsReplacedNotFollowed) {
  WriteFile("victim.txt", "precious\n");
  fs::create_symlink("victim.txt", "GameData.config");
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("GameData.config")));
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("victim.txt"), "precious\n");
}

TEST_F(SaveFileLinkTest, DanglingSymbolicLinkAtTheNameIsReplaced) {
  fs::create_symlink("nowhere/file", "GameData.config");
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("GameData.config")));
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_FALSE(Exists("nowhere"));
}

// A link planted at the temporary name is removed, not written through.
TEST_F(SaveFileLinkTest, SymbolicLinkAtTheTemporaryNameIsNotFollowed) {
  WriteFile("victim.txt", "precious\n");
  fs::create_symlink("victim.txt", "GameData.config.tmp");
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("victim.txt"), "precious\n");
  EXPECT_FALSE(Exists("GameData.config.tmp"));
}

}  // namespace
