// Set-user-id, set-group-id and sticky files: where a plain write would
// change the mode itself (a set-user-id bit, a set-group-id bit with group
// execute) the file is written in place and the bits go as plain writing
// lets them go; elsewhere it is replaced and keeps all twelve bits. A twin
// of each file, written the plain way by the same user, shows what the
// bits must be afterwards.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_process_posix.h"
#include "support/session.h"

namespace {

struct ModeCase {
  const char* label;
  mode_t mode;
  RunAs writer;   // root (the caller) or the player
  bool replaced;  // a new file takes the name, else the old one is written
  mode_t after;   // the bits a plain write leaves
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class ModeBitsTest : public GameTest, public ::testing::WithParamInterface<ModeCase> {};

struct stat StatOf(const char* name) {
  struct stat info {};
  EXPECT_EQ(lstat(name, &info), 0) << name;
  return info;
}

TEST_P(ModeBitsTest, ReplacedOrWrittenInPlaceAsAPlainWriteWouldLeaveThem) {
  const ModeCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for set-id bits and the player's files";
  const bool asPlayer = c.writer == RunAs::Unprivileged;
  const uid_t owner = asPlayer ? kNobody : 0;
  ASSERT_EQ(chown(".", owner, owner), 0);
  for (const char* name : {"GameData.config", "plain.config"}) {
    WriteFile(name, "old save\n");
    ASSERT_EQ(chown(name, owner, owner), 0) << name;
    ASSERT_EQ(chmod(name, c.mode), 0) << name;
  }
  const ino_t before = StatOf("GameData.config").st_ino;

  const ChildReport report = RunInChild(c.writer, [] {
    const int plain = open("plain.config", O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool plainWritten = plain >= 0 && write(plain, "new\n", 4) == 4 && close(plain) == 0;
    const bool written = ReplaceDataFile("GameData.config", "new\n");
    return std::vector<std::string>{plainWritten ? "plain" : "no plain",
                                    written ? "written" : "failed"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields, (std::vector<std::string>{"plain", "written"}));

  const struct stat after = StatOf("GameData.config");
  EXPECT_EQ(ReadFile("GameData.config"), "new\n");
  EXPECT_EQ(after.st_ino != before, c.replaced)
      << (c.replaced ? "written in place" : "replaced");
  EXPECT_EQ(after.st_mode & 07777, c.after);
  EXPECT_EQ(StatOf("plain.config").st_mode & 07777, c.after) << "a plain write leaves other bits";
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, owner);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeBitsTest,
    ::testing::Values(
        // Root keeps every bit through a write (CAP_FSETID); a set-user-id
        // file is still written in place, as a plain write writes it.
        ModeCase{"SetUserIdAsRoot", 04644, RunAs::Caller, false, 04644},
        ModeCase{"SetGroupIdWithGroupExecuteAsRoot", 02654, RunAs::Caller, false, 02654},
        ModeCase{"AllThreeAsRoot", 07644, RunAs::Caller, false, 07644},
        ModeCase{"SetGroupIdAndStickyAsRoot", 03644, RunAs::Caller, true, 03644},
        ModeCase{"StickyAsRoot", 01600, RunAs::Caller, true, 01600},
        // The player's write clears set-user-id, and set-group-id where the
        // group may execute; other set-id and sticky files are replaced.
        ModeCase{"SetUserIdAsThePlayer", 04644, RunAs::Unprivileged, false, 0644},
        ModeCase{"SetGroupIdWithGroupExecuteAsThePlayer", 02654, RunAs::Unprivileged, false,
                 0654},
        ModeCase{"SetGroupIdAsThePlayer", 02644, RunAs::Unprivileged, true, 02644},
        ModeCase{"StickyAsThePlayer", 01644, RunAs::Unprivileged, true, 01644},
        ModeCase{"SetGroupIdAndStickyAsThePlayer", 03640, RunAs::Unprivileged, true, 03640}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
