// Faults of the file system under the data files: a directory where a file
// should be, a file that cannot be read or written, a folder that cannot be
// written, a write cut short by the file-size limit, and a /proc that is not
// the system's. Each ends in its
// defined outcome, and whatever file was there before stays whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "files/file_setup.h"
#include "files/save_file.h"
#include "files/text_assets.h"
#include "moderation/ban_record.h"
#include "startup/game_state.h"
#include "startup/startup.h"
#include "storage/data_files.h"
#include "storage/posix/fault_test.h"
#include "support/child_process_posix.h"
#include "support/expected_texts.h"
#include "support/session.h"

namespace fs = std::filesystem;

namespace {

// ---- A directory in a data file's place -----------------------------------

class DirectoryInPlaceTest : public FaultTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    PlaceOldFiles();
    name_ = kDataFiles[GetParam()];
    fs::remove(name_);
    fs::create_directory(name_);
    WriteFile(name_ + "/inside", "kept\n");
  }
  void ExpectDirectoryKept() {
    EXPECT_TRUE(fs::is_directory(name_));
    EXPECT_EQ(ReadFile(name_ + "/inside"), "kept\n");
  }
  std::string name_;
};

TEST_P(DirectoryInPlaceTest, RegenerationNamesItAndKeepsIt) {
  const std::string other = kDataFiles[(GetParam() + 1) % 3];
  fs::remove(other);
  RunFileSetup();
  EXPECT_EQ(Output(), kRegeneration + "    Setup incomplete: could not write " + name_ + ".\n");
  ExpectDirectoryKept();
  ExpectNoTemporaryFiles();
}

TEST_P(DirectoryInPlaceTest, ItsWriterFailsAndItsReadersFindNothing) {
  if (name_ == "GameData.config") {
    EXPECT_FALSE(WriteSaveFile(SaveLayout::Full));
  }
  if (name_ == "README.txt") {
    // Only the set-up writes the README, and nothing reads it back.
    EXPECT_FALSE(ReplaceDataFile(name_, ReadmeText));
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Errors(), "");
  }
  if (name_ == "34fsosc.config") {
    gameState.isBanned = 1;
    gameState.offenseCount = 3;
    EXPECT_FALSE(WriteBanRecord());
    // A directory is no record: the loader reports it, the scanner finds no
    // ban, and nothing else is printed.
    EXPECT_EQ(LoadOffenseCount(), 0);
    EXPECT_FALSE(CheckBanRecord());
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Errors(), "Could not open file.\n");
  }
  ExpectDirectoryKept();
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Files, DirectoryInPlaceTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                           std::string name = kDataFiles[info.param];
                           name.erase(name.find('.'), 1);
                           return name;
                         });

// ---- A data file that cannot be read (nor written) ------------------------

class UnreadableFileTest : public FaultTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    PlaceOldFiles();
    GiveFolderToNobody();
    name_ = kDataFiles[GetParam()];
    ChangeMode(name_, 0);
  }
  std::string name_;
};

TEST_P(UnreadableFileTest, StillCountsAsExisting) {
  const auto fields = AsNobody([&] {
    RunFileSetup();
    return std::vector<std::string>{Output()};
  });
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], kNoSetupNeeded);
}

TEST_P(UnreadableFileTest, RegenerationNamesItAndKeepsIt) {
  const std::string other = kDataFiles[(GetParam() + 1) % 3];
  fs::remove(other);
  const auto fields = AsNobody([&] {
    RunFileSetup();
    return std::vector<std::string>{Output()};
  });
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], kRegeneration + "    Setup incomplete: could not write " + name_ + ".\n");
  ChangeMode(name_, 0644);
  const std::string old = name_ == "GameData.config" ? kOldSave
                          : name_ == "README.txt"    ? kOldReadme
                                                     : kOldRecord;
  EXPECT_EQ(ReadFile(name_), old);
  ExpectNoTemporaryFiles();
}

TEST_P(UnreadableFileTest, WritersAndReadersGiveTheirDefinedOutcomes) {
  const auto fields = AsNobody([&] {
    gameState.offenseCount = 5;
    const bool saved = WriteSaveFile(SaveLayout::Full);
    const bool recorded = WriteBanRecord();
    const int32_t count = LoadOffenseCount();
    const bool banned = CheckBanRecord();
    return std::vector<std::string>{Verdict(saved), Verdict(recorded), std::to_string(count),
                                    banned ? "banned" : "not banned", Output(), Errors()};
  });
  ASSERT_EQ(fields.size(), 6u);
  const bool save = name_ == "GameData.config";
  const bool record = name_ == "34fsosc.config";
  EXPECT_EQ(fields[0], Verdict(!save));
  EXPECT_EQ(fields[1], Verdict(!record));
  // An unreadable record: the loader says so and counts 0, the scanner is
  // silent; otherwise both read the record just written.
  EXPECT_EQ(fields[2], record ? "0" : "5");
  EXPECT_EQ(fields[3], "not banned");
  EXPECT_EQ(fields[4], "");
  EXPECT_EQ(fields[5], record ? "Could not open file.\n" : "");
  ChangeMode(name_, 0644);
  if (save) {
    EXPECT_EQ(ReadFile(name_), kOldSave);
  }
  if (record) {
    EXPECT_EQ(ReadFile(name_), kOldRecord);
  }
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                           std::string name = kDataFiles[info.param];
                           name.erase(name.find('.'), 1);
                           return name;
                         });

// rename() asks only the folder: a save the player made read-only must
// still be kept, as it would be by a write that opens the file.
TEST_F(FaultTest, ReadOnlyFilesAreNotReplaced) {
  PlaceOldFiles();
  GiveFolderToNobody();
  ChangeMode("GameData.config", 0444);
  ChangeMode("34fsosc.config", 0444);
  const auto fields = SaveAndRecordAsNobody();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "failed");
  EXPECT_EQ(fields[1], "failed");
  EXPECT_EQ(ReadFile("GameData.config"), kOldSave);
  EXPECT_EQ(ReadFile("34fsosc.config"), kOldRecord);
  ExpectNoTemporaryFiles();
}

// ---- A folder that cannot be written --------------------------------------

using UnwritableFolderTest = FaultTest;

TEST_F(UnwritableFolderTest, FreshFolderSetUpNamesAllThreeFiles) {
  GiveFolderToNobody();
  ChangeMode(".", 0555);
  const auto fields = AsNobody([&] {
    RunFileSetup();
    return std::vector<std::string>{Output(), std::to_string(gameState.filesRemaining)};
  });
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], kRegeneration + kNothingWritten);
  EXPECT_EQ(fields[1], "1");
  for (const char* name : kDataFiles) EXPECT_FALSE(Exists(name)) << name;
  ExpectNoTemporaryFiles();
}

// A folder that takes no new entries still lets its files be written, as a
// plain truncate-and-write would: the files that are there are written in
// place, a missing one cannot be made.
TEST_F(UnwritableFolderTest, FilesThatAreThereAreWrittenInPlace) {
  PlaceOldFiles();
  fs::remove("README.txt");
  GiveFolderToNobody();
  ChangeMode("GameData.config", 0600);
  ChangeMode(".", 0555);
  const auto fields = AsNobody([&] {
    RunFileSetup();
    const std::string setup = Output();
    const std::string setupSave = ReadFile("GameData.config");
    gameState.race = "Orc";
    gameState.currentWarp = "Forest";
    gameState.isBanned = 1;
    gameState.offenseCount = 3;
    return std::vector<std::string>{setup, setupSave, Verdict(WriteSaveFile(SaveLayout::Full)),
                                    Verdict(WriteBanRecord()), std::to_string(LoadOffenseCount())};
  });
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0], kRegeneration + "    Setup incomplete: could not write README.txt.\n");
  EXPECT_EQ(fields[1], kDefaultSave);
  EXPECT_EQ(fields[2], "written");
  EXPECT_EQ(fields[3], "written");
  EXPECT_EQ(fields[4], "3");
  EXPECT_EQ(ReadFile("GameData.config"),
            "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: Orc\nCharacter Name: \n"
            "Current Warp: Forest\n");
  EXPECT_EQ(ReadFile("34fsosc.config"), kBannedRecord);
  EXPECT_FALSE(Exists("README.txt"));
  struct stat info;
  ASSERT_EQ(stat("GameData.config", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ExpectNoTemporaryFiles();
}

// In such a folder a read-only file stays as it is, and a symbolic link is
// written through: the file it leads to is written in place, the link stays.
TEST_F(UnwritableFolderTest, ReadOnlyFilesAreKeptLinkedFilesWrittenInPlace) {
  WriteFile("elsewhere.config", kOldRecord);
  ASSERT_EQ(symlink("elsewhere.config", "34fsosc.config"), 0);
  WriteFile("GameData.config", kOldSave);
  GiveFolderToNobody();
  ChangeMode("GameData.config", 0444);
  ChangeMode(".", 0555);
  const auto fields = SaveAndRecordAsNobody();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "failed");
  EXPECT_EQ(fields[1], "written");
  EXPECT_EQ(ReadFile("GameData.config"), kOldSave);
  EXPECT_EQ(ReadFile("elsewhere.config"), "Banned: False\nOffenses: 1\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("34fsosc.config")));
  ExpectNoTemporaryFiles();
}

// The whole start-up in a folder it cannot write: the set-up names the
// files, the loader reports the missing record, and the menu still follows.
TEST_F(UnwritableFolderTest, StartupCarriesOnToTheMenu) {
  GiveFolderToNobody();
  ChangeMode(".", 0555);
  const auto fields = AsNobody([&] {
    const int code = RunStartup();
    return std::vector<std::string>{std::to_string(code), Output(), Errors()};
  });
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "0");
  EXPECT_EQ(fields[1], "CheckInternet called successfully!\n" + kRegeneration + kNothingWritten +
                           TitleMenuScreen(kClear) + kInputEnded);
  EXPECT_EQ(fields[2], "Could not open file.\n");
}

// A folder the player may add to but not list: it cannot be opened to sync
// its names on their own, yet a save made there is reported done (once the
// whole system is synced), as a plain write would be.
TEST_F(UnwritableFolderTest, FolderThatCannotBeListedStillTakesTheSave) {
  GiveFolderToNobody();
  ChangeMode(".", 0300);
  const auto fields = AsNobody([&] {
    const bool saved = WriteSaveFile(SaveLayout::Full);
    return std::vector<std::string>{Verdict(saved)};
  });
  ChangeMode(".", 0700);
  EXPECT_EQ(fields, std::vector<std::string>{"written"});
  EXPECT_EQ(ReadFile("GameData.config"),
            "Level: 1\nCurrent Exp: 0\nMax Exp: 100\nRace: \nCharacter Name: \n"
            "Current Warp: \n");
  ExpectNoTemporaryFiles();
}

// A folder that cannot even be searched: no existence test can be answered,
// so the set-up takes the files as present and touches nothing.
TEST_F(UnwritableFolderTest, UnsearchableFolderIsLeftAlone) {
  GiveFolderToNobody();
  ChangeMode(".", 0600);
  const auto fields = AsNobody([&] {
    RunFileSetup();
    const std::string setup = Output();
    ClearOutput();
    const int32_t count = LoadOffenseCount();
    const bool banned = CheckBanRecord();
    return std::vector<std::string>{setup, std::to_string(count), banned ? "banned" : "not banned",
                                    Output(), Errors()};
  });
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0], kNoSetupNeeded);
  EXPECT_EQ(fields[1], "0");
  EXPECT_EQ(fields[2], "not banned");
  EXPECT_EQ(fields[3], "");
  EXPECT_EQ(fields[4], "Could not open file.\n");
}

// ---- A write cut short ----------------------------------------------------

using PartialWriteTest = FaultTest;

TEST_F(PartialWriteTest, SaveCutShortLeavesTheOldSave) {
  PlaceOldFiles();
  // The default layout is 97 bytes; only 50 get out.
  const auto fields = WithFileSizeLimit(50, [&] {
    return std::vector<std::string>{Verdict(WriteSaveFile(SaveLayout::Default))};
  });
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], "failed");
  EXPECT_EQ(ReadFile("GameData.config"), kOldSave);
  ExpectNoTemporaryFiles();
  // Without the limit the same write goes through.
  EXPECT_TRUE(WriteSaveFile(SaveLayout::Default));
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
}

TEST_F(PartialWriteTest, BanRecordCutShortLeavesTheOldRecord) {
  PlaceOldFiles();
  // The banned record is 55 bytes.
  const auto fields = WithFileSizeLimit(40, [&] {
    gameState.isBanned = 1;
    gameState.offenseCount = 3;
    const bool written = WriteBanRecord();
    return std::vector<std::string>{Verdict(written), std::to_string(LoadOffenseCount()),
                                    CheckBanRecord() ? "banned" : "not banned"};
  });
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "failed");
  EXPECT_EQ(fields[1], "2");
  EXPECT_EQ(fields[2], "not banned");
  EXPECT_EQ(ReadFile("34fsosc.config"), kOldRecord);
  ExpectNoTemporaryFiles();
}

// The README (kReadmeLength bytes) does not fit under the limit; the
// default save and record do.
TEST_F(PartialWriteTest, SetUpNamesTheFileCutShortAndKeepsItsOldContent) {
  PlaceOldFiles();
  fs::remove("GameData.config");
  const auto fields = WithFileSizeLimit(100, [&] {
    RunFileSetup();
    return std::vector<std::string>{Output()};
  });
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], kRegeneration + "    Setup incomplete: could not write README.txt.\n");
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("README.txt"), kOldReadme);
  EXPECT_EQ(ReadFile("34fsosc.config"), kDefaultRecord);
  ExpectNoTemporaryFiles();
}

// A file bound over the save, in a mount namespace of the child's own: the
// rename meets EBUSY, and the save is written where the name leads, in
// place, as a plain write would write it; nothing is left beside it.
TEST_F(FaultTest, SaveBoundOverByAMountIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and a bind mount";
  WriteFile("GameData.config", kOldSave);
  WriteFile("bound.config", kOldSave);
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("bound.config", "GameData.config", nullptr, MS_BIND, nullptr) != 0) {
      return std::vector<std::string>{"no mount"};
    }
    return std::vector<std::string>{Verdict(WriteSaveFile(SaveLayout::Default))};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields.size(), 1u);
  if (report.fields[0] == "no mount") GTEST_SKIP() << "needs root: cannot bind-mount a file here";
  EXPECT_EQ(report.fields[0], "written");
  EXPECT_EQ(ReadFile("bound.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("GameData.config"), kOldSave);
  ExpectNoTemporaryFiles();
}

// ---- A /proc that is not the system's ------------------------------------

// How a child's /proc is made to lie about its descriptors, in a mount
// namespace of its own: /proc/self/fd/N leads to the file at `chosen`, the
// file another user would have the data files become. False when it could
// not be set up.
struct FalseProc {
  const char* label;
  bool (*setUp)(const std::string& chosen, pid_t& holder);
  // Whether the writer can tell before it links anything: the chosen file
  // then never gets even a passing name (its change time stays).
  bool toldBeforeLinking;
};
void PrintTo(const FalseProc& c, std::ostream* os) { *os << c.label; }

bool OwnMountNamespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

const FalseProc kFalseProcs[] = {
    // A plain folder bound over /proc (as in a chroot or a container set
    // up by hand), filled with links.
    {"FolderOfLinks",
     [](const std::string& chosen, pid_t&) {
       const fs::path folder = fs::absolute("links");
       std::error_code error;
       fs::create_directories(folder / "self" / "fd", error);
       for (int fd = 0; fd < 256 && !error; ++fd) {
         fs::create_symlink(chosen, folder / "self" / "fd" / std::to_string(fd), error);
       }
       return !error && OwnMountNamespace() &&
              mount(folder.c_str(), "/proc", nullptr, MS_BIND, nullptr) == 0;
     },
     true},
    // The system's own /proc, with another process's descriptors bound over
    // this one's: each leads to the chosen file.
    {"AnotherProcessesDescriptors",
     [](const std::string& chosen, pid_t& holder) {
       // Held in this mount namespace, where a link to it can be made.
       int ready[2];
       if (!OwnMountNamespace() || pipe(ready) != 0) return false;
       holder = fork();
       if (holder == 0) {
         // Gone with the child, however it ends; and holding none of its
         // descriptors but these, so that no reader waits on it.
         prctl(PR_SET_PDEATHSIG, SIGKILL);
         const int said = dup2(ready[1], 1000);
         const int file = open(chosen.c_str(), O_RDONLY | O_CLOEXEC);
         for (int fd = 0; fd < 256; ++fd) {
           if (fd != file) dup2(file, fd);
         }
         if (said < 0 || file < 0 || write(said, "x", 1) != 1) _exit(1);
         pause();
         _exit(0);
       }
       close(ready[1]);
       char byte = 0;
       const bool held = holder > 0 && read(ready[0], &byte, 1) == 1;
       close(ready[0]);
       const std::string theirs = "/proc/" + std::to_string(holder) + "/fd";
       const std::string mine = "/proc/" + std::to_string(getpid()) + "/fd";
       return held && mount(theirs.c_str(), mine.c_str(), nullptr, MS_BIND, nullptr) == 0;
     },
     false},
};

class FalseProcTest : public FaultTest, public ::testing::WithParamInterface<FalseProc> {};

// A missing data file made while /proc lies is a new file of its own, as
// plain writing makes it, and never another name of the file the lie leads
// to; nothing else gets a name in the folder.
TEST_P(FalseProcTest, DataFilesMadeAfreshAreNewFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and a bind mount";
  WriteFile("chosen.config", "another user's file\n");
  const std::string chosen = fs::absolute("chosen.config").string();
  struct stat before;
  ASSERT_EQ(stat("chosen.config", &before), 0);
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    pid_t holder = 0;
    const bool lying = GetParam().setUp(chosen, holder);
    if (lying) RunFileSetup();
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    return std::vector<std::string>{lying ? Output() : "no mount"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields.size(), 1u);
  if (report.fields[0] == "no mount") GTEST_SKIP() << "cannot bind-mount over /proc here";
  fs::remove_all("links");
  EXPECT_EQ(report.fields[0], FreshSetupScreens(kClear));
  struct stat theirs;
  ASSERT_EQ(stat("chosen.config", &theirs), 0);
  EXPECT_EQ(theirs.st_nlink, 1u);
  EXPECT_EQ(ReadFile("chosen.config"), "another user's file\n");
  if (GetParam().toldBeforeLinking) {
    EXPECT_EQ(theirs.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(theirs.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"34fsosc.config", "GameData.config", "README.txt",
                                             "chosen.config"}));
  for (const char* name : kDataFiles) {
    struct stat info;
    ASSERT_EQ(lstat(name, &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_nlink, 1u) << name;
    EXPECT_NE(info.st_ino, theirs.st_ino) << name;
  }
  EXPECT_EQ(ReadFile("GameData.config"), kDefaultSave);
  EXPECT_EQ(ReadFile("34fsosc.config"), kDefaultRecord);
}

INSTANTIATE_TEST_SUITE_P(Procs, FalseProcTest, ::testing::ValuesIn(kFalseProcs),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
