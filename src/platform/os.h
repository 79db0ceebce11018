// Everything the game asks of the operating system, behind one interface.
// os_posix.cpp and os_win32.cpp implement it; CMake picks one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace os {

// The platform's line ending for text files: "\n" or "\r\n".
extern const char* const kTextNewline;

// Folder of the running program, ending in a path separator; empty when the
// platform cannot tell.
std::string ProgramDirectory();

// Turns a path written with '\' separators into the platform's form.
std::string NativePath(const std::string& backslashPath);

// Loads the library at an absolute path (never searched for) and looks up
// one export. The library stays loaded whatever the outcome; the export is
// never called. True when both steps succeeded.
bool ProbeLibrary(const std::string& path, const char* exportName);

// A modal error report with a single OK button; returns once dismissed.
void ShowErrorBox(const char* caption, const char* text);

// Clears the console window.
void ClearConsole();

enum class PathState { Missing, Present, Unknown };

// Whether any directory entry has this name (a dangling symbolic link
// counts). Unknown when the question cannot be answered (access denied).
PathState ProbePath(const std::string& path);

// A regular file (or a symbolic link to one) open for reading as text: the
// platform's line endings come out as "\n" (on Windows, as the C runtime's
// text mode reads: "\r\n" as "\n", and a Ctrl-Z byte ends the file).
// Anything else, a directory, a FIFO or a device, reads as a file that cannot
// be opened, and never blocks or reads without end. A read of a regular file
// that comes back short has reached its end, so a small file costs the open,
// one read and the close, and at most one question of what the name is: on
// POSIX that is asked only when a read cannot settle it, and until then
// IsOpen() may be true of a name that the first Read then finds is no
// regular file; on Windows it is asked once, at the open.
class TextFile {
 public:
  explicit TextFile(const std::string& path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  // Up to `capacity` bytes of text; 0 at the end of the file or on a read
  // error, and on every call after that.
  size_t Read(char* buffer, size_t capacity);

 private:
  long long handle_ = -1;  // the platform's descriptor or handle; negative when closed
  unsigned long long consumed_ = 0;  // bytes of the file taken so far
  bool checked_ = false;             // known to be a regular file
  bool ended_ = false;
};

// What the system shows of a file that a replacement must keep: everything
// of it but its bytes and times. Compared whole, in one place above this
// layer, before a new file may take an old one's name.
struct FileFacts {
  // False when something of the file could not be read; `error` then holds
  // why (errno, GetLastError()).
  bool known = false;
  int error = 0;
  unsigned long names = 0;  // hard links
  unsigned mode = 0;        // all twelve mode bits; 0 on Windows
  long owner = -1;          // user and group ids; -1 on Windows
  long group = -1;
  // File flags: those FS_IOC_GETFLAGS shows that a file can be given, on
  // Linux (0 where the file system keeps none); on Windows the file
  // attributes compared (hidden, system, not indexed, compressed, encrypted).
  unsigned long flags = 0;
  // Named properties with their values, by name: every extended attribute
  // (the access list and security labels included) on Linux; the security
  // descriptor's owner, group and access list, and the names of any
  // alternate data streams, on Windows.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// What stands at a name a writer is about to write, with its symbolic links
// followed to the file they lead to.
struct FileAtName {
  enum class Kind {
    Missing,       // nothing there yet: created as a plain write would create it
    WritableFile,  // a regular file this process may write
    ReadOnlyFile,  // a regular file this process may not write: to be kept
    Directory,     // a directory: never replaced
    Stream,        // a character device (/dev/null) or a named pipe: written
                   // as it stands, never replaced
    Other,         // anything else (a block device, a socket), a link that may
                   // not be followed, or the question could not be answered
  };
  Kind kind = Kind::Missing;
  // Where a write of the name goes: the name itself, or the file its links
  // lead to (Missing when a dangling link's target is not there yet).
  std::string path;
  // WritableFile: what a replacement must keep (see FileFacts).
  FileFacts facts;
  // The folder of `path` lets no entry go (append-only): a new file made
  // there could never be renamed nor removed.
  bool folderKeepsEntries = false;
};

// Looks at what stands at `path`, following symbolic links (a relative one
// from its own folder). A loop, too long a chain, or a link another user
// planted in a sticky folder open to all (never followed) is Other.
FileAtName InspectName(const std::string& path);

enum class WriteResult {
  Done,
  NameTaken,    // something already has the new name
  NameTooLong,  // the new name is longer than the folder takes
  Refused,      // the folder or the file said no (no permission, held open,
                // a mount point): the file itself may still be written
  NoSpace,      // no room for a new file (no free block or inode, a quota):
                // the old file's own blocks may still take the bytes
  Unmatched,    // the new file could not be given something the old one has
                // (an owner, an attribute, a flag): it was left private
  Vanished,     // the new file was gone before it could be renamed
  Failed,       // anything else (a write cut short, an I/O error)
};

// What a step came to, and its cause: errno on Linux, GetLastError() on
// Windows; 0 when done.
struct WriteOutcome {
  WriteResult result = WriteResult::Done;
  int error = 0;
};

// Creates a brand-new file holding exactly these bytes and flushes it to
// disk. Fails, creating nothing, if anything already has the name; never
// follows a symbolic link. When `like` is a WritableFile, the new file is
// made so that no one but this process can open it (mode 0600; on Windows
// shared with no one while it is open), written, and only then given what
// `like` has: its file flags, owner and group, extended attributes (the
// access list among them), and its mode bits last (on Windows its
// attributes, group and access list). A step that fails stops the carrying
// there, as Unmatched. Once done, `made` holds what the system shows of the
// new file, for the caller to compare with `like.facts`. On failure nothing
// is left behind.
WriteOutcome WriteNewFile(const std::string& path, const std::string& bytes,
                          const FileAtName& like, FileFacts& made);

// Atomically puts `from` in the place of `to`, replacing any file there, and
// returns Done once the new name is on the disk (Failed when that could not
// be made sure of, though the rename took place). A replacement refused while
// another program holds `to` (or `from`) open is tried again for a short,
// bounded time before it gives up as Refused.
WriteOutcome ReplaceWith(const std::string& from, const std::string& to);

// Writes `path` as a plain truncate-and-write (fopen(path, "w")) would: opened
// for writing, created if absent, truncated; a lease another program holds on
// it is waited out. Never follows a symbolic link at `path` (the name was
// resolved already). What is not a regular file is written as it stands:
// a named pipe with no reader fails at once instead of waiting for one; a
// directory or a block device is never written. Not atomic: used only where
// the file is not replaced.
WriteOutcome WriteInPlace(const std::string& path, const std::string& bytes);

// Removes a file or symbolic link (never a directory's contents); true when
// nothing of that name is left.
bool RemoveFile(const std::string& path);

// The id of the running process.
unsigned long CurrentProcessId();

// False only when no process of this id is running on this machine now;
// true when one is, or when the platform cannot tell.
bool ProcessMayBeAlive(unsigned long id);

}  // namespace os
