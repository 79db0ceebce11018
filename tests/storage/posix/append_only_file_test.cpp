// A data file marked append-only or immutable (chattr +a, +i): a plain
// write cannot truncate it, and the writer leaves it as it is too, with
// nothing beside it: no new file is made, so none with the mark is left
// behind that no one but root could remove.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// Sets (or, with 0, clears) the file flags of `path`; errno when refused.
bool SetFlags(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return set;
}

struct FlagCase {
  const char* label;
  int flag;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class KeptFileTest : public GameTest, public ::testing::WithParamInterface<FlagCase> {
 protected:
  // Every entry's flags cleared, so that the folder can go.
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(".")) SetFlags(entry.path().string(), 0);
    GameTest::TearDown();
  }
};

TEST_P(KeptFileTest, IsLeftAsAPlainWriteLeavesIt) {
  const FlagCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mark a file append-only or immutable";
  WriteFile("GameData.config", "old save\n");
  if (!SetFlags("GameData.config", c.flag)) {
    GTEST_SKIP() << "this file system takes no such mark: " << std::strerror(errno);
  }
  const int plain = open("GameData.config", O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (plain >= 0) close(plain);
  ASSERT_LT(plain, 0) << "a plain write opens it";

  EXPECT_FALSE(ReplaceDataFile("GameData.config", "new\n"));
  EXPECT_EQ(ReadFile("GameData.config"), "old save\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"GameData.config"});
}

INSTANTIATE_TEST_SUITE_P(Flags, KeptFileTest,
                         ::testing::Values(FlagCase{"AppendOnly", FS_APPEND_FL},
                                           FlagCase{"Immutable", FS_IMMUTABLE_FL}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
