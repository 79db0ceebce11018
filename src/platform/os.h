// Everything the game asks of the operating system, behind one interface.
// os_posix.cpp and os_win32.cpp implement it; CMake picks one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The writer's held folder, its new file and what a file shows, under this
// platform's own names: platform/posix/ or platform/win32/, picked by CMake.
#include "platform_types.h"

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

// ---- The data-file writer's primitives ------------------------------------
// The sequence that uses them (make, write, carry, flush, compare, rename,
// remove on failure) is written once, in storage/; each step here is one
// platform's way of doing it, relative to the folder held since the look.

// What a file shows that a replacement must keep, everything of it but its
// bytes and times: `properties` in this platform's own terms (platform_types.h).
struct FileFacts {
  // False when something of the file could not be read; `error` then holds
  // why (errno, GetLastError()).
  bool known = false;
  int error = 0;
  unsigned long hardLinks = 0;  // hard links
  FileProperties properties;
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
  // Where the links lead, as text: the name itself when it is no link. For
  // the start-up sweep and for reports; no later step goes by it.
  std::string path;
  // The folder the file is in (or is to be made in), held from the look to
  // the rename, and the file's name there.
  Folder folder;
  std::string leaf;
  // WritableFile: what a replacement must keep (see FileFacts).
  FileFacts facts;
  // Whether a new file made here could be shown to be the old one as a
  // plain write would leave it, and could then take its name: false where
  // the folder lets no entry go, where the system does not show everything
  // the comparison reads, or where a plain write itself changes the old
  // file's metadata. Then the file is written in place.
  bool replaceable = false;
};

// Looks at what stands at `name`, following symbolic links one at a time
// (a relative one from its own folder), as the system follows them. A loop,
// too long a chain, or a link another user planted in a sticky folder open
// to all (never followed) is Other.
FileAtName InspectName(const std::string& name);

// What a step came to: only what the writer tells apart.
enum class WriteResult {
  Done,
  NameTaken,  // something already has the new file's name: another may do
  InPlace,    // no new file can take the name (the folder or the file said
              // no, no room, too long a name, a property that could not be
              // given): the file itself may still be written in place
  Vanished,   // what was looked at changed first: the new file was taken
              // away, or another file made at a missing one's name
  Failed,     // anything else (a write cut short, an I/O error, a rename
              // that could not be made sure of)
};

// What a step came to, and its cause: errno on Linux, GetLastError() on
// Windows; 0 when done.
struct WriteOutcome {
  WriteResult result = WriteResult::Done;
  int error = 0;
};

// Makes a brand-new, empty file in `at.folder`, open for writing, never
// following a link and failing (creating nothing) when anything has the
// name. When `at` is a WritableFile the new file is made so that no one but
// this process can open it until it is complete, and given at once what
// takes only on an empty file (file flags; on Windows its attributes). A
// missing file may be made unnamed where the system can (no name is then
// taken until PutInPlace), so that no `temporary` is ever left behind. On a
// failure after the file was made, `file` still holds it, for RemoveNewFile.
WriteOutcome CreateNewFile(const FileAtName& at, const std::string& temporary, NewFile& file);

// Appends the bytes to the new file.
WriteOutcome WriteBytes(NewFile& file, const std::string& bytes);

// Gives the new file what the old one `at` has and it has not: owner and
// group, extended attributes (the access list among them; any the folder
// gave it that the old one lacks are removed), and the mode bits last (on
// Windows, its group and access list). Stops at the first step refused, as
// InPlace, leaving the file as private as it was made.
WriteOutcome CarryFacts(NewFile& file, const FileAtName& at);

// Puts the new file's bytes on the disk.
WriteOutcome FlushFile(NewFile& file);

// What the system shows of the new file, for the caller to compare.
FileFacts FactsOf(const NewFile& file);

// Gives the new file `at.leaf`, replacing what is there if it is still the
// file that was looked at (or, for a missing file, if nothing has the name
// yet; else NameTaken), and returns Done once the new name is on the disk.
// A replacement refused while another program holds a file open is tried
// again for a short, bounded time. The file is closed either way.
WriteOutcome PutInPlace(const FileAtName& at, const std::string& temporary, NewFile& file);

// Closes the new file and removes it from the folder, so that nothing of it
// is left; does nothing where no file was made, or once PutInPlace has
// given it its name.
void RemoveNewFile(const FileAtName& at, const std::string& temporary, NewFile& file);

// Writes the file `at` names as a plain truncate-and-write (fopen(name,
// "w")) would: opened for writing, created if absent, truncated; a lease
// another program holds on it is waited out. Never follows a link at the
// leaf (the name was resolved already) unless no path can name where it
// leads. What is not a regular file is written as it stands: a named pipe
// with no reader fails at once instead of waiting for one; a directory or a
// block device is never written. Not atomic: used only where the file is
// not replaced.
WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes);

// Removes a file or symbolic link by path (never a directory's contents);
// true when nothing of that name is left. For the start-up sweep.
bool RemoveFile(const std::string& path);

// The id of the running process.
unsigned long CurrentProcessId();

// False only when no process of this id is running on this machine now;
// true when one is, or when the platform cannot tell.
bool ProcessMayBeAlive(unsigned long id);

}  // namespace os
