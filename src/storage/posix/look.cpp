// How Linux finds what is at a data file's name: its links followed one at
// a time from the folder each is in, and what a replacement of the file at
// their end would have to keep.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "storage/posix/file_descriptor.h"
#include "storage/posix/folder.h"
#include "storage/posix/metadata.h"
#include "storage/posix/properties.h"
#include "storage/steps.h"
#include "storage/system_type_impl.h"

namespace storage {

template class SystemType<Folder>;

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
  const unsigned mode = facts.properties->mode;
  return (mode & S_ISUID) != 0 || ((mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0) ||
         Attribute(*facts.properties, "security.capability") != nullptr;
}

// Opens the folder held for the rest of the write for reading where the
// player may, so that it can be synced and asked its flags; else keeps it
// held by path only.
void HoldFolder(FileAtName& found, FileDescriptor pathOnly) {
  const int readable = openat(pathOnly.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  found.folder->readable = readable >= 0;
  found.folder->fd = readable >= 0 ? FileDescriptor(readable) : std::move(pathOnly);
}

// A link into /proc (see InProcFiles): the given name is written as a plain
// write opens it, and never replaced.
void ByGivenName(FileAtName& found, const std::string& name) {
  found.folder->givenName = name;
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    found.kind = errno == ENOENT ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
    return;
  }
  found.kind = KindOf(info.st_mode);
  if (found.kind == FileAtName::Kind::WritableFile && access(name.c_str(), W_OK) != 0) {
    found.kind = FileAtName::Kind::ReadOnlyFile;
  }
}

// What stands at `found.leaf` in the held folder, as `info` shows it.
void Examine(FileAtName& found, const struct stat& info) {
  const int folder = found.folder->fd.Get();
  const char* leaf = found.leaf.c_str();
  found.kind = KindOf(info.st_mode);
  if (found.kind != FileAtName::Kind::WritableFile) return;
  // rename() asks only the folder; a file the player made read-only (or
  // immutable) is kept, as a write that opens it would fail.
  if (faccessat(folder, leaf, W_OK, AT_EACCESS) != 0) {
    // Gone since it was seen (renamed away, or a link to nothing put in
    // its place): not known to be read-only.
    found.unsettled = errno == ENOENT;
    found.kind = FileAtName::Kind::ReadOnlyFile;
    return;
  }
  // What a replacement must keep, read through the file itself: opened for
  // reading, never waiting (a program holding a lease that forbids it
  // leaves the facts unknown).
  const FileDescriptor old(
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
    if (found.facts.known && KindOf(opened.st_mode) != FileAtName::Kind::WritableFile) {
      found.facts = FileMetadata();
      found.facts.error = ESTALE;
      found.unsettled = true;
    }
  }
  if (!found.facts.known) return;
  // An append-only file cannot be truncated, so a plain write fails on it;
  // nor can it give up its name to a new file.
  if ((found.facts.properties->flags & FS_APPEND_FL) != 0) {
    found.kind = FileAtName::Kind::ReadOnlyFile;
    return;
  }
  found.replaceable = ShowsEverything(folder) && !KeepsEntries(folder) &&
                      !PlainWriteChanges(found.facts) && !FoldsCase(folder, found.leaf, opened) &&
                      LetsTheNameGo(folder, found.leaf);
}

// Where a walk along a name's links ended.
struct Walk {
  enum class End {
    Entry,      // at an entry that is no link: `info` is its status
    Missing,    // at a name nothing has
    Directory,  // at "." or "..", or at "/" itself
    ByName,     // at a link into /proc, which only the name itself can follow
    Lost,       // a loop, too long a chain, a link that must not be followed,
                // one that cannot be read, or a folder that would not open
  };
  End end = End::Lost;
  // For an Entry or a Missing name: the folder it is in, the path the links
  // lead to, and the name inside the folder.
  FileDescriptor folder;
  std::string path;
  std::string leaf;
  struct stat info {};
};

// Each part of the path looked up in the folder held from the last one,
// and each link's target read and followed from the folder it is in: no
// step goes by a path that another program could point elsewhere.
Walk WalkLinks(const std::string& name) {
  Walk walk;
  if (name.empty()) return walk;
  const int pathOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
  FileDescriptor folder(open(name[0] == '/' ? "/" : ".", pathOnly));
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
        walk.end = Walk::End::Directory;
        return walk;
      }
      if (part == "..") {
        folder = FileDescriptor(openat(folder.Get(), "..", pathOnly));
        where += "../";
      }
      continue;
    }
    struct stat info;
    if (fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing file (or a dangling link's target): created as a plain
      // write would create it.
      if (errno != ENOENT || !last) return walk;
      walk.end = Walk::End::Missing;
      walk.path = where + part;
      walk.leaf = part;
      walk.folder = std::move(folder);
      return walk;
    }
    if (S_ISLNK(info.st_mode)) {
      // A loop or a chain longer than the kernel would follow, a link that
      // must not be followed, or one that cannot be read.
      std::string target;
      if (++links > kMostLinksFollowed || !MayFollow(folder.Get(), info)) return walk;
      if (InProcFiles(folder.Get())) {
        walk.end = Walk::End::ByName;
        return walk;
      }
      if (!ReadLinkAt(folder.Get(), part, target)) return walk;
      if (target[0] == '/') {
        folder = FileDescriptor(open("/", pathOnly));
        where = "/";
      }
      PushParts(target, parts);
      continue;
    }
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return walk;
      folder = FileDescriptor(openat(folder.Get(), part.c_str(), pathOnly | O_NOFOLLOW));
      where += part + "/";
      continue;
    }
    walk.end = Walk::End::Entry;
    walk.path = where + part;
    walk.leaf = part;
    walk.info = info;
    walk.folder = std::move(folder);
    return walk;
  }
  // "/" itself, or a folder that would not open.
  if (folder.IsOpen()) walk.end = Walk::End::Directory;
  return walk;
}

}  // namespace

FileAtName InspectName(const std::string& name) {
  FileAtName found;
  found.path = name;
  found.kind = FileAtName::Kind::Other;
  Walk walk = WalkLinks(name);
  switch (walk.end) {
    case Walk::End::Lost:
      break;
    case Walk::End::Directory:
      found.kind = FileAtName::Kind::Directory;
      break;
    case Walk::End::ByName:
      ByGivenName(found, name);
      break;
    case Walk::End::Missing: {
      found.kind = FileAtName::Kind::Missing;
      found.path = walk.path;
      found.leaf = walk.leaf;
      HoldFolder(found, std::move(walk.folder));
      const int held = found.folder->fd.Get();
      found.replaceable = ShowsEverything(held) && !KeepsEntries(held);
      break;
    }
    case Walk::End::Entry:
      found.path = walk.path;
      found.leaf = walk.leaf;
      HoldFolder(found, std::move(walk.folder));
      Examine(found, walk.info);
      break;
  }
  return found;
}

// How many times the last look reads the file at the name when each one it
// opens has lost its name by the time it is read.
constexpr int kReadsAtName = 3;

// Whether the name still holds the file last read, unchanged since its
// fstat: the same file, and its status, which any change of its mode,
// owner, links or attributes moves on, as it was. Asked once the file read
// is closed, the last step before the rename, so that a change made while
// the rest of it was read is seen.
bool NameStillHolds(const FileAtName& at, const struct stat& read) {
  struct stat now;
  return fstatat(at.folder->fd.Get(), at.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == read.st_dev && now.st_ino == read.st_ino && now.st_mode == read.st_mode &&
         now.st_uid == read.st_uid && now.st_gid == read.st_gid && now.st_nlink == read.st_nlink &&
         now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

FileMetadata MetadataAtName(const FileAtName& at) {
  FileMetadata facts;
  for (int read = 0; read < kReadsAtName; ++read) {
    struct stat info;
    {
      const FileDescriptor now(openat(at.folder->fd.Get(), at.leaf.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!now.IsOpen()) {
        facts = FileMetadata();
        facts.error = errno;
        return facts;
      }
      facts = MetadataOfDescriptor(now.Get(), info);
    }
    if (facts.known && KindOf(info.st_mode) != FileAtName::Kind::WritableFile) {
      facts = FileMetadata();
      facts.error = ESTALE;
      return facts;
    }
    if (!facts.known) return facts;
    if (facts.hardLinks != 0 && NameStillHolds(at, info)) return facts;
    // The file lost its name while it was read (another copy of the game
    // replacing it), or it changed meanwhile: what was read says nothing
    // sure of the file at the name now, which is read in its turn, and
    // judged as any other.
  }
  facts = FileMetadata();
  facts.error = ESTALE;
  return facts;
}

LinkTarget WhereLinksLead(const std::string& name) {
  const Walk walk = WalkLinks(name);
  LinkTarget target;
  target.path = name;
  if (walk.end == Walk::End::Missing || walk.end == Walk::End::Entry) {
    target.path = walk.path;
    target.fileOrNothing = walk.end == Walk::End::Missing || S_ISREG(walk.info.st_mode);
  }
  return target;
}

}  // namespace storage
