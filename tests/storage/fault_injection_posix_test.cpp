// Faults of the file system under the data files: a directory where a file
// should be, a file that cannot be read or written, a folder that cannot be
// written, and a write cut short by the file-size limit. Each ends in its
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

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
#include "moderation/ban_record.h"
#include "platform/os.h"
#include "startup/game_state.h"
#include "startup/startup.h"
#include "storage/data_files.h"
#include "support/child_process_posix.h"
#include "support/expected_texts.h"
#include "support/session.h"
#include "texts/text_assets.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoSetupNeeded = NoSetupNeededScreens(kClear);
const std::string kRegeneration = SetupBarScreens(kClear, 4);

const std::string kNothingWritten =
    "    Setup incomplete: could not write GameData.config.\n"
    "    Setup incomplete: could not write README.txt.\n"
    "    Setup incomplete: could not write 34fsosc.config.\n";

const std::string kOldSave = "Level: 1\nCurrent Exp: 0\nRace: Orc\nCharacter Name: Ayla\nCurrent Warp: None\n";
const std::string kOldReadme = "my own notes\n";
const std::string kOldRecord = "Banned: False\nOffenses: 2\n";

const char* const kDataFiles[] = {"GameData.config", "README.txt", "34fsosc.config"};

std::string Verdict(bool written) { return written ? "written" : "failed"; }

class FaultTest : public GameTest {
 protected:
  void PlaceOldFiles() {
    WriteFile("GameData.config", kOldSave);
    WriteFile("README.txt", kOldReadme);
    WriteFile("34fsosc.config", kOldRecord);
  }

  // Hands a path to the unprivileged user of the children (a test run by
  // another user owns its files already).
  static void GiveToNobody(const std::string& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
  }

  void GiveFolderToNobody() {
    GiveToNobody(".");
    for (const auto& entry : fs::directory_iterator(".")) GiveToNobody(entry.path().string());
  }

  static void ChangeMode(const std::string& path, mode_t mode) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // Runs `work` as the unprivileged user and returns the fields it sent back.
  std::vector<std::string> AsNobody(const std::function<std::vector<std::string>()>& work) {
    const ChildReport report = RunInChild(RunAs::Unprivileged, work);
    EXPECT_TRUE(report.completed) << "child status " << report.status;
    return report.fields;
  }

  // As the unprivileged user: one "/save" and the record of a first
  // offense; whether each was written.
  std::vector<std::string> SaveAndRecordAsNobody() {
    return AsNobody([&] {
      gameState.offenseCount = 1;
      return std::vector<std::string>{Verdict(WriteSaveFile(SaveLayout::Full)),
                                      Verdict(WriteBanRecord())};
    });
  }

  // Runs `work` with files limited to `bytes` and SIGXFSZ ignored, so that a
  // write past the limit fails with EFBIG instead of killing the process.
  std::vector<std::string> WithFileSizeLimit(rlim_t bytes,
                                             const std::function<std::vector<std::string>()>& work) {
    const ChildReport report = RunInChild(RunAs::Caller, [&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = bytes;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
      return work();
    });
    EXPECT_TRUE(report.completed) << "child status " << report.status;
    return report.fields;
  }

  void ExpectNoTemporaryFiles() { EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}); }
};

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

// ---- A system call that fails ---------------------------------------------

// One system call made to fail with `error` (0: to return at once as if it
// had been done, doing nothing): every call, or only those whose argument
// `argument` has all the bits of `flags` set.
struct FailingCall {
  long number;
  int error;
  int argument = -1;
  uint32_t flags = 0;
};

// Makes the calls fail from now on in this process, through a seccomp
// filter (which no later code can lift: only ever in a child). False where
// the system has no such filters.
bool FailCalls(const std::vector<FailingCall>& calls) {
  std::vector<sock_filter> program;
  for (const FailingCall& call : calls) {
    const bool masked = call.argument >= 0;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0,
                               static_cast<uint8_t>(masked ? 4 : 1)));
    if (masked) {
      // The low half of the argument.
      uint32_t offset = offsetof(seccomp_data, args) + 8 * static_cast<uint32_t>(call.argument);
      if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) offset += 4;
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
      program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, call.flags));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.flags, 0, 1));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K,
                               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(call.error) & 0xffff)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Opening with `flag` (O_EXCL: creating a new file; O_DIRECTORY: opening a
// folder, as one is opened to be synced), however the C library asks.
std::vector<FailingCall> OpeningFails(uint32_t flag, int error) {
  std::vector<FailingCall> calls{{SYS_openat, error, 2, flag}};
#ifdef SYS_open
  calls.push_back({SYS_open, error, 1, flag});
#endif
  return calls;
}

// Making a new file: of a name (exclusively) or of none (O_TMPFILE).
std::vector<FailingCall> MakingFails(int error) {
  std::vector<FailingCall> calls = OpeningFails(O_EXCL, error);
  for (const FailingCall& call : OpeningFails(O_TMPFILE & ~O_DIRECTORY, error)) {
    calls.push_back(call);
  }
  return calls;
}

std::vector<FailingCall> LinkingFails(int error) {
  std::vector<FailingCall> calls{{SYS_linkat, error}};
#ifdef SYS_link
  calls.push_back({SYS_link, error});
#endif
  return calls;
}

std::vector<FailingCall> RenamingFails(int error) {
  std::vector<FailingCall> calls{{SYS_renameat, error}, {SYS_renameat2, error}};
#ifdef SYS_rename
  calls.push_back({SYS_rename, error});
#endif
  return calls;
}

// Faults that no seccomp filter can tell apart from the calls around them,
// planted below the C library's own functions of these names: the game's
// code calls them through the C library, so these stand in for them in this
// test program. Unset, they are the plain calls. Only ever set in a child.
int folderSyncError = 0;    // fsync of a directory fails with this
int renameFaultsLeft = 0;   // so many renames fail, with renameError
int renameError = 0;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info;
  if (folderSyncError != 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = folderSyncError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

// A rename of a name onto itself (which changes nothing) is let through.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  const bool self = fromFolder == toFolder && std::strcmp(from, to) == 0;
  if (renameFaultsLeft > 0 && !self) {
    --renameFaultsLeft;
    errno = renameError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

namespace {

// What stands at the name after a write.
enum class After {
  Old,       // what was there before (with no save: still nothing)
  InPlace,   // the new save, written into the old file
  Replaced,  // the new save, in a new file
};

// What the old save has that a new file must be given.
enum class OldSave {
  Plain,
  WithAttribute,   // an extended attribute, user.origin
  WithSecondName,  // another hard link: never replaced
  WithFlag,        // the no-dump file flag (chattr +d)
};

// One row: the fault, what the old save has, and how the write ends over a
// save and with none. Made with Fault(...) and read through its steps:
// Fault("X", calls).Over(OldSave::WithAttribute).Ends(true, After::InPlace)
//     .WithNoSave(false, After::Old).
struct CallFault {
  const char* label = "";
  std::vector<FailingCall> calls;
  OldSave old = OldSave::Plain;
  bool writtenOver = true;
  After over = After::Replaced;
  bool writtenNew = true;
  After made = After::Replaced;
  int folderSync = 0;  // planted below the C library, as above
  int renameFaults = 0;
  int renameFault = 0;

  CallFault Over(OldSave save) const {
    CallFault row = *this;
    row.old = save;
    return row;
  }
  // Over a save: whether the write is reported done, and what is left.
  CallFault Ends(bool written, After after) const {
    CallFault row = *this;
    row.writtenOver = written;
    row.over = after;
    return row;
  }
  CallFault WithNoSave(bool written, After after) const {
    CallFault row = *this;
    row.writtenNew = written;
    row.made = after;
    return row;
  }
  CallFault FolderSyncFails(int error) const {
    CallFault row = *this;
    row.folderSync = error;
    return row;
  }
  CallFault RenamesFail(int count, int error) const {
    CallFault row = *this;
    row.renameFaults = count;
    row.renameFault = error;
    return row;
  }
};
void PrintTo(const CallFault& c, std::ostream* os) { *os << c.label; }

CallFault Fault(const char* label, std::vector<FailingCall> calls) {
  CallFault row;
  row.label = label;
  row.calls = std::move(calls);
  return row;
}

constexpr bool kWritten = true;
constexpr bool kNotWritten = false;

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The file flags of `path`; -1 when they cannot be read.
long FlagsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool read = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return read ? flags : -1;
}

bool SetFlags(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return set;
}

class CallFaultTest : public FaultTest,
                      public ::testing::WithParamInterface<std::tuple<CallFault, bool>> {};

TEST_P(CallFaultTest, WriteEndsAsAPlainWriteWouldOrFailsWithTheOldFileKept) {
  const CallFault& c = std::get<0>(GetParam());
  const bool saveThere = std::get<1>(GetParam());
  long flags = 0;
  if (saveThere) {
    WriteFile("GameData.config", kOldSave);
    if (c.old == OldSave::WithAttribute &&
        setxattr("GameData.config", "user.origin", "synced", 6, 0) != 0) {
      GTEST_SKIP() << "this file system keeps no user attributes";
    }
    if (c.old == OldSave::WithSecondName) {
      ASSERT_EQ(link("GameData.config", "GameData.backup"), 0);
    }
    if (c.old == OldSave::WithFlag) {
      flags = FlagsOf("GameData.config");
      if (flags < 0 || !SetFlags("GameData.config", static_cast<int>(flags | FS_NODUMP_FL))) {
        GTEST_SKIP() << "this file system keeps no file flags";
      }
      flags |= FS_NODUMP_FL;
    }
  }
  const ino_t before = InodeOf("GameData.config");
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    folderSyncError = c.folderSync;
    renameFaultsLeft = c.renameFaults;
    renameError = c.renameFault;
    if (!FailCalls(c.calls)) return std::vector<std::string>{"no filter"};
    return std::vector<std::string>{Verdict(WriteSaveFile(SaveLayout::Default))};
  });
  ASSERT_TRUE(report.completed) << report.status;
  ASSERT_EQ(report.fields.size(), 1u);
  if (report.fields[0] == "no filter") GTEST_SKIP() << "no seccomp filters here";
  EXPECT_EQ(report.fields[0], Verdict(saveThere ? c.writtenOver : c.writtenNew));
  const After after = saveThere ? c.over : c.made;
  if (after == After::Old && !saveThere) {
    EXPECT_FALSE(Exists("GameData.config"));
  } else {
    EXPECT_EQ(ReadFile("GameData.config"), after == After::Old ? kOldSave : kDefaultSave);
    EXPECT_EQ(InodeOf("GameData.config") == before, after != After::Replaced);
  }
  if (saveThere && c.old == OldSave::WithAttribute) {
    char value[16] = {};
    EXPECT_EQ(getxattr("GameData.config", "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "synced");
  }
  if (saveThere && c.old == OldSave::WithSecondName) {
    EXPECT_EQ(ReadFile("GameData.backup"), ReadFile("GameData.config"));
  }
  if (saveThere && c.old == OldSave::WithFlag) {
    EXPECT_EQ(FlagsOf("GameData.config"), flags);
  }
  ExpectNoTemporaryFiles();
}

// Reading an extended attribute, by descriptor or by name.
std::vector<FailingCall> ReadingAttributesFails(int error) {
  return {{SYS_fgetxattr, error}, {SYS_getxattr, error}, {SYS_lgetxattr, error}};
}

std::vector<FailingCall> ListingAttributesFails(int error) {
  return {{SYS_flistxattr, error}, {SYS_listxattr, error}, {SYS_llistxattr, error}};
}

// An open for writing made without waiting: the first open of a write in
// place (a new file is made waiting, a file read is opened for reading).
std::vector<FailingCall> OpeningInPlaceFails(int error) {
  return OpeningFails(O_WRONLY | O_NONBLOCK, error);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallFaultTest,
    ::testing::Combine(
        ::testing::Values(
            // No free inode, or the quota used up: the old file's own blocks
            // still take the bytes; a new file cannot be made.
            // A missing file made at its own name, as plain writing makes
            // it, where no new file of another name can be.
            Fault("NoFreeInode", MakingFails(ENOSPC))
                .Ends(kWritten, After::InPlace)
                .WithNoSave(kWritten, After::Replaced),
            Fault("QuotaUsedUp", MakingFails(EDQUOT))
                .Ends(kWritten, After::InPlace)
                .WithNoSave(kWritten, After::Replaced),
            // Another program takes every new file away before its rename:
            // tried once more, then written in place. A missing file's new
            // file has no name to take away.
            Fault("TemporaryVanishes", RenamingFails(ENOENT)).Ends(kWritten, After::InPlace),
            // Another program makes the missing file each time first: looked
            // at once more, then written in place, as plain writing would.
            Fault("MissingFileMadeFirst", LinkingFails(EEXIST))
                .WithNoSave(kWritten, After::Replaced),
            // ... only the first one: the second try replaces.
            Fault("TemporaryVanishesOnce", {}).RenamesFail(1, ENOENT),
            // A file bound over the save (a mount point) cannot be renamed
            // over: written in place. A real mount is in its own test below.
            Fault("RenameBusy", RenamingFails(EBUSY)).Ends(kWritten, After::InPlace),
            // An attribute the new file cannot be given: in place. A save
            // made afresh has none to be given.
            Fault("AttributeRefused", {{SYS_fsetxattr, EPERM}})
                .Over(OldSave::WithAttribute)
                .Ends(kWritten, After::InPlace),
            // ... or that the system takes without keeping: only the
            // comparison shows it.
            Fault("AttributeSilentlyDropped", {{SYS_fsetxattr, 0}})
                .Over(OldSave::WithAttribute)
                .Ends(kWritten, After::InPlace),
            // An attribute of the old file that cannot be read: nothing is
            // known to make the new file like it, so in place.
            Fault("AttributeUnreadable", ReadingAttributesFails(EACCES))
                .Over(OldSave::WithAttribute)
                .Ends(kWritten, After::InPlace),
            // A file system that keeps no attributes: nothing to carry, and
            // still a replacement.
            Fault("AttributesNotSupported", ListingAttributesFails(ENOTSUP)),
            // File flags the new file does not take: in place, flag kept.
            Fault("FlagsNotTaken", {{SYS_ioctl, 0, 1, static_cast<uint32_t>(FS_IOC_SETFLAGS)},
                                    {SYS_ioctl, 0, 1, static_cast<uint32_t>(FS_IOC_FSSETXATTR)}})
                .Over(OldSave::WithFlag)
                .Ends(kWritten, After::InPlace),
            // A file with a second name is written in place, and the first
            // open of that, not waiting, meets a lease (EWOULDBLOCK): opened
            // again, waiting, as plain writing's open waits.
            Fault("InPlaceOpenWouldBlock", OpeningInPlaceFails(EWOULDBLOCK))
                .Over(OldSave::WithSecondName)
                .Ends(kWritten, After::InPlace),
            // The write in place is plain writing's own open (created if
            // absent, truncated), so whatever refuses that open (the
            // kernel's protected_regular rule for a file another user
            // planted in /tmp) refuses the write: the file is kept.
            Fault("InPlaceOpenRefused", OpeningFails(O_WRONLY | O_CREAT | O_TRUNC, EACCES))
                .Over(OldSave::WithSecondName)
                .Ends(kNotWritten, After::Old),
            // The temporary's name is longer than the folder takes: written
            // as plain writing would, in place or at its own name.
            Fault("TemporaryNameTooLong", OpeningFails(O_EXCL, ENAMETOOLONG))
                .Ends(kWritten, After::InPlace)
                .WithNoSave(kWritten, After::Replaced),
            // The disk fails to keep the new file: the old one stays.
            Fault("FileSyncFails", {{SYS_fsync, EIO}})
                .Ends(kNotWritten, After::Old)
                .WithNoSave(kNotWritten, After::Old),
            // The rename cannot be made durable: never reported done, though
            // the new file has taken the name.
            Fault("FolderCannotBeSynced", {})
                .FolderSyncFails(EIO)
                .Ends(kNotWritten, After::Replaced)
                .WithNoSave(kNotWritten, After::Replaced),
            // A file system that keeps no folder to sync: the file's own
            // sync is all there is, and the write counts as done.
            Fault("FolderSyncNotKept", {}).FolderSyncFails(EINVAL)),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) +
             (std::get<1>(info.param) ? "OverASave" : "WithNoSave");
    });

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

// The platform layer keeps the cause of each failure: a quota used up and a
// full disk, alike to the writer, stay apart for whoever looks.
TEST_F(FaultTest, EachFailureKeepsItsCause) {
  WriteFile("GameData.config", kOldSave);
  const int errors[] = {ENOSPC, EDQUOT, ENAMETOOLONG, EACCES, EROFS};
  for (const int error : errors) {
    const ChildReport report = RunInChild(RunAs::Caller, [&] {
      if (!FailCalls(OpeningFails(O_EXCL, error))) return std::vector<std::string>{"no filter"};
      const os::FileAtName at = os::InspectName("GameData.config");
      os::NewFile file;
      const os::WriteOutcome outcome = os::CreateNewFile(at, "GameData.config.1-0.tmp", file);
      return std::vector<std::string>{std::to_string(outcome.error)};
    });
    ASSERT_TRUE(report.completed) << report.status;
    ASSERT_EQ(report.fields.size(), 1u);
    if (report.fields[0] == "no filter") GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(report.fields[0], std::to_string(error));
  }
  ExpectNoTemporaryFiles();
}

}  // namespace
