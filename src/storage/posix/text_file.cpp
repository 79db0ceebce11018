// A data file read as text on Linux.
#include "storage/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace storage {

TextFile::TextFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer. What the
  // name is gets asked only when a read leaves it open (see Read).
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) handle_ = fd;
}

TextFile::~TextFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

size_t TextFile::Read(char* buffer, size_t capacity) {
  if (handle_ < 0 || ended_ || capacity == 0) return 0;
  const int fd = static_cast<int>(handle_);
  ssize_t n;
  // Read at an offset: a pipe or a terminal refuses that (ESPIPE) instead of
  // giving up bytes meant for someone else, and a directory fails (EISDIR).
  do {
    n = pread(fd, buffer, capacity, static_cast<off_t>(consumed_));
  } while (n < 0 && errno == EINTR);
  // A short read of a regular file is its end: a small record costs the
  // open, this one read and the close. Nothing else is ever that sure, so a
  // read that gives nothing, fails or fills the buffer asks, once, whether
  // this is a regular file, before any byte of it counts: a device such as
  // /dev/zero fills one buffer, which is then dropped unseen.
  const bool full = n > 0 && static_cast<size_t>(n) == capacity;
  if (!checked_ && (n <= 0 || full)) {
    checked_ = true;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      handle_ = -1;
      return 0;
    }
  }
  if (n <= 0) {
    ended_ = true;
    return 0;
  }
  consumed_ += static_cast<unsigned long long>(n);
  if (!full) ended_ = true;
  return static_cast<size_t>(n);
}

}  // namespace storage
