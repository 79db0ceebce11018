// Everything the game asks of the operating system, behind one interface.
// os_posix.cpp and os_win32.cpp implement it; CMake picks one.
#pragma once

#include <cstddef>
#include <string>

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

// What stands at a name a writer is about to replace, with its symbolic
// links followed to the file they lead to.
struct FileAtName {
  enum class Kind {
    Missing,       // nothing there yet: created as a plain write would create it
    WritableFile,  // a regular file this process may write
    ReadOnlyFile,  // a regular file this process may not write: to be kept
    Directory,     // a directory: never replaced
    Other,         // anything else, a link that may not be followed, or the
                   // question could not be answered
  };
  Kind kind = Kind::Missing;
  // Where a write of the name goes: the name itself, or the file its links
  // lead to (Missing when a dangling link's target is not there yet).
  std::string path;
  // WritableFile: false when a new file at `path` could not be made to look
  // like this one but for its bytes (another name links to it): it is then
  // written in place. What shows only once the new file is made (an owner,
  // group or attribute this process cannot give) makes WriteNewFile give up
  // as Unmatched instead.
  bool replaceable = true;
  // WritableFile: what a replacement carries over, where the platform has
  // it: permission bits, owner and group; the file attributes on Windows.
  unsigned mode = 0;
  long owner = -1;
  long group = -1;
  unsigned long attributes = 0;
};

// Looks at what stands at `path`, following symbolic links (a relative one
// from its own folder). A loop, too long a chain, or a link another user
// planted in a sticky folder open to all (never followed) is Other.
FileAtName InspectName(const std::string& path);

enum class WriteResult {
  Done,
  NameTaken,  // something already has the new name
  Refused,    // the folder or the file said no (no permission, held open):
              // the file itself may still be writable in place
  NoSpace,    // no room for a new file (no free block or inode, a quota):
              // the old file's own blocks may still take the bytes
  Unmatched,  // the new file could not be given what the old one has (an
              // access list, extended attributes, a security descriptor)
  Vanished,   // the new file was gone before it could be renamed
  Failed,     // anything else (a write cut short, an I/O error)
};

// Creates a brand-new file holding exactly these bytes and flushes it to
// disk. Fails, creating nothing, if anything already has the name; never
// follows a symbolic link. When `like` is a WritableFile, the new file gets
// everything of `like.path` that a replacement must keep (permission bits,
// owner, access list and extended attributes; file attributes and security
// descriptor on Windows), or the write gives up as Unmatched.
// On failure nothing is left behind.
WriteResult WriteNewFile(const std::string& path, const std::string& bytes, const FileAtName& like);

// Atomically puts `from` in the place of `to`, replacing any file there, and
// returns Done once the new name is on the disk (Failed when that could not
// be made sure of, though the rename took place). A replacement refused while
// another program holds `to` (or `from`) open is tried again for a short,
// bounded time before it gives up as Refused.
WriteResult ReplaceWith(const std::string& from, const std::string& to);

// Rewrites an existing regular file in place: truncated, written, flushed.
// Never follows a symbolic link and never writes anything but a regular
// file. Not atomic: used only where the file cannot be replaced.
bool WriteInPlace(const std::string& path, const std::string& bytes);

// Removes a file or symbolic link (never a directory's contents); true when
// nothing of that name is left.
bool RemoveFile(const std::string& path);

// The id of the running process.
unsigned long CurrentProcessId();

// False only when no process of this id is running on this machine now;
// true when one is, or when the platform cannot tell.
bool ProcessMayBeAlive(unsigned long id);

}  // namespace os
