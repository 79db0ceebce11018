// Everything Linux shows of a file but its bytes and times, read and given
// through an open descriptor.
#include "storage/posix/metadata.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "storage/posix/errors.h"
#include "storage/system_type_impl.h"

namespace storage {

template class SystemType<FileProperties>;

bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.flags == b.flags &&
         a.extendedFlags == b.extendedFlags && a.extentSize == b.extentSize &&
         a.projectId == b.projectId && a.copyOnWriteExtentSize == b.copyOnWriteExtentSize &&
         a.attributes == b.attributes;
}

FileAtName::Kind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return FileAtName::Kind::WritableFile;
  if (S_ISDIR(mode)) return FileAtName::Kind::Directory;
  if (S_ISCHR(mode) || S_ISFIFO(mode)) return FileAtName::Kind::Stream;
  return FileAtName::Kind::Other;
}

namespace {

// The file flags a file shows (FS_IOC_GETFLAGS), all of them: 0 where the
// file system keeps none.
int ReadFlags(int fd, unsigned& flags) {
  int value = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
    if (!NotKeptHere(errno)) return errno;
    value = 0;
  }
  flags = static_cast<unsigned>(value);
  return 0;
}

// What FS_IOC_FSGETXATTR shows (XFS's flags, extent sizes and project id;
// ext4's project id): zero where the file system keeps none.
int ReadExtendedFlags(int fd, FileProperties& facts) {
  struct fsxattr info;
  std::memset(&info, 0, sizeof info);
  if (ioctl(fd, FS_IOC_FSGETXATTR, &info) != 0) {
    if (!NotKeptHere(errno)) return errno;
    std::memset(&info, 0, sizeof info);
  }
  facts.extendedFlags = info.fsx_xflags;
  facts.extentSize = info.fsx_extsize;
  facts.projectId = info.fsx_projid;
  facts.copyOnWriteExtentSize = info.fsx_cowextsize;
  return 0;
}

// The names of a file's extended attributes; empty where the file system
// keeps none.
int ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  char small[1024];
  std::string large;
  const char* list = small;
  ssize_t length = flistxattr(fd, small, sizeof small);
  while (length < 0 && errno == ERANGE) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno;
    large.resize(static_cast<size_t>(size));
    length = flistxattr(fd, &large[0], large.size());
    list = large.data();
  }
  if (length < 0) return errno == ENOTSUP ? 0 : errno;
  for (const char* name = list; name < list + length; name += std::strlen(name) + 1) {
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return 0;
}

// One extended attribute's value, however long; an error where it cannot be
// read (an attribute of a file this process may not read).
int AttributeValue(int fd, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<size_t>(size));
    const ssize_t n = fgetxattr(fd, name.c_str(), &value[0], value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return 0;
    }
    if (errno != ERANGE) return errno;  // grew in between: ask again
  }
}

}  // namespace

FileMetadata MetadataOfDescriptor(int fd, struct stat& info) {
  FileMetadata facts;
  FileProperties& properties = *facts.properties;
  std::vector<std::string> names;
  facts.error = fstat(fd, &info) != 0 ? errno : 0;
  if (facts.error == 0) facts.error = ReadFlags(fd, properties.flags);
  if (facts.error == 0) facts.error = ReadExtendedFlags(fd, properties);
  if (facts.error == 0) facts.error = ListAttributes(fd, names);
  if (facts.error != 0) return facts;
  facts.hardLinks = static_cast<unsigned long>(info.st_nlink);
  properties.mode = info.st_mode & 07777;
  properties.owner = info.st_uid;
  properties.group = info.st_gid;
  for (const std::string& name : names) {
    std::string value;
    facts.error = AttributeValue(fd, name, value);
    if (facts.error != 0) return facts;
    properties.attributes.emplace_back(name, std::move(value));
  }
  facts.known = true;
  return facts;
}

const std::string* Attribute(const FileProperties& facts, const std::string& name) {
  for (const auto& attribute : facts.attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

int GiveEmptyFileFacts(int fd, const FileProperties& like) {
  struct stat info;
  FileMetadata made = MetadataOfDescriptor(fd, info);
  if (!made.known) return made.error;
  // All of them asked for: the file system keeps what it manages itself
  // (an extent map, inline data) and refuses what it does not take, and
  // the comparison finds any it did not keep.
  if (like.flags != made.properties->flags) {
    int value = static_cast<int>(like.flags);
    if (ioctl(fd, FS_IOC_SETFLAGS, &value) != 0) return errno;
    made = MetadataOfDescriptor(fd, info);
    if (!made.known) return made.error;
  }
  const FileProperties& has = *made.properties;
  if (has.extendedFlags != like.extendedFlags || has.extentSize != like.extentSize ||
      has.projectId != like.projectId || has.copyOnWriteExtentSize != like.copyOnWriteExtentSize) {
    struct fsxattr value;
    std::memset(&value, 0, sizeof value);
    if (ioctl(fd, FS_IOC_FSGETXATTR, &value) != 0) return errno;
    value.fsx_xflags = like.extendedFlags;
    value.fsx_extsize = like.extentSize;
    value.fsx_projid = like.projectId;
    value.fsx_cowextsize = like.copyOnWriteExtentSize;
    if (ioctl(fd, FS_IOC_FSSETXATTR, &value) != 0) return errno;
  }
  return 0;
}

int CopyMetadataTo(int fd, const FileProperties& like) {
  struct stat info;
  const FileMetadata made = MetadataOfDescriptor(fd, info);
  if (!made.known) return made.error;
  const FileProperties& has = *made.properties;
  if (has.owner != like.owner || has.group != like.group) {
    const uid_t owner = has.owner == like.owner ? static_cast<uid_t>(-1) : like.owner;
    if (fchown(fd, owner, like.group) != 0) return errno;
  }
  // What the folder gave the new file that the old one has not (a default
  // access list, an inherited attribute) goes first.
  for (const auto& attribute : has.attributes) {
    if (Attribute(like, attribute.first) == nullptr &&
        fremovexattr(fd, attribute.first.c_str()) != 0) {
      return errno;
    }
  }
  for (const auto& attribute : like.attributes) {
    const std::string* given = Attribute(has, attribute.first);
    if (given != nullptr && *given == attribute.second) continue;
    if (fsetxattr(fd, attribute.first.c_str(), attribute.second.data(), attribute.second.size(),
                  0) != 0) {
      return errno;
    }
  }
  return fchmod(fd, static_cast<mode_t>(like.mode)) == 0 ? 0 : errno;
}

}  // namespace storage
