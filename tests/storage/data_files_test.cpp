// The writer's temporary files: which leftovers the set-up clears and which
// entries it never touches (another copy's file in flight, by its writer's
// id or by its age, or any entry of the player's own); and the one judgement
// of whether a new file passes for the old one.
#include "storage/data_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "storage/metadata.h"
#include "storage/processes.h"
#include "storage/temporary_file.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

using storage::CurrentProcessId;
using storage::TemporaryFileName;

// An id no process has: above every system's largest one.
constexpr unsigned long kNoSuchProcess = 2147483646;

enum class Entry { File, Folder };

// Long enough ago for a file to count as a leftover.
const auto kMinutesAgo = -std::chrono::minutes(2);

struct LeftoverCase {
  const char* label;
  std::string name;
  Entry kind;
  bool cleared;
  // When the entry last changed, from now.
  fs::file_time_type::duration changed = kMinutesAgo;
};
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.label; }

class LeftoverTest : public GameTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyTheGamesOwnDeadLeftoversAreCleared) {
  const LeftoverCase& c = GetParam();
  if (c.kind == Entry::Folder) {
    fs::create_directory(c.name);
  } else {
    WriteFile(c.name, "Banned: Tr");
    fs::last_write_time(c.name, fs::file_time_type::clock::now() + c.changed);
  }
  WriteFile("34fsosc.config", "Banned: False\nOffenses: 2\n");
  ClearLeftoverTemporaryFiles();
  EXPECT_EQ(Exists(c.name), !c.cleared);
  EXPECT_EQ(ReadFile("34fsosc.config"), "Banned: False\nOffenses: 2\n");
}

std::string Dead(const std::string& name, unsigned n = 0) {
  return TemporaryFileName(name, kNoSuchProcess, n);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"DeadWritersSave", Dead("GameData.config", 3), Entry::File, true},
        LeftoverCase{"DeadWritersReadme", Dead("README.txt"), Entry::File, true},
        LeftoverCase{"DeadWritersRecord", Dead("34fsosc.config", 17), Entry::File, true},
        // An earlier process that had this one's id: this one writes nothing
        // while it clears, so the file is no write in flight.
        LeftoverCase{"EarlierProcessOfTheSameId",
                     TemporaryFileName("34fsosc.config", CurrentProcessId(), 0), Entry::File,
                     true},
        // Its writer may be a copy whose processes this one cannot see (in
        // another container, on another machine), still writing it.
        LeftoverCase{"ChangedJustNow", Dead("GameData.config"), Entry::File, false,
                     -std::chrono::seconds(1)},
        LeftoverCase{"ChangedUnderAMinuteAgo", Dead("README.txt"), Entry::File, false,
                     -std::chrono::seconds(50)},
        LeftoverCase{"OwnIdChangedJustNow",
                     TemporaryFileName("34fsosc.config", CurrentProcessId(), 0), Entry::File,
                     false, std::chrono::seconds(0)},
        // A clock ahead of this machine's: no age can be told.
        LeftoverCase{"ChangedInTheFuture", Dead("34fsosc.config"), Entry::File, false,
                     std::chrono::hours(1)},
        LeftoverCase{"FolderOfALeftoversName", Dead("GameData.config"), Entry::Folder, false},
        LeftoverCase{"OldFixedName", "34fsosc.config.tmp", Entry::File, false},
        LeftoverCase{"OtherFilesName", Dead("notes.txt"), Entry::File, false},
        LeftoverCase{"LeadingZero", "34fsosc.config.02147483646-0.tmp", Entry::File, false},
        LeftoverCase{"NoNumber", "34fsosc.config.2147483646-.tmp", Entry::File, false},
        LeftoverCase{"Sign", "34fsosc.config.+2147483646-0.tmp", Entry::File, false},
        LeftoverCase{"Huge", "34fsosc.config.99999999999999999999999-0.tmp", Entry::File, false},
        LeftoverCase{"MoreAfter", Dead("34fsosc.config") + ".bak", Entry::File, false},
        LeftoverCase{"CaseDiffers", Dead("34FSOSC.config"), Entry::File, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TemporaryFileNameTest, CarriesTheWritersIdAndReadsBack) {
  const std::string name = TemporaryFileName("GameData.config", 4242, 7);
  EXPECT_EQ(name, "GameData.config.4242-7.tmp");
  unsigned long writer = 0;
  ASSERT_TRUE(storage::IsTemporaryFileOf(name, "GameData.config", writer));
  EXPECT_EQ(writer, 4242u);
  EXPECT_FALSE(storage::IsTemporaryFileOf(name, "GameData.confi", writer));
}

// Folders at every name this process would try first: the write steps past
// them, and later writes do not try them again.
TEST_F(LeftoverTest, WriteStepsPastTakenNames) {
  for (unsigned n = 0; n < 40; ++n) {
    fs::create_directory(TemporaryFileName("README.txt", CurrentProcessId(), n));
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ReplaceDataFile("README.txt", "notes " + std::to_string(i) + "\n"));
  }
  EXPECT_EQ(FromDisk(ReadFile("README.txt")), "notes 2\n");
  EXPECT_EQ(TemporaryFiles().size(), 40u);
}

// More taken names than a write tries (from wherever this process has got
// to): the file is written as a plain write would write it, a missing one
// created at its own name, one that is there in place.
TEST_F(LeftoverTest, NamesAllTakenFallsBackToWritingInPlace) {
  for (unsigned n = 0; n < 500; ++n) {
    fs::create_directory(TemporaryFileName("GameData.config", CurrentProcessId(), n));
  }
  EXPECT_TRUE(ReplaceDataFile("GameData.config", "first\n"));
  EXPECT_EQ(FromDisk(ReadFile("GameData.config")), "first\n");
  WriteFile("GameData.config", "an older, longer save\n");
  EXPECT_TRUE(ReplaceDataFile("GameData.config", "second\n"));
  EXPECT_EQ(FromDisk(ReadFile("GameData.config")), "second\n");
  EXPECT_EQ(TemporaryFiles().size(), 500u);
}

// ---- Whether a new file passes for the old one ---------------------------
// (What each platform shows is compared field by field in its own tests.)

// A file of one name, all of it read.
storage::FileMetadata OneNameRead() {
  storage::FileMetadata facts;
  facts.known = true;
  facts.hardLinks = 1;
  return facts;
}

// A new file not read in full, or with a second name, is no replacement.
TEST(NewFileMatches, OnlyANewFileOfOneNameReadInFull) {
  const storage::FileMetadata old = OneNameRead();
  storage::FileMetadata made = OneNameRead();
  EXPECT_TRUE(storage::NewFileMatches(made, old));
  made.known = false;
  EXPECT_FALSE(storage::NewFileMatches(made, old));
  made = OneNameRead();
  made.hardLinks = 2;
  EXPECT_FALSE(storage::NewFileMatches(made, old));
}

// Before anything is made: an old file with another name, or one not read
// in full, could never be matched. One whose last name another writer's
// rename took while it was looked at can be replaced again.
TEST(AnyNewFileCouldReplace, OnlyAFileOfOneNameReadInFullCanBeReplaced) {
  storage::FileMetadata old = OneNameRead();
  EXPECT_TRUE(storage::AnyNewFileCouldReplace(old));
  old.hardLinks = 0;
  EXPECT_TRUE(storage::AnyNewFileCouldReplace(old));
  old.hardLinks = 2;
  EXPECT_FALSE(storage::AnyNewFileCouldReplace(old));
  old = OneNameRead();
  old.known = false;
  old.error = 13;
  EXPECT_FALSE(storage::AnyNewFileCouldReplace(old));
  EXPECT_FALSE(storage::NewFileMatches(OneNameRead(), old));
}

}  // namespace
