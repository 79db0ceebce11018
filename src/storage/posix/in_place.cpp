// The Linux write in place: the file opened, truncated and written as
// fopen(name, "w") would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/posix/folder.h"
#include "storage/posix/metadata.h"
#include "storage/posix/write_all.h"
#include "storage/steps.h"

namespace storage {

WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes) {
  // A plain write's own open: created if absent, truncated (only ever a
  // regular file: the kernel truncates nothing else), so that the kernel's
  // protected_regular and protected_fifos rules apply as they do to it.
  // O_NOFOLLOW: the name was resolved already and is not followed again,
  // unless it leads where no path can name. Not waiting at first, so that a
  // named pipe with no reader fails at once (ENXIO) where a plain write
  // would hang; a lease another program holds (EWOULDBLOCK) is then waited
  // out as a plain write waits it out.
  const bool byName = !at.folder->givenName.empty();
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | (byName ? 0 : O_NOFOLLOW);
  const auto openIt = [&](int extra) {
    return byName ? open(at.folder->givenName.c_str(), flags | extra, 0666)
                  : openat(at.folder->fd.Get(), at.leaf.c_str(), flags | extra, 0666);
  };
  int fd = openIt(O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = openIt(0);
  if (fd < 0) return Outcome(Step::InPlace, errno);
  struct stat info;
  int error = fstat(fd, &info) != 0 ? errno : 0;
  const FileAtName::Kind kind = error == 0 ? KindOf(info.st_mode) : FileAtName::Kind::Other;
  const bool regular = kind == FileAtName::Kind::WritableFile;
  if (error == 0 && !regular && kind != FileAtName::Kind::Stream) {
    // Never written: a directory, a block device.
    error = kind == FileAtName::Kind::Directory ? EISDIR : EINVAL;
  }
  // A pipe or a device is written as a plain write writes it, waiting for
  // its reader; only a regular file has anything to sync.
  if (error == 0 && !regular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && regular && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return Outcome(Step::InPlace, error);
}

}  // namespace storage
