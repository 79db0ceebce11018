// The writer's system calls made to fail, one at a time, over a save and
// with none: each write ends as a plain write would end it, or fails with
// the old file kept. Then the save changed by another program at the
// moments a write is most exposed to it: each change is kept, as a plain
// write would keep it. A test program of its own: C library functions are
// planted below the game's calls here, which no other test may meet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "files/save_file.h"
#include "storage/posix/fault_test.h"
#include "support/access_list_posix.h"
#include "support/file_flags_posix.h"

namespace {

// Faults that no seccomp filter can tell apart from the calls around them,
// planted below the C library's own functions of these names: the game's
// code calls them through the C library, so these stand in for them in this
// test program. Unset, they are the plain calls. Only ever set in a child.
int folderSyncError = 0;    // fsync of a directory fails with this
int renameFaultsLeft = 0;   // so many renames fail, with renameError
int renameError = 0;

// A change another program makes once, at one moment of a write: at the
// new file's sync, the last call before the writer's last look and its
// rename; or while the writer looks at the name, when it asks whether the
// file it found may be written.
std::function<void()> changeAtSync;
std::function<void()> changeAtLook;

// Another copy of the game replacing the save at these reads of the
// save's attribute list (the writer's first look makes the first, each
// last look before a rename the next), as the save's own file is read.
std::vector<int> replacedAtReads;
int saveAttributeReads = 0;
ino_t lastCopy = 0;  // the inode of the other copy's last save
// The modes of the files the writer gives modes to, as they stood just
// before: what anyone could open them with while they were written.
std::vector<mode_t> modesBeforeFchmod;

void MakeChange(std::function<void()>& change) {
  if (!change) return;
  const std::function<void()> once = std::move(change);
  change = nullptr;
  once();
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info;
  if (folderSyncError != 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = folderSyncError;
    return -1;
  }
  if (changeAtSync && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) MakeChange(changeAtSync);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fchmod(int fd, mode_t mode) {
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    modesBeforeFchmod.push_back(info.st_mode & 07777);
  }
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

extern "C" int faccessat(int folder, const char* path, int mode, int flags) {
  MakeChange(changeAtLook);
  return static_cast<int>(syscall(SYS_faccessat2, folder, path, mode, flags));
}

extern "C" ssize_t flistxattr(int fd, char* list, size_t size) {
  struct stat read;
  struct stat named;
  if (!replacedAtReads.empty() && fstat(fd, &read) == 0 &&
      lstat("GameData.config", &named) == 0 && read.st_dev == named.st_dev &&
      read.st_ino == named.st_ino) {
    ++saveAttributeReads;
    for (const int at : replacedAtReads) {
      if (at != saveAttributeReads) continue;
      // Written and renamed over the save as the other copy's writer does:
      // the same mode and owner, one name, other bytes.
      const int copy = open("GameData.config.copy", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (copy >= 0) {
        const char bytes[] = "another copy's save\n";
        if (write(copy, bytes, sizeof bytes - 1) < 0) {}
        fchmod(copy, named.st_mode & 07777);
        struct stat made;
        if (fstat(copy, &made) == 0) lastCopy = made.st_ino;
        close(copy);
        rename("GameData.config.copy", "GameData.config");
      }
    }
  }
  return static_cast<ssize_t>(syscall(SYS_flistxattr, fd, list, size));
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
      flags = support::FlagsOf("GameData.config");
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
    EXPECT_EQ(support::FlagsOf("GameData.config"), flags);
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

// ---- The save changed while it is written ---------------------------------

// When another program changes the save.
enum class Moment {
  BeforeTheRename,  // once the new file is written: a plain write started
                    // now would still keep the change
  WhileLooked,      // between the writer's look at the name and its open
};

// One change: made once, in the child writing the save, as another
// program would make it; `kept` then tells, in the test, whether what the
// change made of the save is still there, under the new save's bytes. A
// `prepare` that returns a reason skips the row.
struct SaveChange {
  const char* label;
  Moment moment;
  std::function<void()> change;
  std::function<void()> kept;
  std::function<std::string()> prepare = [] { return std::string(); };
};
void PrintTo(const SaveChange& c, std::ostream* os) { *os << c.label; }

// The fixture's file helpers, for the rows.
struct Files : FaultTest {
  using FaultTest::ReadFile;
  using FaultTest::WriteFile;
};

struct stat StatOf(const char* path) {
  struct stat info {};
  EXPECT_EQ(lstat(path, &info), 0) << path;
  return info;
}

bool SameFile(const char* a, const char* b) {
  const struct stat first = StatOf(a);
  const struct stat second = StatOf(b);
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string AttributeOf(const char* path, const char* name) {
  char value[256];
  const ssize_t n = lgetxattr(path, name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

// A file made as the save was made, with the old save's bytes, under
// `path`.
void MakeLookAlike(const char* path) {
  Files::WriteFile(path, kOldSave);
  chmod(path, StatOf("GameData.config").st_mode & 07777);
}

const char* const kSave = "GameData.config";

const SaveChange kSaveChanges[] = {
    // The owner makes the save private.
    {"MadePrivate", Moment::BeforeTheRename, [] { chmod(kSave, 0600); },
     [] { EXPECT_EQ(StatOf(kSave).st_mode & 07777, 0600u); }},
    // The entry that let the unprivileged player in is taken out of the
    // access list (which leaves none: the mode alone says who may).
    {"AccessEntryRemoved", Moment::BeforeTheRename,
     [] { removexattr(kSave, "system.posix_acl_access"); },
     [] { EXPECT_EQ(AttributeOf(kSave, "system.posix_acl_access"), ""); },
     [] {
       const std::string list = support::AccessListForNobody();
       return setxattr(kSave, "system.posix_acl_access", list.data(), list.size(), 0) == 0
                  ? std::string()
                  : std::string("this file system keeps no access lists");
     }},
    {"AttributeAdded", Moment::BeforeTheRename,
     [] { setxattr(kSave, "user.origin", "synced", 6, 0); },
     [] { EXPECT_EQ(AttributeOf(kSave, "user.origin"), "synced"); },
     [] {
       return setxattr(kSave, "user.probe", "x", 1, 0) == 0 && removexattr(kSave, "user.probe") == 0
                  ? std::string()
                  : std::string("this file system keeps no user attributes");
     }},
    {"OwnerChanged", Moment::BeforeTheRename, [] { chown(kSave, kNobody, kNobody); },
     [] {
       EXPECT_EQ(StatOf(kSave).st_uid, kNobody);
       EXPECT_EQ(StatOf(kSave).st_gid, kNobody);
     },
     [] { return geteuid() == 0 ? std::string() : std::string("needs root: gives a file away"); }},
    // A second name: both names go on naming the save.
    {"SecondNameMade", Moment::BeforeTheRename, [] { link(kSave, "GameData.backup"); },
     [] {
       EXPECT_TRUE(SameFile(kSave, "GameData.backup"));
       EXPECT_EQ(Files::ReadFile("GameData.backup"), kDefaultSave);
     }},
    // The name swapped for a link to another file: that file is written,
    // the link stays.
    {"SwappedForALink", Moment::BeforeTheRename,
     [] {
       Files::WriteFile("elsewhere.config", kOldSave);
       symlink("elsewhere.config", "link.new");
       rename("link.new", kSave);
     },
     [] {
       EXPECT_TRUE(S_ISLNK(StatOf(kSave).st_mode));
       EXPECT_EQ(Files::ReadFile("elsewhere.config"), kDefaultSave);
     }},
    // ... for a file like the save in everything but its second name: it
    // is written, and its other name shows the new save too.
    {"SwappedForAHardLinkedLookAlike", Moment::BeforeTheRename,
     [] {
       MakeLookAlike("lookalike.config");
       link("lookalike.config", "lookalike.backup");
       rename("lookalike.config", kSave);
     },
     [] {
       EXPECT_TRUE(SameFile(kSave, "lookalike.backup"));
       EXPECT_EQ(Files::ReadFile("lookalike.backup"), kDefaultSave);
     }},
    // Renamed away: the old save goes with its new name, a new one takes
    // the name.
    {"RenamedAway", Moment::BeforeTheRename, [] { rename(kSave, "GameData.moved"); },
     [] { EXPECT_EQ(Files::ReadFile("GameData.moved"), kOldSave); }},
    {"SwappedForALinkWhileLooked", Moment::WhileLooked,
     [] {
       Files::WriteFile("elsewhere.config", kOldSave);
       symlink("elsewhere.config", "link.new");
       rename("link.new", kSave);
     },
     [] {
       EXPECT_TRUE(S_ISLNK(StatOf(kSave).st_mode));
       EXPECT_EQ(Files::ReadFile("elsewhere.config"), kDefaultSave);
     }},
    {"RenamedAwayWhileLooked", Moment::WhileLooked, [] { rename(kSave, "GameData.moved"); },
     [] { EXPECT_EQ(Files::ReadFile("GameData.moved"), kOldSave); }},
};

class SaveChangeTest : public FaultTest, public ::testing::WithParamInterface<SaveChange> {};

TEST_P(SaveChangeTest, IsKeptAsAPlainWriteWouldKeepIt) {
  const SaveChange& c = GetParam();
  WriteFile(kSave, kOldSave);
  ChangeMode(kSave, 0644);
  const std::string skip = c.prepare();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    (c.moment == Moment::BeforeTheRename ? changeAtSync : changeAtLook) = c.change;
    const bool saved = WriteSaveFile(SaveLayout::Default);
    const bool changed = !changeAtSync && !changeAtLook;
    return std::vector<std::string>{Verdict(saved), changed ? "changed" : "never changed"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  EXPECT_EQ(report.fields, (std::vector<std::string>{"written", "changed"}));
  EXPECT_EQ(ReadFile(kSave), kDefaultSave);
  c.kept();
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Changes, SaveChangeTest, ::testing::ValuesIn(kSaveChanges),
                         [](const auto& info) { return std::string(info.param.label); });

// Where /proc is a plain folder (a chroot or container set up by hand), a
// missing save is made under a temporary name, not linked through /proc: it
// is the player's alone until it is complete, then takes the mode plain
// writing gives it.
TEST_F(FaultTest, MissingSaveMadeWithoutProcIsPrivateUntilComplete) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a mount namespace and a bind mount";
  std::filesystem::remove(kSave);
  std::filesystem::create_directories("plain-folder/self/fd");
  const std::string fake = std::filesystem::absolute("plain-folder").string();
  const mode_t mask = umask(022);
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    const bool bound = unshare(CLONE_NEWNS) == 0 &&
                       mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount(fake.c_str(), "/proc", nullptr, MS_BIND, nullptr) == 0;
    if (!bound) return std::vector<std::string>{"not bound"};
    const bool saved = WriteSaveFile(SaveLayout::Default);
    std::string modes;
    for (const mode_t mode : modesBeforeFchmod) modes += std::to_string(mode) + " ";
    return std::vector<std::string>{Verdict(saved), modes};
  });
  umask(mask);
  std::filesystem::remove_all("plain-folder");
  ASSERT_TRUE(report.completed) << report.status;
  if (report.fields[0] == "not bound") GTEST_SKIP() << "cannot bind-mount over /proc here";
  ASSERT_EQ(report.fields.size(), 2u);
  EXPECT_EQ(report.fields[0], "written");
  EXPECT_EQ(report.fields[1], std::to_string(0600) + " ");
  EXPECT_EQ(StatOf(kSave).st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(kSave), kDefaultSave);
  ExpectNoTemporaryFiles();
}

// Two copies of the game saving side by side replace each other's saves:
// a save that another copy replaced while the last look read it (at both
// of a write's last looks, the second after a look again) is replaced in
// its turn, never written in place, where a reader would meet it empty.
TEST_F(FaultTest, SaveReplacedByAnotherCopyDuringTheLastLookIsReplacedInItsTurn) {
  WriteFile(kSave, kOldSave);
  ChangeMode(kSave, 0644);
  const ChildReport report = RunInChild(RunAs::Caller, [&] {
    replacedAtReads = {2, 4};
    const bool saved = WriteSaveFile(SaveLayout::Default);
    const bool replaced = StatOf(kSave).st_ino != lastCopy;
    const bool met = saveAttributeReads >= 2;
    return std::vector<std::string>{Verdict(saved), replaced ? "replaced" : "written in place",
                                    met ? "replaced by the other copy" : "never met"};
  });
  ASSERT_TRUE(report.completed) << report.status;
  EXPECT_EQ(report.fields,
            (std::vector<std::string>{"written", "replaced", "replaced by the other copy"}));
  EXPECT_EQ(ReadFile(kSave), kDefaultSave);
  ExpectNoTemporaryFiles();
}

}  // namespace
