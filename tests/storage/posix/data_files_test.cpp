// The writer on POSIX: a write goes where a plain write of the name would
// (through links, into a file of several names), a replacement keeps what
// the old file had (permission bits, owner, extended attributes) or gives
// way to a write in place, a link planted in a shared sticky folder is not
// followed, and the set-up clears a dead run's leftover but never a live
// writer's file.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files/save_file.h"
#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "storage/metadata.h"
#include "storage/posix/properties.h"
#include "storage/processes.h"
#include "storage/temporary_file.h"
#include "support/access_list_posix.h"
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
  const ChildReport report = RunInChild(RunAs::Unprivileged, [] {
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

// ---- Where a write of the name goes ---------------------------------------

const char* const kOld = "old\n";

// Everything but the data file's own name is placed by the row. sync/ stands
// for a folder the player keeps a save in and links it from.
struct NameCase {
  const char* label;
  void (*place)();
  // Where the new save must be found afterwards; nullptr when the write
  // fails and every file stays as it was.
  const char* writtenAt;
  // Whether the write went into the old file itself rather than a new one.
  bool inPlace;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

void MakeSyncFolder() {
  fs::create_directory("sync");
  std::ofstream("sync/save.cfg") << kOld;
}

const NameCase kNameCases[] = {
    {"AbsoluteLink",
     [] {
       MakeSyncFolder();
       fs::create_symlink(fs::current_path() / "sync/save.cfg", "GameData.config");
     },
     "sync/save.cfg", false},
    {"RelativeLink",
     [] {
       MakeSyncFolder();
       fs::create_symlink("sync/save.cfg", "GameData.config");
     },
     "sync/save.cfg", false},
    // The second link is relative to its own folder, links/, not to the
    // working folder.
    {"ChainOfLinks",
     [] {
       MakeSyncFolder();
       fs::create_directory("links");
       fs::create_symlink("../sync/save.cfg", "links/save");
       fs::create_symlink("links/save", "GameData.config");
     },
     "sync/save.cfg", false},
    {"DanglingLink",
     [] {
       MakeSyncFolder();
       fs::create_symlink("sync/new.cfg", "GameData.config");
     },
     "sync/new.cfg", false},
    // A plain write cannot make the folder either.
    {"DanglingLinkIntoNoFolder", [] { fs::create_symlink("nowhere/new.cfg", "GameData.config"); },
     nullptr, false},
    {"LinkLoop",
     [] {
       fs::create_symlink("GameData.config", "other.cfg");
       fs::create_symlink("other.cfg", "GameData.config");
     },
     nullptr, false},
    {"LinkToAFolder",
     [] {
       MakeSyncFolder();
       fs::create_symlink("sync", "GameData.config");
     },
     nullptr, false},
    // A new file would leave the other name with the old save.
    {"SecondHardLink",
     [] {
       std::ofstream("other.cfg") << kOld;
       fs::create_hard_link("other.cfg", "GameData.config");
     },
     "other.cfg", true},
};

class WriteDestinationTest : public GameTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  // Every regular file under the working folder, with its content.
  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      if (fs::is_regular_file(entry.symlink_status())) {
        files[entry.path().lexically_relative(".").string()] = ReadFile(entry.path().string());
      }
    }
    return files;
  }
};

TEST_P(WriteDestinationTest, GoesWhereAPlainWriteWouldAndKeepsTheRest) {
  const NameCase& c = GetParam();
  c.place();
  const bool link = fs::is_symlink(fs::symlink_status("GameData.config"));
  std::map<std::string, std::string> expected = Files();
  struct stat before {};
  const bool existed = c.writtenAt != nullptr && lstat(c.writtenAt, &before) == 0;

  EXPECT_EQ(WriteSaveFile(SaveLayout::Default), c.writtenAt != nullptr);

  if (c.writtenAt != nullptr) {
    expected[c.writtenAt] = kDefaultSave;
    if (c.inPlace) expected["GameData.config"] = kDefaultSave;
  }
  // Nothing else written, no temporary file left anywhere.
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(fs::is_symlink(fs::symlink_status("GameData.config")), link);
  if (existed) {
    EXPECT_EQ(StatOf(c.writtenAt).st_ino == before.st_ino, c.inPlace);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, WriteDestinationTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- What a replacement carries over --------------------------------------

std::string AttributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

struct AttributeCase {
  const char* label;
  const char* name;
  std::string (*value)();
};
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.label; }

class AttributeTest : public GameTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeTest, ReplacementCarriesItOver) {
  const AttributeCase& c = GetParam();
  WriteFile("34fsosc.config", "Banned: False\nOffenses: 1\n");
  const std::string value = c.value();
  if (lsetxattr("34fsosc.config", c.name, value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no " << c.name << ": " << std::strerror(errno);
  }
  // As the system stores it.
  const std::string stored = AttributeOf("34fsosc.config", c.name);
  const struct stat before = StatOf("34fsosc.config");
  gameState.offenseCount = 2;
  ASSERT_TRUE(WriteBanRecord());
  const struct stat after = StatOf("34fsosc.config");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(AttributeOf("34fsosc.config", c.name), stored);
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\nOffenses: 2\n");
}

std::string Synced() { return "synced"; }

INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeTest,
    ::testing::Values(AttributeCase{"UserAttribute", "user.origin", Synced},
                      AttributeCase{"AccessList", "system.posix_acl_access",
                                    support::AccessListForNobody}),
    [](const auto& info) { return std::string(info.param.label); });

// A file the player cannot give a new file's owner or group to is written
// in place, in a folder where renaming over it would be allowed.
struct OwnerCase {
  const char* label;
  uid_t owner;
  gid_t group;
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.label; }

class ForeignOwnerTest : public GameTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(ForeignOwnerTest, FileIsWrittenInPlaceAndKeepsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user's";
  const OwnerCase& c = GetParam();
  ASSERT_EQ(chmod(".", 0777), 0);
  WriteFile("GameData.config", kOld);
  ASSERT_EQ(chown("GameData.config", c.owner, c.group), 0);
  ASSERT_EQ(chmod("GameData.config", 0666), 0);
  const ino_t before = StatOf("GameData.config").st_ino;
  const ChildReport report = RunInChild(RunAs::Unprivileged, [] {
    return std::vector<std::string>{WriteSaveFile(SaveLayout::Default) ? "written" : "failed"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  EXPECT_EQ(report.fields, std::vector<std::string>{"written"});
  const struct stat after = StatOf("GameData.config");
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(after.st_uid, c.owner);
  EXPECT_EQ(after.st_gid, c.group);
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignOwnerTest,
                         ::testing::Values(OwnerCase{"AnotherUsersFile", 0, 0},
                                           OwnerCase{"GroupNotThePlayers", kNobody, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Links in a shared sticky folder --------------------------------------

// A folder like /tmp, where anyone may plant a link: the link is followed
// only when its owner is the player (here root) or the folder's owner.
struct StickyCase {
  const char* label;
  mode_t folderMode;
  uid_t folderOwner;
  uid_t linkOwner;
  bool followed;
};
void PrintTo(const StickyCase& c, std::ostream* os) { *os << c.label; }

class StickyFolderLinkTest : public GameTest, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(StickyFolderLinkTest, OnlyATrustedLinkIsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a link of another user's";
  const StickyCase& c = GetParam();
  fs::create_directory("shared");
  ASSERT_EQ(chown("shared", c.folderOwner, c.folderOwner), 0);
  ASSERT_EQ(chmod("shared", c.folderMode), 0);
  WriteFile("target.cfg", kOld);
  fs::create_symlink(fs::current_path() / "target.cfg", "shared/GameData.config");
  ASSERT_EQ(lchown("shared/GameData.config", c.linkOwner, c.linkOwner), 0);
  EXPECT_EQ(ReplaceDataFile("shared/GameData.config", "new\n"), c.followed);
  EXPECT_EQ(ReadFile("target.cfg"), c.followed ? "new\n" : kOld);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("shared/GameData.config")));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator("shared"), fs::directory_iterator()), 1);
}

constexpr uid_t kSomeoneElse = 65533;

INSTANTIATE_TEST_SUITE_P(
    Links, StickyFolderLinkTest,
    ::testing::Values(StickyCase{"PlantedByAnotherUser", 01777, 0, kNobody, false},
                      StickyCase{"ThePlayersOwn", 01777, kSomeoneElse, 0, true},
                      StickyCase{"TheFolderOwners", 01777, kSomeoneElse, kSomeoneElse, true},
                      StickyCase{"NotSticky", 0777, 0, kNobody, true},
                      StickyCase{"StickyButNotOpenToAll", 01775, 0, kNobody, true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Leftovers ------------------------------------------------------------

// The id of a process that has ended and been reaped.
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A file as it is left when its writer last touched it minutes ago, so that
// only its writer's id decides.
void WriteOldFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name) << bytes;
  fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

using LeftoverPosixTest = GameTest;

TEST_F(LeftoverPosixTest, DeadRunsFileIsClearedALiveWritersIsKept) {
  const std::string dead = storage::TemporaryFileName("GameData.config", EndedProcessId(), 0);
  // The parent of this test (ctest, a shell) runs for as long as the test.
  const std::string live = storage::TemporaryFileName("GameData.config", getppid(), 0);
  WriteOldFile(dead, "Level: 1\nCurr");
  WriteOldFile(live, "Level: 1\nCurrent Exp");
  ClearLeftoverTemporaryFiles();
  EXPECT_FALSE(Exists(dead));
  EXPECT_EQ(ReadFile(live), "Level: 1\nCurrent Exp");
}

// A writer running as another user still counts as running.
TEST_F(LeftoverPosixTest, AnotherUsersLiveWriterIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  // Asked here first: the child must not take this id for its own.
  const std::string live =
      storage::TemporaryFileName("34fsosc.config", storage::CurrentProcessId(), 0);
  WriteOldFile(live, "Banned: Tr");
  ASSERT_EQ(chmod(".", 0777), 0);
  const ChildReport report = RunInChild(RunAs::Unprivileged, [] {
    ClearLeftoverTemporaryFiles();
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(report.completed) << report.status;
  EXPECT_EQ(ReadFile(live), "Banned: Tr");
}

// A write through a link makes its temporary file beside the file the link
// leads to; a dead run's is cleared there too, and nothing else of that
// folder's.
TEST_F(LeftoverPosixTest, LeftoverWhereALinkLeadsIsCleared) {
  fs::create_directory("sync");
  WriteFile("sync/save.cfg", "Level: 1\n");
  fs::create_symlink("sync/save.cfg", "GameData.config");
  const pid_t ended = EndedProcessId();
  const std::string dead = "sync/" + storage::TemporaryFileName("save.cfg", ended, 0);
  const std::string fresh = "sync/" + storage::TemporaryFileName("save.cfg", ended, 1);
  const std::string other = "sync/" + storage::TemporaryFileName("notes.cfg", ended, 0);
  WriteOldFile(dead, "Level: 1\nCurr");
  WriteFile(fresh, "Level: 1\nCurr");
  WriteOldFile(other, "mine");
  ClearLeftoverTemporaryFiles();
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(ReadFile(other), "mine");
  EXPECT_EQ(ReadFile("sync/save.cfg"), "Level: 1\n");
}

// A symbolic link named like a dead run's leftover is not the game's: kept,
// and what it points at too.
TEST_F(LeftoverPosixTest, LinkNamedLikeALeftoverIsKept) {
  WriteFile("victim.txt", "precious\n");
  const std::string name = storage::TemporaryFileName("README.txt", EndedProcessId(), 0);
  fs::create_symlink("victim.txt", name);
  ClearLeftoverTemporaryFiles();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_EQ(ReadFile("victim.txt"), "precious\n");
}

// ---- Whether a new file passes for the old one ---------------------------

// A player's own file as Linux shows it: one name, set-group-id, an
// attribute.
storage::FileMetadata PlainFile() {
  storage::FileMetadata facts;
  facts.known = true;
  facts.hardLinks = 1;
  facts.properties->mode = 02644;
  facts.properties->owner = 1000;
  facts.properties->group = 1000;
  facts.properties->attributes = {{"user.origin", "synced"}};
  return facts;
}

struct FactsCase {
  const char* label;
  void (*change)(storage::FileProperties& facts);
};
void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.label; }

class PassesForTest : public ::testing::TestWithParam<FactsCase> {};

// Anything the new file shows otherwise than the old one, or does not show
// at all, and it is no replacement.
TEST_P(PassesForTest, NewFileThatDiffersInOneThingDoesNotPass) {
  const storage::FileMetadata old = PlainFile();
  storage::FileMetadata made = PlainFile();
  EXPECT_TRUE(storage::NewFileMatches(made, old));
  GetParam().change(*made.properties);
  EXPECT_FALSE(storage::NewFileMatches(made, old));
}

INSTANTIATE_TEST_SUITE_P(
    Facts, PassesForTest,
    ::testing::Values(
        FactsCase{"SetGroupIdDropped", [](storage::FileProperties& f) { f.mode = 0644; }},
        FactsCase{"GroupBits", [](storage::FileProperties& f) { f.mode = 02664; }},
        FactsCase{"StickyBit", [](storage::FileProperties& f) { f.mode = 03644; }},
        FactsCase{"Owner", [](storage::FileProperties& f) { f.owner = 0; }},
        FactsCase{"Group", [](storage::FileProperties& f) { f.group = 3001; }},
        FactsCase{"Flags", [](storage::FileProperties& f) { f.flags = 0x40; }},
        // Flags no user may set (btrfs's no-compress as the kernel shows it).
        FactsCase{"FlagsNoUserSets", [](storage::FileProperties& f) { f.flags = 0x80000; }},
        FactsCase{"ExtendedFlags", [](storage::FileProperties& f) { f.extendedFlags = 0x800; }},
        FactsCase{"ExtentSize", [](storage::FileProperties& f) { f.extentSize = 1 << 20; }},
        FactsCase{"ProjectId", [](storage::FileProperties& f) { f.projectId = 42; }},
        FactsCase{"CopyOnWriteExtentSize",
                  [](storage::FileProperties& f) { f.copyOnWriteExtentSize = 1 << 16; }},
        FactsCase{"AttributeMissing", [](storage::FileProperties& f) { f.attributes.clear(); }},
        FactsCase{"AttributeValue",
                  [](storage::FileProperties& f) { f.attributes[0].second = "local"; }},
        FactsCase{"AttributeAdded",
                  [](storage::FileProperties& f) {
                    f.attributes.push_back({"system.posix_acl_access", "entries"});
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
