// The writer on POSIX: a replacement keeps the old file's permission bits
// and owner, a folder that refuses the rename still lets its files be
// written, and the set-up clears a dead run's leftover but never a live
// writer's file.
#include "files/data_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/save_file.h"
#include "moderation/ban_record.h"
#include "platform/os.h"
#include "startup/game_state.h"
#include "support/child_process_posix.h"
#include "support/expected_texts.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

struct stat StatOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
  return info;
}

class PermissionTest : public GameTest, public ::testing::WithParamInterface<mode_t> {};

// 0666 and 0604 are more than the usual umask lets a new file have; 0600
// is what a player does to keep a save private.
TEST_P(PermissionTest, ReplacementKeepsTheOldFilesBits) {
  WriteFile("GameData.config", "old\n");
  WriteFile("34fsosc.config", "Banned: False\nOffenses: 0\n");
  ASSERT_EQ(chmod("GameData.config", GetParam()), 0);
  ASSERT_EQ(chmod("34fsosc.config", GetParam()), 0);
  const ino_t before = StatOf("GameData.config").st_ino;
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  gameState.offenseCount = 1;
  ASSERT_TRUE(WriteBanRecord());
  // A new file took the old one's place (it was not written in place).
  EXPECT_NE(StatOf("GameData.config").st_ino, before);
  EXPECT_EQ(StatOf("GameData.config").st_mode & 07777, GetParam());
  EXPECT_EQ(StatOf("34fsosc.config").st_mode & 07777, GetParam());
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
}

INSTANTIATE_TEST_SUITE_P(Modes, PermissionTest, ::testing::Values(0600, 0640, 0644, 0666, 0604),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param / 64) +
                                                       std::to_string(info.param / 8 % 8) +
                                                       std::to_string(info.param % 8); });

// Root may give the new file the old one's owner and group.
TEST_F(PermissionTest, ReplacementKeepsTheOwnerWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  WriteFile("GameData.config", "old\n");
  ASSERT_EQ(chown("GameData.config", kNobody, kNobody), 0);
  ASSERT_EQ(chmod("GameData.config", 0600), 0);
  ASSERT_TRUE(WriteSaveFile(SaveLayout::Default));
  const struct stat info = StatOf("GameData.config");
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A shared folder with the sticky bit, like /tmp: anyone may add files, but
// only a file's owner may rename over it. A file the player may write is
// then written in place.
TEST_F(PermissionTest, StickyFolderRefusingTheRenameStillGetsTheWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user's";
  fs::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  WriteFile("shared/GameData.config", "root's save, open to all\n");
  ASSERT_EQ(chmod("shared/GameData.config", 0666), 0);
  const ChildReport report = RunInChild(true, [] {
    const bool written = ReplaceDataFile("shared/GameData.config", "nobody's save\n");
    return std::vector<std::string>{written ? "written" : "failed"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields, std::vector<std::string>{"written"});
  EXPECT_EQ(ReadFile("shared/GameData.config"), "nobody's save\n");
  EXPECT_EQ(StatOf("shared/GameData.config").st_uid, 0u);
  for (const auto& entry : fs::directory_iterator("shared")) {
    EXPECT_EQ(entry.path().filename(), "GameData.config");
  }
}

// ---- Leftovers ------------------------------------------------------------

// The id of a process that has ended and been reaped.
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

using LeftoverPosixTest = GameTest;

TEST_F(LeftoverPosixTest, DeadRunsFileIsClearedALiveWritersIsKept) {
  const std::string dead = TemporaryFileName("GameData.config", EndedProcessId(), 0);
  // The parent of this test (ctest, a shell) runs for as long as the test.
  const std::string live = TemporaryFileName("GameData.config", getppid(), 0);
  WriteFile(dead, "Level: 1\nCurr");
  WriteFile(live, "Level: 1\nCurrent Exp");
  ClearLeftoverTemporaryFiles();
  EXPECT_FALSE(Exists(dead));
  EXPECT_EQ(ReadFile(live), "Level: 1\nCurrent Exp");
}

// A writer running as another user still counts as running.
TEST_F(LeftoverPosixTest, AnotherUsersLiveWriterIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  // Asked here first: the child must not take this id for its own.
  const std::string live = TemporaryFileName("34fsosc.config", os::CurrentProcessId(), 0);
  WriteFile(live, "Banned: Tr");
  ASSERT_EQ(chmod(".", 0777), 0);
  const ChildReport report = RunInChild(true, [] {
    ClearLeftoverTemporaryFiles();
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(report.completed) << report.status;
  EXPECT_EQ(ReadFile(live), "Banned: Tr");
}

// A symbolic link named like a dead run's leftover is not the game's: kept,
// and what it points at too.
TEST_F(LeftoverPosixTest, LinkNamedLikeALeftoverIsKept) {
  WriteFile("victim.txt", "precious\n");
  const std::string name = TemporaryFileName("README.txt", EndedProcessId(), 0);
  fs::create_symlink("victim.txt", name);
  ClearLeftoverTemporaryFiles();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_EQ(ReadFile("victim.txt"), "precious\n");
}

}  // namespace
