// The Linux versions of the types the data-file writer uses: the folder it
// works in, the new file it writes, and the file metadata it compares.
// Included only through platform/os.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace os {

// An open file descriptor, closed by the destructor.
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

// The folder a write works in, kept open from InspectName until the rename,
// so that every step works in the same folder even if its path changes.
struct Folder {
  Descriptor fd;
  // True when the folder is open for reading, which syncing it and reading
  // its flags need; a folder the player may enter and write but not list is
  // opened with O_PATH only.
  bool readable = false;
  // Set only when the name's links lead to something no path can name (a
  // link to a pipe, such as /dev/stdout): the name as given, which is then
  // opened the way fopen opens it, following its links.
  std::string givenName;
};

// The new file of one write.
struct NewFile {
  Descriptor fd;
  // Created without a name (O_TMPFILE); it gets the data file's name only
  // once it is complete.
  bool unnamed = false;
};

// The metadata a replacement must have too, as Linux reports it.
struct FileProperties {
  unsigned mode = 0;  // all twelve mode bits, set-id and sticky bits included
  unsigned owner = 0;
  unsigned group = 0;
  // The inode flags from FS_IOC_GETFLAGS (append-only, no-copy-on-write, ...);
  // 0 where the file system has none.
  unsigned flags = 0;
  // The values from FS_IOC_FSGETXATTR (XFS's flags and extent sizes, the
  // project id); 0 where the file system has none.
  unsigned extendedFlags = 0;
  unsigned extentSize = 0;
  unsigned projectId = 0;
  unsigned copyOnWriteExtentSize = 0;
  // Every extended attribute and its value, sorted by name (the access list
  // and security labels included).
  std::vector<std::pair<std::string, std::string>> attributes;
};

inline bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.flags == b.flags &&
         a.extendedFlags == b.extendedFlags && a.extentSize == b.extentSize &&
         a.projectId == b.projectId && a.copyOnWriteExtentSize == b.copyOnWriteExtentSize &&
         a.attributes == b.attributes;
}

}  // namespace os
