// POSIX (Linux) implementation of the platform interface.
#include "platform/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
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

// A new file that could not be made or written: where the old file's own
// name may still take the bytes, InPlace.
WriteOutcome NewFileFailed(int error) {
  const bool inPlace = OutOfSpace(error) || FolderRefused(error) || error == ENAMETOOLONG;
  return {inPlace ? WriteResult::InPlace : WriteResult::Failed, error};
}

// A call the file system does not answer for this file.
bool NotKeptHere(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Descriptor::Close() {
  if (fd_ < 0) return 0;
  return close(Release()) == 0 ? 0 : errno;
}

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;

// In a sticky folder that anyone may write (/tmp), a link is followed only
// when it belongs to this user or to the folder's owner: another user may
// have planted it there to aim the write at a file of this one's. Asked of
// every link on the way, as the kernel asks it where protected_symlinks is
// on.
bool MayFollow(int folder, const struct stat& linkInfo) {
  struct stat folderInfo;
  if (fstat(folder, &folderInfo) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (folderInfo.st_mode & shared) != shared || linkInfo.st_uid == geteuid() ||
         linkInfo.st_uid == folderInfo.st_uid;
}

// Whether `folder` is in /proc, whose links the kernel does not follow by
// their text: /proc/self/fd/1 may lead into a pipe ("pipe:[N]"), which no
// path names.
bool InProcFiles(int folder) {
  struct statfs info;
  return fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The target of the link `leaf` in `folder`, however long. False when it
// cannot be read.
bool ReadLinkAt(int folder, const std::string& leaf, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(folder, leaf.c_str(), &buffer[0], buffer.size());
    if (n <= 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target.assign(buffer, 0, static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Puts the parts of `path` (split at its slashes) in front of `parts`, in
// order. A final slash asks for a folder: a "." after the last part.
void PushParts(const std::string& path, std::deque<std::string>& parts) {
  std::vector<std::string> split;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) split.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  if (!path.empty() && path.back() == '/') split.push_back(".");
  parts.insert(parts.begin(), split.begin(), split.end());
}

// The file flags a file shows (FS_IOC_GETFLAGS), all of them: 0 where the
// file system keeps none. False, with errno, when they cannot be read.
bool ReadFlags(int fd, unsigned& flags) {
  int value = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
    if (!NotKeptHere(errno)) return false;
    value = 0;
  }
  flags = static_cast<unsigned>(value);
  return true;
}

// What FS_IOC_FSGETXATTR shows (XFS's flags, extent sizes and project id;
// ext4's project id): zero where the file system keeps none.
bool ReadExtendedFlags(int fd, FileProperties& facts) {
  struct fsxattr info;
  std::memset(&info, 0, sizeof info);
  if (ioctl(fd, FS_IOC_FSGETXATTR, &info) != 0) {
    if (!NotKeptHere(errno)) return false;
    std::memset(&info, 0, sizeof info);
  }
  facts.extendedFlags = info.fsx_xflags;
  facts.extentSize = info.fsx_extsize;
  facts.projectId = info.fsx_projid;
  facts.copyOnWriteExtentSize = info.fsx_cowextsize;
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
FileMetadata MetadataOfDescriptor(int fd, struct stat& info) {
  FileMetadata facts;
  std::vector<std::string> names;
  if (fstat(fd, &info) != 0 || !ReadFlags(fd, facts.properties.flags) ||
      !ReadExtendedFlags(fd, facts.properties) || !ListAttributes(fd, names)) {
    facts.error = errno;
    return facts;
  }
  facts.hardLinks = static_cast<unsigned long>(info.st_nlink);
  facts.properties.mode = info.st_mode & 07777;
  facts.properties.owner = info.st_uid;
  facts.properties.group = info.st_gid;
  for (const std::string& name : names) {
    std::string value;
    if (!AttributeValue(fd, name, value)) {
      facts.error = errno;
      return facts;
    }
    facts.properties.attributes.emplace_back(name, std::move(value));
  }
  facts.known = true;
  return facts;
}

// The value of attribute `name` in `facts`, or null.
const std::string* Attribute(const FileProperties& facts, const std::string& name) {
  for (const auto& attribute : facts.attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

// The file systems whose every property of a file the comparison reads
// (mode, owner, group, the flags and extended flags, every extended
// attribute): anywhere else, a FUSE, network or layered file system, the
// file is written in place.
bool ShowsEverything(int folder) {
  struct statfs info;
  if (fstatfs(folder, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether the folder is marked to let no entry go (append-only or
// immutable). A file system that cannot tell says no.
bool KeepsEntries(int folder) {
  struct statx info;
  if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &info) != 0) {
    return false;
  }
  const unsigned long long kept = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (info.stx_attributes_mask & kept) != 0 && (info.stx_attributes & kept) != 0;
}

// Whether the folder would let its entry `leaf` go to a rename. Asked by
// renaming it onto itself, which changes nothing: the kernel asks the
// security modules first (a Landlock sandbox without REMOVE_FILE says no,
// as a read-only mount does), then finds source and target the same.
bool LetsTheNameGo(int folder, const std::string& leaf) {
  return renameat(folder, leaf.c_str(), folder, leaf.c_str()) == 0;
}

// Whether the folder folds case: the name with each letter's case turned
// round names the same file.
bool FoldsCase(int folder, const std::string& leaf, const struct stat& file) {
  std::string turned = leaf;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  struct stat info;
  return turned != leaf && fstatat(folder, turned.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

// Where a plain write itself changes the file's metadata: writing clears a
// set-user-id bit, and a set-group-id bit where the group may execute, for
// a writer without CAP_FSETID, and removes a file capability for anyone. A
// new file can match only what the old one was, so such a file is written
// as a plain write writes it.
bool PlainWriteChanges(const FileMetadata& facts) {
  const unsigned mode = facts.properties.mode;
  return (mode & S_ISUID) != 0 || ((mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0) ||
         Attribute(facts.properties, "security.capability") != nullptr;
}

// Opens the folder held for the rest of the write for reading where the
// player may, so that it can be synced and asked its flags; else keeps it
// held by path only.
void HoldFolder(FileAtName& found, Descriptor pathOnly) {
  const int readable = openat(pathOnly.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  found.folder.readable = readable >= 0;
  found.folder.fd = readable >= 0 ? Descriptor(readable) : std::move(pathOnly);
}

// A link into /proc (see InProcFiles): the given name is written as a plain
// write opens it, and never replaced.
void ByGivenName(FileAtName& found, const std::string& name) {
  found.folder.givenName = name;
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    found.kind = errno == ENOENT ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
  } else if (S_ISDIR(info.st_mode)) {
    found.kind = FileAtName::Kind::Directory;
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    found.kind = FileAtName::Kind::Stream;
  } else if (!S_ISREG(info.st_mode)) {
    found.kind = FileAtName::Kind::Other;
  } else {
    found.kind = access(name.c_str(), W_OK) == 0 ? FileAtName::Kind::WritableFile
                                                 : FileAtName::Kind::ReadOnlyFile;
  }
}

// What stands at `found.leaf` in the held folder, as `info` shows it.
void Examine(FileAtName& found, const struct stat& info) {
  const int folder = found.folder.fd.Get();
  const char* leaf = found.leaf.c_str();
  if (S_ISDIR(info.st_mode)) {
    found.kind = FileAtName::Kind::Directory;
    return;
  }
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    found.kind = FileAtName::Kind::Stream;
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    found.kind = FileAtName::Kind::Other;
    return;
  }
  // rename() asks only the folder; a file the player made read-only (or
  // immutable) is kept, as a write that opens it would fail.
  if (faccessat(folder, leaf, W_OK, AT_EACCESS) != 0) {
    // Gone since it was seen (renamed away, or a link to nothing put in
    // its place): not known to be read-only.
    found.unsettled = errno == ENOENT;
    found.kind = FileAtName::Kind::ReadOnlyFile;
    return;
  }
  found.kind = FileAtName::Kind::WritableFile;
  // What a replacement must keep, read through the file itself: opened for
  // reading, never waiting (a program holding a lease that forbids it
  // leaves the facts unknown).
  const Descriptor old(
      openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (!old.IsOpen()) {
    found.facts.error = errno;
    // Renamed away, or a link in its place, since it was seen.
    found.unsettled = errno == ENOENT || errno == ELOOP;
  } else {
    found.facts = MetadataOfDescriptor(old.Get(), opened);
    // Something other than a file swapped in since it was seen: not a file
    // to keep. Another file put there (another copy of the game replacing
    // it) is the one whose facts were read, and is judged by them.
    if (found.facts.known && !S_ISREG(opened.st_mode)) {
      found.facts = FileMetadata();
      found.facts.error = ESTALE;
      found.unsettled = true;
    }
  }
  if (!found.facts.known) return;
  // An append-only file cannot be truncated, so a plain write fails on it;
  // nor can it give up its name to a new file.
  if ((found.facts.properties.flags & FS_APPEND_FL) != 0) {
    found.kind = FileAtName::Kind::ReadOnlyFile;
    return;
  }
  found.replaceable = ShowsEverything(folder) && !KeepsEntries(folder) &&
                      !PlainWriteChanges(found.facts) && !FoldsCase(folder, found.leaf, opened) &&
                      LetsTheNameGo(folder, found.leaf);
}

}  // namespace

FileAtName InspectName(const std::string& name) {
  FileAtName found;
  found.path = name;
  found.kind = FileAtName::Kind::Other;
  if (name.empty()) return found;
  // Each part of the path looked up in the folder held from the last one,
  // and each link's target read and followed from the folder it is in: no
  // step goes by a path that another program could point elsewhere.
  const int pathOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
  Descriptor folder(open(name[0] == '/' ? "/" : ".", pathOnly));
  std::string where = name[0] == '/' ? "/" : "";
  std::deque<std::string> parts;
  PushParts(name, parts);
  int links = 0;
  while (folder.IsOpen() && !parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    if (part == "." || part == "..") {
      if (last) {
        found.kind = FileAtName::Kind::Directory;
        return found;
      }
      if (part == "..") {
        folder = Descriptor(openat(folder.Get(), "..", pathOnly));
        where += "../";
      }
      continue;
    }
    struct stat info;
    if (fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing file (or a dangling link's target): created as a plain
      // write would create it.
      if (errno != ENOENT || !last) return found;
      found.kind = FileAtName::Kind::Missing;
      found.path = where + part;
      found.leaf = part;
      HoldFolder(found, std::move(folder));
      const int held = found.folder.fd.Get();
      found.replaceable = ShowsEverything(held) && !KeepsEntries(held);
      return found;
    }
    if (S_ISLNK(info.st_mode)) {
      // A loop or a chain longer than the kernel would follow, a link that
      // must not be followed, or one that cannot be read.
      std::string target;
      if (++links > kMostLinksFollowed || !MayFollow(folder.Get(), info)) return found;
      if (InProcFiles(folder.Get())) {
        ByGivenName(found, name);
        return found;
      }
      if (!ReadLinkAt(folder.Get(), part, target)) return found;
      if (target[0] == '/') {
        folder = Descriptor(open("/", pathOnly));
        where = "/";
      }
      PushParts(target, parts);
      continue;
    }
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return found;
      folder = Descriptor(openat(folder.Get(), part.c_str(), pathOnly | O_NOFOLLOW));
      where += part + "/";
      continue;
    }
    found.path = where + part;
    found.leaf = part;
    HoldFolder(found, std::move(folder));
    Examine(found, info);
    return found;
  }
  // "/" itself, or a folder that would not open.
  if (folder.IsOpen()) found.kind = FileAtName::Kind::Directory;
  return found;
}

namespace {

// Gives an empty new file the file flags and extended flags of the old one
// that a file can be given, before its bytes: some take only on an empty
// file (no copy-on-write, an extent size).
WriteOutcome GiveEmptyFileFacts(int fd, const FileProperties& like) {
  FileMetadata made;
  struct stat info;
  made = MetadataOfDescriptor(fd, info);
  if (!made.known) return {WriteResult::InPlace, made.error};
  // All of them asked for: the file system keeps what it manages itself
  // (an extent map, inline data) and refuses what it does not take, and
  // the comparison finds any it did not keep.
  if (like.flags != made.properties.flags) {
    int value = static_cast<int>(like.flags);
    if (ioctl(fd, FS_IOC_SETFLAGS, &value) != 0) return {WriteResult::InPlace, errno};
    made = MetadataOfDescriptor(fd, info);
    if (!made.known) return {WriteResult::InPlace, made.error};
  }
  if (made.properties.extendedFlags != like.extendedFlags || made.properties.extentSize != like.extentSize ||
      made.properties.projectId != like.projectId ||
      made.properties.copyOnWriteExtentSize != like.copyOnWriteExtentSize) {
    struct fsxattr value;
    std::memset(&value, 0, sizeof value);
    if (ioctl(fd, FS_IOC_FSGETXATTR, &value) != 0) return {WriteResult::InPlace, errno};
    value.fsx_xflags = like.extendedFlags;
    value.fsx_extsize = like.extentSize;
    value.fsx_projid = like.projectId;
    value.fsx_cowextsize = like.copyOnWriteExtentSize;
    if (ioctl(fd, FS_IOC_FSSETXATTR, &value) != 0) return {WriteResult::InPlace, errno};
  }
  return {};
}

}  // namespace

namespace {

// Whether /proc/self/fd is the proc file system's own, whose entries are
// this process's descriptors: not a plain folder (a chroot or container set
// up by hand) that another user may have filled with links to files of
// their choosing. Only then is an unnamed file linked through it.
bool ProcShowsOwnDescriptors() {
  struct statfs info;
  return statfs("/proc/self/fd", &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

WriteOutcome CreateNewFile(const FileAtName& at, const std::string& temporary, NewFile& file) {
  const int folder = at.folder.fd.Get();
  const bool carry = at.kind == FileAtName::Kind::WritableFile;
  // A missing file is made without a name, as a plain write would make it
  // (its mode from the umask, its folder's default access list), and
  // linked at its own name once complete: no temporary name is ever taken.
  // Where /proc is not the system's, it is made under a temporary name
  // instead, as where the system makes no unnamed files.
  if (!carry && ProcShowsOwnDescriptors()) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.fd = Descriptor(fd);
      file.unnamed = true;
      return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return NewFileFailed(errno);
  }
  // To pass for an old file it is made the player's alone (no access for
  // group or others, whatever the folder's group or default access list)
  // until it is written and given everything of the old one.
  const int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                                       O_CLOEXEC, carry ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return {WriteResult::NameTaken, errno};
    return NewFileFailed(errno);
  }
  file.fd = Descriptor(fd);
  file.unnamed = false;
  return carry ? GiveEmptyFileFacts(fd, at.facts.properties) : WriteOutcome{};
}

WriteOutcome WriteBytes(NewFile& file, const std::string& bytes) {
  const int error = WriteAll(file.fd.Get(), bytes);
  if (error == 0) return {};
  return {OutOfSpace(error) ? WriteResult::InPlace : WriteResult::Failed, error};
}

// Gives the new file what `at` has, in the order that keeps each step from
// undoing another: owner and group first, then the extended attributes (a
// change of owner clears some), and the mode bits last, all twelve (a
// change of owner clears the set-id bits, and setting an access list
// changes the group bits).
WriteOutcome CopyMetadata(NewFile& file, const FileAtName& at) {
  const int fd = file.fd.Get();
  const FileProperties& like = at.facts.properties;
  struct stat info;
  const FileMetadata made = MetadataOfDescriptor(fd, info);
  if (!made.known) return {WriteResult::InPlace, made.error};
  if (made.properties.owner != like.owner || made.properties.group != like.group) {
    const uid_t owner = made.properties.owner == like.owner ? static_cast<uid_t>(-1) : like.owner;
    if (fchown(fd, owner, like.group) != 0) return {WriteResult::InPlace, errno};
  }
  // What the folder gave the new file that the old one has not (a default
  // access list, an inherited attribute) goes first.
  for (const auto& attribute : made.properties.attributes) {
    if (Attribute(like, attribute.first) == nullptr &&
        fremovexattr(fd, attribute.first.c_str()) != 0) {
      return {WriteResult::InPlace, errno};
    }
  }
  for (const auto& attribute : like.attributes) {
    const std::string* given = Attribute(made.properties, attribute.first);
    if (given != nullptr && *given == attribute.second) continue;
    if (fsetxattr(fd, attribute.first.c_str(), attribute.second.data(), attribute.second.size(),
                  0) != 0) {
      return {WriteResult::InPlace, errno};
    }
  }
  if (fchmod(fd, static_cast<mode_t>(like.mode)) != 0) return {WriteResult::InPlace, errno};
  return {};
}

WriteOutcome FlushFile(NewFile& file) {
  if (fsync(file.fd.Get()) == 0) return {};
  return {OutOfSpace(errno) ? WriteResult::InPlace : WriteResult::Failed, errno};
}

FileMetadata MetadataOf(const NewFile& file) {
  struct stat info;
  return MetadataOfDescriptor(file.fd.Get(), info);
}

namespace {

// Whether the name `leaf` in `folder` holds the open file `fd`.
bool NameHolds(int folder, const std::string& leaf, int fd) {
  struct stat named;
  struct stat held;
  return fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Gives the unnamed new file its name; EEXIST when something has it now.
int LinkAtName(const FileAtName& at, const NewFile& file) {
  const int folder = at.folder.fd.Get();
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd.Get());
  if (linkat(AT_FDCWD, self.c_str(), folder, at.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // The link made through /proc names the new file, or it is taken back:
    // a /proc/self that leads elsewhere gave the name to another file.
    if (NameHolds(folder, at.leaf, file.fd.Get())) return 0;
    unlinkat(folder, at.leaf.c_str(), 0);
    return ESTALE;
  }
  // No /proc: the file itself, where the system lets a process link it.
  if (errno == ENOENT &&
      linkat(file.fd.Get(), "", folder, at.leaf.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  return errno;
}

// Gives the named new file the old one's name (a missing one's name only
// if still free).
int RenameOver(const FileAtName& at, const std::string& temporary) {
  const int folder = at.folder.fd.Get();
  if (at.kind == FileAtName::Kind::WritableFile) {
    return renameat(folder, temporary.c_str(), folder, at.leaf.c_str()) == 0 ? 0 : errno;
  }
  if (renameat2(folder, temporary.c_str(), folder, at.leaf.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  return errno;
}

}  // namespace

// How many times the last look reads the file at the name when each one it
// opens has lost its name by the time it is read.
constexpr int kReadsAtName = 3;

FileMetadata MetadataAtName(const FileAtName& at) {
  FileMetadata facts;
  for (int read = 0; read < kReadsAtName; ++read) {
    const Descriptor now(openat(at.folder.fd.Get(), at.leaf.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!now.IsOpen()) {
      facts = FileMetadata();
      facts.error = errno;
      return facts;
    }
    struct stat info;
    facts = MetadataOfDescriptor(now.Get(), info);
    if (facts.known && !S_ISREG(info.st_mode)) {
      facts = FileMetadata();
      facts.error = ESTALE;
      return facts;
    }
    // A file with no name left lost it to a rename (another copy of the
    // game replacing it) while it was read: it says nothing of the one at
    // the name now, which is read in its turn.
    if (!facts.known || facts.hardLinks != 0) return facts;
  }
  return facts;
}

WriteOutcome PutInPlace(const FileAtName& at, const std::string& temporary, NewFile& file) {
  const int error = file.unnamed ? LinkAtName(at, file) : RenameOver(at, temporary);
  if (error != 0) {
    // The new file is gone, or another file took the missing one's name:
    // looked at again.
    if (error == ENOENT || error == ESTALE || error == EEXIST) {
      return {WriteResult::Vanished, error};
    }
    // EBUSY: the old file is a mount point (a file bound over it).
    const bool inPlace = FolderRefused(error) || error == EBUSY || error == EXDEV ||
                         OutOfSpace(error) || error == EINVAL || error == ENOTSUP;
    return {inPlace ? WriteResult::InPlace : WriteResult::Failed, error};
  }
  // Not on the disk yet until the folder is: reported done only then. The
  // folder's own sync where it could be opened for reading; else the sync
  // of the new file's own file system, never every disk of the machine.
  // EINVAL: a file system that keeps no folder to sync; the file's own sync
  // is then all there is, as for any write.
  int synced = 0;
  if (at.folder.readable) {
    synced = fsync(at.folder.fd.Get()) == 0 || errno == EINVAL ? 0 : errno;
  } else {
    synced = syncfs(file.fd.Get()) == 0 ? 0 : errno;
  }
  const int closed = file.fd.Close();
  if (synced == 0) synced = closed;
  return {synced == 0 ? WriteResult::Done : WriteResult::Failed, synced};
}

void RemoveNewFile(const FileAtName& at, const std::string& temporary, NewFile& file) {
  if (!file.fd.IsOpen()) return;
  file.fd.Close();
  if (!file.unnamed) unlinkat(at.folder.fd.Get(), temporary.c_str(), 0);
}

WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes) {
  // A plain write's own open: created if absent, truncated (only ever a
  // regular file: the kernel truncates nothing else), so that the kernel's
  // protected_regular and protected_fifos rules apply as they do to it.
  // O_NOFOLLOW: the name was resolved already and is not followed again,
  // unless it leads where no path can name. Not waiting at first, so that a
  // named pipe with no reader fails at once (ENXIO) where a plain write
  // would hang; a lease another program holds (EWOULDBLOCK) is then waited
  // out as a plain write waits it out.
  const bool byName = !at.folder.givenName.empty();
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | (byName ? 0 : O_NOFOLLOW);
  const auto openIt = [&](int extra) {
    return byName ? open(at.folder.givenName.c_str(), flags | extra, 0666)
                  : openat(at.folder.fd.Get(), at.leaf.c_str(), flags | extra, 0666);
  };
  int fd = openIt(O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = openIt(0);
  if (fd < 0) return {WriteResult::Failed, errno};
  struct stat info;
  int error = fstat(fd, &info) != 0 ? errno : 0;
  const bool regular = error == 0 && S_ISREG(info.st_mode);
  if (error == 0 && !regular && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;  // never written: a block device
  }
  // A pipe or a device is written as a plain write writes it, waiting for
  // its reader; only a regular file has anything to sync.
  if (error == 0 && !regular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && regular && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  return {WriteResult::Failed, error};
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

namespace {

pid_t cachedProcessId = 0;

// A forked child is a process of its own, with an id of its own.
void ForgetProcessId() { cachedProcessId = 0; }

}  // namespace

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
