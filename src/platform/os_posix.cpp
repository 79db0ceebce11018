// POSIX (Linux) implementation of the platform interface.
#include "platform/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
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

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The folder would not take the new entry (or give up the old one): the file
// itself may still be written in place.
bool FolderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Gives the new file the old one's owner where this process may (root may
// set both; a user may set the group to one of its own) and its permission
// bits. The umask and a folder's set-group-id bit decide what open() gave,
// so the file is asked rather than guessed; nothing more is called when
// that already matches, as it does for a file the game made itself.
void CarryOver(int fd, const FileAtName& like) {
  struct stat made;
  if (fstat(fd, &made) != 0) return;
  const uid_t owner = static_cast<uid_t>(like.owner);
  const gid_t group = static_cast<gid_t>(like.group);
  if (made.st_uid != owner || made.st_gid != group) {
    if (fchown(fd, owner, group) != 0 && made.st_gid != group) {
      const int ignored = fchown(fd, static_cast<uid_t>(-1), group);
      static_cast<void>(ignored);
    }
  }
  if ((made.st_mode & 07777) != like.mode) {
    const int ignored = fchmod(fd, static_cast<mode_t>(like.mode));
    static_cast<void>(ignored);
  }
}

pid_t cachedProcessId = 0;

// A forked child is a process of its own, with an id of its own.
void ForgetProcessId() { cachedProcessId = 0; }

}  // namespace

FileAtName InspectName(const std::string& path) {
  FileAtName found;
  found.path = path;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    found.kind = errno == ENOENT ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
    return found;
  }
  if (S_ISLNK(info.st_mode)) {
    // Not followed yet: the link itself is replaced by the new file.
    found.kind = FileAtName::Kind::Missing;
  } else if (S_ISDIR(info.st_mode)) {
    found.kind = FileAtName::Kind::Directory;
  } else if (!S_ISREG(info.st_mode)) {
    found.kind = FileAtName::Kind::Other;
  } else if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    // rename() asks only the folder; a file the player made read-only (or
    // unreadable) is kept, as a write that opens it would fail.
    found.kind = FileAtName::Kind::ReadOnlyFile;
  } else {
    found.kind = FileAtName::Kind::WritableFile;
    found.mode = info.st_mode & 0777;
    found.owner = static_cast<long>(info.st_uid);
    found.group = static_cast<long>(info.st_gid);
  }
  return found;
}

WriteResult WriteNewFile(const std::string& path, const std::string& bytes,
                         const FileAtName& like) {
  const bool carry = like.kind == FileAtName::Kind::WritableFile;
  const mode_t mode = carry ? static_cast<mode_t>(like.mode) : 0666;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return WriteResult::NameTaken;
    return FolderRefused(errno) ? WriteResult::Refused : WriteResult::Failed;
  }
  if (carry) CarryOver(fd, like);
  bool ok = WriteAll(fd, bytes);
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok ? WriteResult::Done : WriteResult::Failed;
}

WriteResult ReplaceWith(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    return FolderRefused(errno) || errno == EBUSY ? WriteResult::Refused : WriteResult::Failed;
  }
  // Make the rename itself durable: sync the folder that holds the name.
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return WriteResult::Done;
}

bool WriteInPlace(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW: a symbolic link at the name fails to open. Non-blocking and
  // not truncated on opening, so that whatever is not a regular file (a
  // FIFO, a device swapped in since it was looked at) is left as it was.
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) == 0 &&
            WriteAll(fd, bytes) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

unsigned long CurrentProcessId() {
  // Asked once: every write names its temporary file with it.
  if (cachedProcessId == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    static_cast<void>(registered);
    cachedProcessId = getpid();
  }
  return static_cast<unsigned long>(cachedProcessId);
}

bool ProcessMayBeAlive(unsigned long id) {
  if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return true;
  // Signal 0 only asks; EPERM means it runs under another user.
  return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace os
