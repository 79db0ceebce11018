// The writer follows a chain of symbolic links exactly as far as the kernel
// does: a chain the system opens is saved through, one link more is refused,
// as a plain write of the name is; and a link whose text ends in a slash
// names a folder, never a file.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

namespace fs = std::filesystem;

namespace {

struct ChainCase {
  const char* label;
  int links;  // symbolic links between the name and the file, the name among them
  bool followed;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }

class LinkChainTest : public GameTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(LinkChainTest, IsFollowedAsFarAsTheSystemFollowsIt) {
  const ChainCase& c = GetParam();
  WriteFile("save.cfg", "old\n");
  // GameData.config -> link-N-1 -> ... -> link-1 -> save.cfg
  std::string next = "save.cfg";
  for (int i = 1; i < c.links; ++i) {
    const std::string link = "link-" + std::to_string(i);
    fs::create_symlink(next, link);
    next = link;
  }
  fs::create_symlink(next, "GameData.config");

  // What a plain write of the name meets.
  const int plain = open("GameData.config", O_WRONLY | O_CLOEXEC);
  const int plainError = errno;
  if (plain >= 0) close(plain);
  ASSERT_EQ(plain >= 0, c.followed) << "the kernel follows another number of links here";
  if (!c.followed) {
    ASSERT_EQ(plainError, ELOOP);
  }

  EXPECT_EQ(ReplaceDataFile("GameData.config", "new\n"), c.followed);
  EXPECT_EQ(ReadFile("save.cfg"), c.followed ? "new\n" : "old\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("GameData.config")));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Chains, LinkChainTest,
                         ::testing::Values(ChainCase{"FortyLinks", 40, true},
                                           ChainCase{"FortyOneLinks", 41, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A link whose text ends in a slash asks for a folder: a plain write of the
// name fails, whether a file is there or nothing yet, and so does the save,
// leaving everything as it was.
struct SlashCase {
  const char* label;
  const char* target;
};
void PrintTo(const SlashCase& c, std::ostream* os) { *os << c.label; }

class LinkEndingInASlashTest : public GameTest, public ::testing::WithParamInterface<SlashCase> {};

TEST_P(LinkEndingInASlashTest, IsNoFileToWrite) {
  const SlashCase& c = GetParam();
  WriteFile("save.cfg", "old\n");
  fs::create_symlink(c.target, "GameData.config");
  const int plain = open("GameData.config", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (plain >= 0) close(plain);
  ASSERT_LT(plain, 0) << "a plain write opens it";

  EXPECT_FALSE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_EQ(ReadFile("save.cfg"), "old\n");
  EXPECT_FALSE(Exists("new.cfg"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("GameData.config")));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Links, LinkEndingInASlashTest,
                         ::testing::Values(SlashCase{"ToAFile", "save.cfg/"},
                                           SlashCase{"ToNothingYet", "new.cfg/"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
