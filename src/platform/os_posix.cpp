// POSIX (Linux) implementation of the platform interface.
#include "platform/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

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
  if (error == ENAMETOOLONG) return WriteResult::NameTooLong;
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

// The file flags a file can be given (FS_IOC_SETFLAGS), into `flags`: 0
// where the file system keeps none. False, with errno, when they cannot be
// read.
bool ReadFlags(int fd, unsigned long& flags) {
  int value = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
    if (errno != ENOTTY && errno != ENOTSUP && errno != EINVAL && errno != ENOSYS) return false;
    value = 0;
  }
  flags = static_cast<unsigned long>(static_cast<unsigned>(value) & FS_FL_USER_MODIFIABLE);
  return true;
}

// The names of a file's extended attributes; empty where the file system
// keeps none. False, with errno, when they cannot be listed.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  char small[1024];
  std::string large;
  const char* list = small;
  ssize_t length = flistxattr(fd, small, sizeof small);
  while (length < 0 && errno == ERANGE) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    large.resize(static_cast<size_t>(size));
    length = flistxattr(fd, &large[0], large.size());
    list = large.data();
  }
  if (length < 0) return errno == ENOTSUP;
  for (const char* name = list; name < list + length; name += std::strlen(name) + 1) {
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return true;
}

// One extended attribute's value, however long. False, with errno, when it
// cannot be read (an attribute of a file this process may not read).
bool AttributeValue(int fd, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t n = fgetxattr(fd, name.c_str(), &value[0], value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // grew in between: ask again
  }
}

// Everything the system shows of an open file but its bytes and times.
FileFacts FactsOf(int fd, struct stat& info) {
  FileFacts facts;
  std::vector<std::string> names;
  if (fstat(fd, &info) != 0 || !ReadFlags(fd, facts.flags) || !ListAttributes(fd, names)) {
    facts.error = errno;
    return facts;
  }
  facts.names = static_cast<unsigned long>(info.st_nlink);
  facts.mode = info.st_mode & 07777;
  facts.owner = static_cast<long>(info.st_uid);
  facts.group = static_cast<long>(info.st_gid);
  for (const std::string& name : names) {
    std::string value;
    if (!AttributeValue(fd, name, value)) {
      facts.error = errno;
      return facts;
    }
    facts.attributes.emplace_back(name, std::move(value));
  }
  facts.known = true;
  return facts;
}

// The value of attribute `name` in `facts`, or null.
const std::string* Attribute(const FileFacts& facts, const std::string& name) {
  for (const auto& attribute : facts.attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

// Writes the bytes into a new file, still private, and gives it what `like`
// has, in the order that keeps each step from undoing another: file flags
// first (some take only on an empty file), then the bytes, owner and group,
// the extended attributes (a change of owner clears some), and the mode
// bits last, all twelve (a change of owner clears the set-id bits, and
// setting an access list changes the group bits). Stops at the first step
// refused, as Unmatched with its errno, leaving the file as private as it
// was made; a write cut short is Failed (or NoSpace).
WriteOutcome CarryOver(int fd, const FileFacts& like, const std::string& bytes) {
  struct stat info;
  const FileFacts made = FactsOf(fd, info);
  if (!made.known) return {WriteResult::Unmatched, made.error};
  if (made.flags != like.flags) {
    int flags = static_cast<int>(like.flags);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) return {WriteResult::Unmatched, errno};
  }
  if (const int error = WriteAll(fd, bytes)) {
    return {OutOfSpace(error) ? WriteResult::NoSpace : WriteResult::Failed, error};
  }
  if (made.owner != like.owner || made.group != like.group) {
    const uid_t owner = made.owner == like.owner ? static_cast<uid_t>(-1)
                                                 : static_cast<uid_t>(like.owner);
    if (fchown(fd, owner, static_cast<gid_t>(like.group)) != 0) {
      return {WriteResult::Unmatched, errno};
    }
  }
  // What the folder gave the new file that the old one has not (a default
  // access list, an inherited attribute) goes first.
  for (const auto& attribute : made.attributes) {
    if (Attribute(like, attribute.first) == nullptr &&
        fremovexattr(fd, attribute.first.c_str()) != 0) {
      return {WriteResult::Unmatched, errno};
    }
  }
  for (const auto& attribute : like.attributes) {
    const std::string* given = Attribute(made, attribute.first);
    if (given != nullptr && *given == attribute.second) continue;
    if (fsetxattr(fd, attribute.first.c_str(), attribute.second.data(), attribute.second.size(),
                  0) != 0) {
      return {OutOfSpace(errno) ? WriteResult::NoSpace : WriteResult::Unmatched, errno};
    }
  }
  if (fchmod(fd, static_cast<mode_t>(like.mode)) != 0) return {WriteResult::Unmatched, errno};
  return {};
}

// Makes the rename that put a new file at `path` durable: the folder that
// holds the name is synced. A folder this process may search and write but
// not read cannot be opened to sync on its own; the whole system is synced
// instead. 0 once synced, else the error.
int SyncFolderOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno != EACCES) return errno;
    sync();
    return 0;
  }
  // EINVAL: a file system that keeps no folder to sync; the file's own sync
  // is then all there is, as for any write.
  const int error = fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
  close(dir);
  return error;
}

pid_t cachedProcessId = 0;

// A forked child is a process of its own, with an id of its own.
void ForgetProcessId() { cachedProcessId = 0; }

}  // namespace

namespace {

// Whether the folder of `path` is marked to let no entry go (append-only or
// immutable): one statx, no open. A file system that cannot tell says no.
bool FolderKeepsEntries(const std::string& path) {
  const std::string folder = FolderPart(path);
  struct statx info;
  if (statx(AT_FDCWD, folder.empty() ? "." : folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE,
            &info) != 0) {
    return false;
  }
  const unsigned long long kept = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (info.stx_attributes_mask & kept) != 0 && (info.stx_attributes & kept) != 0;
}

// What a replacement must keep of the regular file at `path`, read through
// the file itself: opened for reading, never waiting (a program holding a
// lease that forbids it leaves the facts unknown). Another copy's rename
// may have put a new file at the name since it was looked at, or taken the
// old one's last name while it is read (no names at all): what is read is
// then the file that stands there, or stood there last.
FileFacts FactsAt(const std::string& path) {
  FileFacts facts;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    facts.error = errno;
    return facts;
  }
  struct stat info;
  facts = FactsOf(fd, info);
  close(fd);
  if (facts.known && !S_ISREG(info.st_mode)) {
    facts = FileFacts();
    facts.error = ESTALE;  // something else swapped in: not a file to keep
  }
  return facts;
}

}  // namespace

FileAtName InspectName(const std::string& path) {
  FileAtName found;
  found.path = path;
  struct stat info;
  for (int links = 0;; ++links) {
    if (lstat(found.path.c_str(), &info) != 0) {
      // A dangling link's target: created as a plain write would create it.
      found.kind = errno == ENOENT ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
      if (found.kind == FileAtName::Kind::Missing) {
        found.folderKeepsEntries = FolderKeepsEntries(found.path);
      }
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
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    found.kind = FileAtName::Kind::Stream;
  } else if (!S_ISREG(info.st_mode)) {
    found.kind = FileAtName::Kind::Other;
  } else if (faccessat(AT_FDCWD, found.path.c_str(), W_OK, AT_EACCESS) != 0) {
    // rename() asks only the folder; a file the player made read-only (or
    // immutable) is kept, as a write that opens it would fail.
    found.kind = FileAtName::Kind::ReadOnlyFile;
  } else {
    found.kind = FileAtName::Kind::WritableFile;
    found.facts = FactsAt(found.path);
    // An append-only file cannot be truncated, so a plain write fails on it;
    // nor can it give up its name to a new file.
    if (found.facts.known && (found.facts.flags & FS_APPEND_FL) != 0) {
      found.kind = FileAtName::Kind::ReadOnlyFile;
    } else {
      found.folderKeepsEntries = FolderKeepsEntries(found.path);
    }
  }
  return found;
}

WriteOutcome WriteNewFile(const std::string& path, const std::string& bytes,
                          const FileAtName& like, FileFacts& made) {
  const bool carry = like.kind == FileAtName::Kind::WritableFile;
  // To pass for an old file it is made the player's alone (no access for
  // group or others, whatever the folder's group or default access list)
  // until it is written and given everything of the old one.
  const mode_t mode = carry ? 0600 : 0666;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return {errno == EEXIST ? WriteResult::NameTaken : MakingFailed(errno), errno};
  WriteOutcome outcome;
  if (carry) {
    outcome = CarryOver(fd, like.facts, bytes);
  } else if (const int error = WriteAll(fd, bytes)) {
    outcome = {OutOfSpace(error) ? WriteResult::NoSpace : WriteResult::Failed, error};
  }
  if (outcome.result == WriteResult::Done && fsync(fd) != 0) {
    outcome = {OutOfSpace(errno) ? WriteResult::NoSpace : WriteResult::Failed, errno};
  }
  struct stat info;
  if (outcome.result == WriteResult::Done && carry) made = FactsOf(fd, info);
  if (close(fd) != 0 && outcome.result == WriteResult::Done) {
    outcome = {OutOfSpace(errno) ? WriteResult::NoSpace : WriteResult::Failed, errno};
  }
  if (outcome.result != WriteResult::Done) unlink(path.c_str());
  return outcome;
}

WriteOutcome ReplaceWith(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    // Another program removed the new file before it could take the name.
    if (errno == ENOENT) return {WriteResult::Vanished, errno};
    // EBUSY: the old file is a mount point (a file bound over it).
    return {FolderRefused(errno) || errno == EBUSY ? WriteResult::Refused : WriteResult::Failed,
            errno};
  }
  // Not on the disk yet until the folder is: reported done only then.
  const int error = SyncFolderOf(to);
  return {error == 0 ? WriteResult::Done : WriteResult::Failed, error};
}

WriteOutcome WriteInPlace(const std::string& path, const std::string& bytes) {
  // A plain write's own open: created if absent, truncated (only ever a
  // regular file: the kernel truncates nothing else), so that the kernel's
  // protected_regular and protected_fifos rules apply as they do to it.
  // O_NOFOLLOW: the name was resolved already and is not followed again.
  // Not waiting at first, so that a named pipe with no reader fails at once
  // (ENXIO) where a plain write would hang; a lease another program holds
  // (EWOULDBLOCK) is then waited out as a plain write waits it out.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EWOULDBLOCK) fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return {MakingFailed(errno), errno};
  struct stat info;
  int error = fstat(fd, &info) != 0 ? errno : 0;
  const bool regular = error == 0 && S_ISREG(info.st_mode);
  if (error == 0 && !regular && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;  // never written: a block device
  }
  // A pipe or a device is written as a plain write writes it, waiting for
  // its reader; only a regular file has anything to sync.
  if (error == 0 && !regular && fcntl(fd, F_SETFL, 0) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && regular && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  return {OutOfSpace(error) ? WriteResult::NoSpace : WriteResult::Failed, error};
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
