// Everything the game asks of the operating system, behind one interface.
// os_posix.cpp and os_win32.cpp implement it; CMake picks one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The types that differ between platforms (Folder, NewFile,
// FileProperties): platform/posix/ or platform/win32/, picked by CMake.
#include "platform_types.h"

namespace os {

// The platform's line ending for text files: "\n" or "\r\n".
extern const char* const kTextNewline;

// Folder of the running program, ending in a path separator; empty when the
// platform cannot tell.
std::string ProgramDirectory();

// Turns a path written with '\' separators into the platform's form.
std::string NativePath(const std::string& backslashPath);

// Whether the library at `path` loads and exports `exportName`. The path is
// used as given, never searched for, so that no other copy of the library
// is picked up. The library stays loaded and the export is never called.
bool ProbeLibrary(const std::string& path, const char* exportName);

// A modal error report with a single OK button; returns once dismissed.
void ShowErrorBox(const char* caption, const char* text);

// Clears the console window.
void ClearConsole();

enum class PathState { Missing, Present, Unknown };

// Whether anything exists at `path`, a broken symbolic link included.
// Unknown when the system will not say (access denied).
PathState ProbePath(const std::string& path);

// A regular file (or a symbolic link to one) opened for reading as text:
// the platform's line endings come out as "\n" (on Windows as the C
// runtime's text mode reads them: "\r\n" as "\n", and a Ctrl-Z byte ends
// the file). A directory, a named pipe or a device is treated as a file that
// cannot be opened, so that reading never blocks and never goes on forever.
// On Linux that may only be found out by the first Read: until then IsOpen()
// can be true of such a name, and it turns false once Read has returned 0.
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

// ---- Steps of writing a data file -------------------------------------------
// storage/data_files.cpp puts them together (inspect the name, create a new
// file, write, copy the old file's metadata, flush, compare, rename, or
// remove the new file on failure); each function here is one platform's way
// of doing one step. All of them work in the folder InspectName found; on
// Linux through the descriptor it opened, so that a folder renamed or
// swapped meanwhile cannot redirect them.

// The metadata of a file that a replacement must have too: everything but
// its contents and times. `properties` is in the platform's terms (see
// platform_types.h).
struct FileMetadata {
  // False when some of the metadata could not be read; `error` then holds
  // why (errno, GetLastError()).
  bool known = false;
  int error = 0;
  unsigned long hardLinks = 0;  // how many directory entries name the file
  FileProperties properties;
};

// What is at a name that is about to be written, after following its
// symbolic links to the file they point to.
struct FileAtName {
  enum class Kind {
    Missing,       // nothing there yet: created as a plain write would create it
    WritableFile,  // a regular file this process may write
    ReadOnlyFile,  // a regular file this process may not write: left alone
    Directory,     // a directory: never replaced
    Stream,        // a character device (/dev/null) or a named pipe: written
                   // to directly, never replaced
    Other,         // anything else (a block device, a socket), a link that must
                   // not be followed, or the system would not say
  };
  Kind kind = Kind::Missing;
  // The path the links lead to (the name itself when it is not a link). Only
  // for the start-up cleanup and for messages: the write steps use `folder`.
  std::string path;
  // The folder the file is in (or will be created in), kept open until the
  // write is over, and the file's name inside it.
  Folder folder;
  std::string leaf;
  // For a WritableFile: the metadata a replacement must have too.
  FileMetadata facts;
  // Whether a new file could replace this one: only when the new file's
  // metadata can be read in full and compared with the old file's, and the
  // folder allows a rename. False where the folder is append-only, where the
  // system does not show all the metadata that matters, or where a plain
  // write would itself change the old file's metadata; the file is then
  // written in place.
  bool replaceable = false;
  // The name changed while it was looked at (the file went away, or a link
  // or another file took its place between the look's steps): what was
  // read may describe neither, so the name is worth looking at again.
  bool unsettled = false;
};

// Finds out what is at `name`, following symbolic links one at a time (a
// relative link from the folder it is in), the way the system would. A
// loop, too long a chain, or a link that another user put in a shared
// sticky folder such as /tmp (never followed) gives Other.
FileAtName InspectName(const std::string& name);

// How a step ended, in as much detail as the writer needs to decide what to
// do next.
enum class WriteResult {
  Done,
  NameTaken,  // something already has the new file's name: try another name
  InPlace,    // the file cannot be replaced (the folder or the file refused,
              // the disk is full, the name is too long, a property could not
              // be copied), but it may still be written in place
  Vanished,   // something changed since InspectName: the new file was
              // removed, or someone else created the missing file first
  Failed,     // anything else (a short write, an I/O error, a rename whose
              // result could not be confirmed)
};

// How a step ended, and why: errno on Linux, GetLastError() on Windows; 0
// when done.
struct WriteOutcome {
  WriteResult result = WriteResult::Done;
  int error = 0;
};

// Creates a new, empty file named `temporary` in `at.folder` and opens it
// for writing. It never follows a link, and fails without creating anything
// when the name is already taken. When `at` is a WritableFile, the new file
// is created so that only this process can open it until it is complete,
// and it gets at once the settings that can only be set on an empty file
// (file flags; on Windows, file attributes). When `at` is Missing, the file
// may be created without a name where the system allows it (it gets its
// name in PutInPlace), so that a crash cannot leave a temporary file behind.
// If a later part of this step fails, `file` still holds the new file, for
// RemoveNewFile.
WriteOutcome CreateNewFile(const FileAtName& at, const std::string& temporary, NewFile& file);

// Appends `bytes` to the new file.
WriteOutcome WriteBytes(NewFile& file, const std::string& bytes);

// Copies the old file's metadata to the new file: owner and group, extended
// attributes (the access list among them; attributes the new file got from
// its folder but the old one lacks are removed), and the mode bits last, so
// that the file stays private until everything else is set. On Windows it
// copies the group and the access list. Stops at the first refusal,
// returning InPlace and leaving the new file private.
WriteOutcome CopyMetadata(NewFile& file, const FileAtName& at);

// Makes sure the new file's contents are on the disk.
WriteOutcome FlushFile(NewFile& file);

// The new file's metadata as the system reports it, for the caller to
// compare with the old file's.
FileMetadata MetadataOf(const NewFile& file);

// What the old file at `at.leaf` shows now, its name not followed if a
// link took its place: read as InspectName read it, for the last look
// before the rename, whatever file stands there (a file that loses its name
// while it is read is followed by the one that took it, a few times at
// most). Not known when no regular file stands there.
FileMetadata MetadataAtName(const FileAtName& at);

// Renames the new file to `at.leaf`, replacing whatever file stands there
// (the caller has just looked at it with MetadataAtName); a Missing file's
// name is taken only if nothing has taken it meanwhile, else Vanished.
// Returns Done once the rename is on the disk. A rename refused because
// another program has the file open is retried for a short, bounded time.
// The new file is closed either way.
WriteOutcome PutInPlace(const FileAtName& at, const std::string& temporary, NewFile& file);

// Closes the new file and deletes it. Does nothing if no file was created,
// or once PutInPlace has renamed it.
void RemoveNewFile(const FileAtName& at, const std::string& temporary, NewFile& file);

// Writes `bytes` to the file `at` describes the way fopen(name, "w") would:
// opened for writing, created if absent, truncated; waits for another
// program's lease on the file to be released. Does not follow a link at the
// last component (InspectName already did), unless no path can name the
// link's target (a pipe behind /dev/stdout). Something that is not a regular
// file is written to directly: a named pipe with no reader fails at once
// instead of waiting for one; a directory or a block device is never
// written. Not atomic: used only where the file cannot be replaced.
WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes);

// Deletes a file or symbolic link (never a directory). True when nothing is
// left at `path`. Used by the start-up cleanup of temporary files.
bool RemoveFile(const std::string& path);

// The id of the running process.
unsigned long CurrentProcessId();

// False only when no process with this id is running on this machine; true
// when one is, or when the platform cannot tell (so that the caller never
// deletes another running copy's temporary file).
bool ProcessMayBeAlive(unsigned long id);

}  // namespace os
