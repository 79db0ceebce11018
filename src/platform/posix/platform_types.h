// Linux: the writer's held folder and new file, and what a file shows, in
// the system's own terms. Included through platform/os.h only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace os {

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // 0, or the errno of a close that failed.
  int Close();

 private:
  int fd_ = -1;
};

// The folder a write works in, held open from the look to the rename.
struct Folder {
  Descriptor fd;
  // Opened for reading, so that it can be synced and asked its flags; a
  // folder the player may search and write but not read is held by path
  // only (O_PATH).
  bool readable = false;
  // The file that was looked at, so that a rename replaces only it.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Not empty when no path can name where the given name's links lead (a
  // link into a pipe, such as /dev/stdout): the given name, which is then
  // opened as a plain write opens it, links and all.
  std::string givenName;
};

// The new file of one write.
struct NewFile {
  Descriptor fd;
  // Made without a name (O_TMPFILE): linked at its own name when complete.
  bool unnamed = false;
};

// What a file shows that a replacement must keep.
struct FileProperties {
  unsigned mode = 0;  // all twelve mode bits
  unsigned owner = 0;
  unsigned group = 0;
  unsigned flags = 0;  // every flag FS_IOC_GETFLAGS shows (0 where none are kept)
  // What FS_IOC_FSGETXATTR shows (0 where the file system has none of it).
  unsigned extendedFlags = 0;
  unsigned extentSize = 0;
  unsigned projectId = 0;
  unsigned copyOnWriteExtentSize = 0;
  // Every extended attribute with its value, by name (the access list and
  // security labels included).
  std::vector<std::pair<std::string, std::string>> attributes;
};

inline bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.flags == b.flags &&
         a.extendedFlags == b.extendedFlags && a.extentSize == b.extentSize &&
         a.projectId == b.projectId && a.copyOnWriteExtentSize == b.copyOnWriteExtentSize &&
         a.attributes == b.attributes;
}

}  // namespace os
