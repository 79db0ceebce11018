#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/file_setup.h"
#include "support/expected_texts.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using FileSetupLinkTest = GameTest;

// A dangling symbolic link is a directory entry, so the file counts as
// existing and nothing is written through it.
TEST_F(FileSetupLinkTest, DanglingSymbolicLinkCountsAsExisting) {
  WriteFile("GameData.config", "save\n");
  fs::create_symlink("gone/README.txt", "README.txt");
  WriteFile("34fsosc.config", "Banned: False\nOffenses: 1\n");
  RunFileSetup();
  EXPECT_EQ(Output(), NoSetupNeededScreens(kClear));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("README.txt")));
  EXPECT_FALSE(Exists("gone"));
}

}  // namespace
