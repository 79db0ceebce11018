// The Linux new file of a write: made beside the old one (or without a name
// where the old one is missing), written, given the old file's metadata and
// renamed over it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/metadata.h"
#include "storage/posix/file_descriptor.h"
#include "storage/posix/folder.h"
#include "storage/posix/metadata.h"
#include "storage/posix/properties.h"
#include "storage/posix/write_all.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"

namespace storage {
namespace {

// Gives the unnamed new file its name; EEXIST when something has it now.
int LinkAtName(const FileAtName& at, int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), at.folder->fd.Get(), at.leaf.c_str(), AT_SYMLINK_FOLLOW) ==
      0) {
    return 0;
  }
  // No /proc: the file itself, where the system lets a process link it.
  if (errno == ENOENT &&
      linkat(fd, "", at.folder->fd.Get(), at.leaf.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  return errno;
}

// Whether the file at `at.leaf` now is the one that was looked at, or one
// that another copy of the game put there meanwhile, as this write would
// have: a regular file that a new file of the old one's would be judged to
// match.
bool StillTheLookedAtFile(const FileAtName& at) {
  const int folder = at.folder->fd.Get();
  struct stat info;
  if (fstatat(folder, at.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (info.st_dev == at.folder->device && info.st_ino == at.folder->inode) return true;
  if (!S_ISREG(info.st_mode)) return false;
  const FileDescriptor now(
      openat(folder, at.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!now.IsOpen()) return false;
  const FileMetadata facts = MetadataOfDescriptor(now.Get(), info);
  return S_ISREG(info.st_mode) && NewFileMatches(facts, at.facts);
}

// Gives the named new file the old one's name, only if that is still the
// file that was looked at (a missing one's name only if still free).
int RenameOver(const FileAtName& at, const std::string& name) {
  const int folder = at.folder->fd.Get();
  if (at.kind == FileAtName::Kind::WritableFile) {
    if (!StillTheLookedAtFile(at)) return ESTALE;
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
  if (!carry) {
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
  // until it is written and given everything of the old one.
  const int fd = openat(folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, carry ? 0600 : 0666);
  if (fd < 0) return Outcome(Step::Create, errno);
  handle_ = fd;
  made_ = true;
  name_ = name;
  return Outcome(Step::Carry, carry ? GiveEmptyFileFacts(fd, *at_.facts.properties) : 0);
}

WriteOutcome TemporaryFile::Write(const std::string& bytes) {
  return Outcome(Step::Write, WriteAll(static_cast<int>(handle_), bytes));
}

WriteOutcome TemporaryFile::CopyMetadata() {
  return Outcome(Step::Carry, CopyMetadataTo(static_cast<int>(handle_), *at_.facts.properties));
}

WriteOutcome TemporaryFile::Flush() {
  return Outcome(Step::Flush, fsync(static_cast<int>(handle_)) == 0 ? 0 : errno);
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
