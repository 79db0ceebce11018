// POSIX (Linux) implementation of the platform interface.
#include "platform/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

namespace os {

const char* const kTextNewline = "\n";

std::string ProgramDirectory() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::string();
  return buffer.substr(0, slash + 1);
}

std::string NativePath(const std::string& backslashPath) {
  std::string path = backslashPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool ProbeLibrary(const std::string& path, const char* exportName) {
  // A path with a slash is opened as it stands: dlopen searches nothing.
  if (path.empty() || path[0] != '/') return false;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  return dlsym(handle, exportName) != nullptr;
}

void ShowErrorBox(const char* caption, const char* text) {
  std::cout.flush();
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  if (!isatty(STDIN_FILENO)) return;
  // The box's OK button: wait for Enter. Nothing has been read through the
  // shared input buffer yet, so reading the descriptor directly loses nothing.
  std::fputs("[OK] ", stderr);
  std::fflush(stderr);
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
  }
}

void ClearConsole() {
  // Home, erase the screen, erase the scroll-back.
  std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

PathState ProbePath(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return PathState::Present;
  if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
  return PathState::Unknown;
}

TextFile::TextFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  handle_ = fd;
  size_ = static_cast<unsigned long long>(info.st_size);
}

TextFile::~TextFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

size_t TextFile::Read(char* buffer, size_t capacity) {
  if (handle_ < 0 || ended_ || capacity == 0) return 0;
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return 0;
    }
    consumed_ += static_cast<unsigned long long>(n);
    // A regular file comes short of the request only at its end: once the
    // size seen at opening has been read too, asking again would be one more
    // read for nothing.
    if (static_cast<size_t>(n) < capacity && consumed_ >= size_) ended_ = true;
    return static_cast<size_t>(n);
  }
}

bool WriteNewFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool ReplaceWith(const std::string& from, const std::string& to) {
  // rename() needs only the folder's permission; a file the player has made
  // read-only (or unreadable) is kept, as opening it for writing would fail.
  struct stat info;
  if (lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable: sync the folder that holds the name.
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace os
