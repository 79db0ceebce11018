// The file flags a test reads back from a file (FS_IOC_GETFLAGS), for the
// in-process and the end-to-end tests alike.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace support {

// The file flags of `path`; -1 when they cannot be read.
inline long FlagsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool read = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return read ? flags : -1;
}

}  // namespace support
