#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/save_file.h"
#include "storage/processes.h"
#include "storage/temporary_file.h"
#include "support/expected_texts.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using storage::CurrentProcessId;
using storage::TemporaryFileName;

using SaveFileLinkTest = GameTest;

// Links planted at the names a temporary file might get are stepped round,
// never written through, and left as they are.
TEST_F(SaveFileLinkTest, SymbolicLinksAtTemporaryNamesAreNotFollowed) {
  WriteFile("victim.txt", "precious\n");
  const std::string guessed = TemporaryFileName("GameData.config", CurrentProcessId(), 0);
  fs::create_symlink("victim.txt", "GameData.config.tmp");
  fs::create_symlink("victim.txt", guessed);
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("victim.txt"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("GameData.config.tmp")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(guessed)));
}

}  // namespace
