// Every byte of a write, however many calls it takes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace storage {

// 0 when every byte went out, else the error that stopped the write.
inline int WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace storage
