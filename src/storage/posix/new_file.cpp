// The Linux new file of a write: made beside the old one (or without a name
// where the old one is missing), written, given the old file's metadata and
// renamed over it.
#include <fcntl.h>
#include <stdio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/posix/file_descriptor.h"
#include "storage/posix/folder.h"
#include "storage/posix/metadata.h"
#include "storage/posix/properties.h"
#include "storage/posix/write_all.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"

namespace storage {
namespace {

// Whether /proc/self/fd is the proc file system's own, whose entries are
// this process's descriptors: not a plain folder (a chroot or container set
// up by hand) that another user may have filled with links to files of
// their choosing. Only then is an unnamed file linked through it.
bool ProcShowsOwnDescriptors() {
  struct statfs info;
  return statfs("/proc/self/fd", &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether the name `leaf` in `folder` holds the open file `fd`.
bool NameHolds(int folder, const std::string& leaf, int fd) {
  struct stat named;
  struct stat held;
  return fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// The mode bits a plain write's create (0666) would give a new file in
// `folder`, when the umask alone decides them: false where the folder has a
// default access list, which decides them and the file's list instead, or
// where that cannot be told.
bool PlainCreateMode(const Folder& folder, mode_t& mode) {
  if (!folder.readable ||
      fgetxattr(folder.fd.Get(), "system.posix_acl_default", nullptr, 0) >= 0 ||
      (errno != ENODATA && errno != ENOTSUP)) {
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  mode = 0666 & ~mask;
  return true;
}

// Gives the unnamed new file its name; EEXIST when something has it now.
int LinkAtName(const FileAtName& at, int fd) {
  const int folder = at.folder->fd.Get();
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), folder, at.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // The link made through /proc names the new file, or it is taken back:
    // a /proc/self that leads elsewhere gave the name to another file.
    if (NameHolds(folder, at.leaf, fd)) return 0;
    unlinkat(folder, at.leaf.c_str(), 0);
    return ESTALE;
  }
  // No /proc: the file itself, where the system lets a process link it.
  if (errno == ENOENT && linkat(fd, "", folder, at.leaf.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// Gives the named new file the old one's name (a missing one's name only
// if still free).
int RenameOver(const FileAtName& at, const std::string& name) {
  const int folder = at.folder->fd.Get();
  if (at.kind == FileAtName::Kind::WritableFile) {
    return renameat(folder, name.c_str(), folder, at.leaf.c_str()) == 0 ? 0 : errno;
  }
  if (renameat2(folder, name.c_str(), folder, at.leaf.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  return errno;
}

}  // namespace

WriteOutcome TemporaryFile::Create(const std::string& name) {
  const int folder = at_.folder->fd.Get();
  const bool carry = at_.kind == FileAtName::Kind::WritableFile;
  // A missing file is made without a name, as a plain write would make it
  // (its mode from the umask, its folder's default access list), and
  // linked at its own name once complete: no temporary name is ever taken.
  // Where /proc is not the system's, it is made under a temporary name
  // instead, as where the system makes no unnamed files.
  if (!carry && ProcShowsOwnDescriptors()) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      made_ = true;
      name_.clear();
      return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Outcome(Step::Create, errno);
    }
  }
  // To pass for an old file it is made the player's alone (no access for
  // group or others, whatever the folder's group or default access list)
  // until it is written and given everything of the old one. A missing
  // one's is made so too where the umask alone gives it its mode, which it
  // is given once complete, just before its rename; where a default access
  // list decides, it is made as a plain write makes it.
  mode_t plain = 0666;
  const bool later = !carry && PlainCreateMode(*at_.folder, plain);
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        carry || later ? 0600 : 0666);
  if (fd < 0) return Outcome(Step::Create, errno);
  handle_ = fd;
  made_ = true;
  name_ = name;
  plainMode_ = later ? static_cast<int>(plain) : -1;
  return Outcome(Step::Carry, carry ? GiveEmptyFileFacts(fd, *at_.facts.properties) : 0);
}

WriteOutcome TemporaryFile::Write(const std::string& bytes) {
  return Outcome(Step::Write, WriteAll(static_cast<int>(handle_), bytes));
}

WriteOutcome TemporaryFile::CopyMetadata() {
  return Outcome(Step::Carry, CopyMetadataTo(static_cast<int>(handle_), *at_.facts.properties));
}

WriteOutcome TemporaryFile::Flush() {
  const int fd = static_cast<int>(handle_);
  // Complete: a missing file's new file takes plain writing's mode now.
  if (plainMode_ >= 0 && fchmod(fd, static_cast<mode_t>(plainMode_)) != 0) {
    return Outcome(Step::Carry, errno);
  }
  return Outcome(Step::Flush, fsync(fd) == 0 ? 0 : errno);
}

FileMetadata TemporaryFile::Metadata() const {
  struct stat info;
  return MetadataOfDescriptor(static_cast<int>(handle_), info);
}

WriteOutcome TemporaryFile::PutInPlace() {
  const int fd = static_cast<int>(handle_);
  const int error = name_.empty() ? LinkAtName(at_, fd) : RenameOver(at_, name_);
  if (error != 0) return Outcome(Step::Rename, error);
  made_ = false;
  // Not on the disk yet until the folder is: reported done only then. The
  // folder's own sync where it could be opened for reading; else the sync
  // of the new file's own file system, never every disk of the machine.
  // EINVAL: a file system that keeps no folder to sync; the file's own sync
  // is then all there is, as for any write.
  int synced = 0;
  if (at_.folder->readable) {
    synced = fsync(at_.folder->fd.Get()) == 0 || errno == EINVAL ? 0 : errno;
  } else {
    synced = syncfs(fd) == 0 ? 0 : errno;
  }
  const int closed = Close();
  return Outcome(Step::Settle, synced != 0 ? synced : closed);
}

int TemporaryFile::Close() {
  if (handle_ < 0) return 0;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return close(fd) == 0 ? 0 : errno;
}

void TemporaryFile::Remove() {
  if (!made_) return;
  made_ = false;
  Close();
  if (!name_.empty()) unlinkat(at_.folder->fd.Get(), name_.c_str(), 0);
}

}  // namespace storage
