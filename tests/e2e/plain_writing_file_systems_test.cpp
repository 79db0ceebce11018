// The plain-writing table (plain_writing.h), its rows of file systems: full
// disks, btrfs's and XFS's own flags.
#include <fcntl.h>
#include <signal.h>
#include <dirent.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include "prepared_folder.h"
#include "process.h"
#include "support/expected_texts.h"
#include "support/file_flags_posix.h"
#include "syscall_trace.h"
#include "plain_writing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

// Fills the file system of `folder` with one file until no block is left.
void FillBlocks(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  const std::string chunk(4096, 'x');
  for (size_t size = chunk.size(); size > 0; size /= 2) {
    while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_bfree != 0) {
    throw std::runtime_error("the disk still has free blocks");
  }
}

// Takes every free inode of the file system of `folder` with empty files.
void FillInodes(const std::string& folder) {
  for (int i = 0;; ++i) {
    const int fd = open((folder + "/empty" + std::to_string(i)).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    close(fd);
  }
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0 || disk.f_ffree != 0) {
    throw std::runtime_error("the disk still has free inodes");
  }
}

// The game's folder on a tmpfs with these options, its data files set up
// and the disk then filled.
std::string FullDisk(Place& place, const std::string& options,
                     void (*fill)(const std::string& folder)) {
  place.mount = std::make_unique<TmpfsMount>(place.game, options);
  if (!place.mount->Why().empty()) return place.mount->Why();
  SetUpDataFiles(place.game);
  fill(place.game);
  return std::string();
}

// Makes the data file `name` again with these file flags and extended
// flags (FS_IOC_FSSETXATTR) given while it is empty, as some take only
// then, and then its bytes.
void RemakeWith(const Place& place, const char* name, int flags, const fsxattr* extended) {
  const std::string path = place.Game(name);
  const std::string bytes = ReadWhole(path).value_or("");
  const std::string fresh = path + ".remade";
  const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + fresh);
  int now = 0;
  if (flags != 0 && (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0 ||
                     (now |= flags, ioctl(fd, FS_IOC_SETFLAGS, &now)) != 0)) {
    Fail(std::string("set the flags of ") + name);
  }
  if (extended != nullptr && ioctl(fd, FS_IOC_FSSETXATTR, extended) != 0) {
    Fail(std::string("set the extended flags of ") + name);
  }
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write");
  close(fd);
  fs::rename(fresh, path);
}

// The game's folder on a loop-mounted image of `type`.
std::string OnImage(Place& place, const std::string& type, const std::string& package,
                    int megabytes) {
  place.image =
      std::make_unique<ImageMount>(place.root + "/image", place.game, type, package, megabytes);
  return place.image->Why();
}

const Row kRows[] = {
    // Full disks where the files already exist: the ban still comes at the
    // third offense.
    Case("FullDiskNoFreeBlock",
         [](Place& place) { return FullDisk(place, "size=64k,mode=0755", FillBlocks); },
         ExpectWrittenHere)
        .Offenses(3),
    Case("FullDiskNoFreeInode",
         [](Place& place) { return FullDisk(place, "size=1m,nr_inodes=16,mode=0755", FillInodes); },
         ExpectWrittenHere)
        .Offenses(3),
    // btrfs: no copy-on-write and no compression, flags no user may give a
    // file once it has bytes, are given to the new file while it is empty.
    Case("BtrfsNoCopyOnWriteAndNoCompression",
         [](Place& place) {
           const std::string why = OnImage(place, "btrfs", "btrfs-progs", 160);
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           RemakeWith(place, "GameData.config", FS_NOCOW_FL, nullptr);
           RemakeWith(place, "34fsosc.config", FS_NOCOMP_FL, nullptr);
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           EXPECT_NE(support::FlagsOf(place.Game("GameData.config")) & FS_NOCOW_FL, 0);
           EXPECT_NE(support::FlagsOf(place.Game("34fsosc.config")) & FS_NOCOMP_FL, 0);
         }),
    // XFS: a project id and an extent size (which takes only on an empty
    // file) are given to the new file, before its bytes.
    Case("XfsProjectIdAndExtentSize",
         [](Place& place) {
           const std::string why = OnImage(place, "xfs", "xfsprogs", 320);
           if (!why.empty()) return why;
           SetUpDataFiles(place.game);
           fsxattr extended{};
           extended.fsx_xflags = FS_XFLAG_EXTSIZE;
           extended.fsx_extsize = 1 << 20;
           extended.fsx_projid = 42;
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             RemakeWith(place, name, 0, &extended);
           }
           NoteInodes(place);
           return std::string();
         },
         [](const Place& place, const Row& row) {
           ExpectWrittenHere(place, row);
           ExpectReplaced(place, true);
           for (const char* name : {"GameData.config", "34fsosc.config"}) {
             const int fd = open(place.Game(name).c_str(), O_RDONLY | O_CLOEXEC);
             fsxattr extended{};
             EXPECT_EQ(ioctl(fd, FS_IOC_FSGETXATTR, &extended), 0) << name;
             close(fd);
             EXPECT_EQ(extended.fsx_projid, 42u) << name;
             EXPECT_EQ(extended.fsx_extsize, 1u << 20) << name;
             EXPECT_NE(extended.fsx_xflags & FS_XFLAG_EXTSIZE, 0u) << name;
           }
         }),
};

INSTANTIATE_TEST_SUITE_P(FileSystems, PlainWritingSucceeds, ::testing::ValuesIn(kRows),
                         RowName);

}  // namespace
}  // namespace e2e
