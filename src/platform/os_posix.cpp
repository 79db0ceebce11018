// POSIX (Linux) implementation of the platform interface.
#include "platform/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

namespace {

// 0 when every byte went out, else the error that stopped the write.
int WriteAll(int fd, const std::string& bytes) {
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

// The folder would not take the new entry (or give up the old one): the file
// itself may still be written in place.
bool FolderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// No free block or inode, or the quota is used up: the old file's own blocks
// may still take the bytes.
bool OutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

WriteResult MakingFailed(int error) {
  if (OutOfSpace(error)) return WriteResult::NoSpace;
  return FolderRefused(error) ? WriteResult::Refused : WriteResult::Failed;
}

// The folder part of a path, with its final '/'; empty for a bare name.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// As many links as the kernel follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;

// In a sticky folder that anyone may write (/tmp), a link is followed only
// when it belongs to this user or to the folder's owner: another user may
// have planted it there to aim the write at a file of this one's. The kernel
// applies the same rule only where protected_symlinks is on.
bool MayFollow(const std::string& link, const struct stat& linkInfo) {
  const std::string folder = FolderPart(link);
  struct stat folderInfo;
  if (stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (folderInfo.st_mode & shared) != shared || linkInfo.st_uid == geteuid() ||
         linkInfo.st_uid == folderInfo.st_uid;
}

// Moves `path` from a link on to where it leads; a relative target counts
// from the link's own folder. False when the link cannot be read.
bool FollowLink(std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  const std::string target(buffer, static_cast<size_t>(n));
  path = target[0] == '/' ? target : FolderPart(path) + target;
  return true;
}

// One extended attribute's value, however long; false when it is gone.
bool AttributeValue(const std::string& path, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t n = lgetxattr(path.c_str(), name, &value[0], value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // grew in between: ask again
  }
}

// Gives the new file the old one's access list and other extended
// attributes. Security labels (security.*) are left as the system gave them
// to a new file in that folder. A file with none costs one listxattr.
bool CarryAttributes(int fd, const std::string& from) {
  char small[1024];
  std::string large;
  const char* names = small;
  ssize_t length = llistxattr(from.c_str(), small, sizeof small);
  while (length < 0 && errno == ERANGE) {
    const ssize_t size = llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) break;
    large.resize(static_cast<size_t>(size));
    length = llistxattr(from.c_str(), &large[0], large.size());
    names = large.data();
  }
  if (length < 0) return errno == ENOTSUP || errno == ENOENT;  // none kept here, or gone
  std::string value;
  for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "security.", 9) == 0) continue;
    if (!AttributeValue(from, name, value)) continue;
    if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Makes the new file the old one's but for its bytes: owner and group,
// extended attributes, permission bits. The umask and a folder's
// set-group-id bit decide what open() gave, so the file is asked rather than
// guessed; nothing more is called when that already matches, as it does for
// a player's own file. An owner or group this process may not give (only
// root may give a file away; a user may give only a group of its own) or an
// attribute it may not set makes the file no match.
bool CarryOver(int fd, const FileAtName& like) {
  struct stat made;
  if (fstat(fd, &made) != 0) return false;
  const uid_t owner = static_cast<uid_t>(like.owner);
  const gid_t group = static_cast<gid_t>(like.group);
  if (made.st_uid != owner || made.st_gid != group) {
    if (fchown(fd, made.st_uid == owner ? static_cast<uid_t>(-1) : owner, group) != 0) {
      return false;
    }
  }
  if (!CarryAttributes(fd, like.path)) return false;
  return (made.st_mode & 07777) == like.mode || fchmod(fd, static_cast<mode_t>(like.mode)) == 0;
}

// Makes the rename that put a new file at `path` durable: the folder that
// holds the name is synced. A folder this process may search and write but
// not read cannot be opened to sync on its own; the whole system is synced
// instead.
bool SyncFolderOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno != EACCES) return false;
    sync();
    return true;
  }
  // EINVAL: a file system that keeps no folder to sync; the file's own sync
  // is then all there is, as for any write.
  const bool synced = fsync(dir) == 0 || errno == EINVAL;
  close(dir);
  return synced;
}

pid_t cachedProcessId = 0;

// A forked child is a process of its own, with an id of its own.
void ForgetProcessId() { cachedProcessId = 0; }

}  // namespace

FileAtName InspectName(const std::string& path) {
  FileAtName found;
  found.path = path;
  struct stat info;
  for (int links = 0;; ++links) {
    if (lstat(found.path.c_str(), &info) != 0) {
      // A dangling link's target: created as a plain write would create it.
      found.kind = errno == ENOENT ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
      return found;
    }
    if (!S_ISLNK(info.st_mode)) break;
    // A loop or a chain longer than the kernel would follow, a link that
    // must not be followed, or one that cannot be read.
    if (links == kMostLinksFollowed || !MayFollow(found.path, info) || !FollowLink(found.path)) {
      found.kind = FileAtName::Kind::Other;
      return found;
    }
  }
  if (S_ISDIR(info.st_mode)) {
    found.kind = FileAtName::Kind::Directory;
  } else if (!S_ISREG(info.st_mode)) {
    found.kind = FileAtName::Kind::Other;
  } else if (faccessat(AT_FDCWD, found.path.c_str(), W_OK, AT_EACCESS) != 0) {
    // rename() asks only the folder; a file the player made read-only (or
    // unreadable) is kept, as a write that opens it would fail.
    found.kind = FileAtName::Kind::ReadOnlyFile;
  } else {
    found.kind = FileAtName::Kind::WritableFile;
    // A new file at this name would leave the other names with the old one.
    // No name at all: another writer's rename took it away between the
    // lookup and the status, and a new file is what stands there now.
    found.replaceable = info.st_nlink <= 1;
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
  if (fd < 0) return errno == EEXIST ? WriteResult::NameTaken : MakingFailed(errno);
  WriteResult result = WriteResult::Done;
  if (carry && !CarryOver(fd, like)) {
    result = OutOfSpace(errno) ? WriteResult::NoSpace : WriteResult::Unmatched;
  }
  int error = result == WriteResult::Done ? WriteAll(fd, bytes) : 0;
  if (result == WriteResult::Done && error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && result == WriteResult::Done && error == 0) error = errno;
  if (error != 0) result = OutOfSpace(error) ? WriteResult::NoSpace : WriteResult::Failed;
  if (result != WriteResult::Done) unlink(path.c_str());
  return result;
}

WriteResult ReplaceWith(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    // Another program removed the new file before it could take the name.
    if (errno == ENOENT) return WriteResult::Vanished;
    return FolderRefused(errno) || errno == EBUSY ? WriteResult::Refused : WriteResult::Failed;
  }
  // Not on the disk yet until the folder is: reported done only then.
  return SyncFolderOf(to) ? WriteResult::Done : WriteResult::Failed;
}

bool WriteInPlace(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW: a symbolic link at the name fails to open. Non-blocking and
  // not truncated on opening, so that whatever is not a regular file (a
  // FIFO, a device swapped in since it was looked at) is left as it was.
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) == 0 &&
            WriteAll(fd, bytes) == 0 && fsync(fd) == 0;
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
