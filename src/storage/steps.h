// The steps of writing a data file that each system takes in its own way:
// storage/posix/ and storage/win32/ implement them, CMake picks one.
// data_files.cpp puts them together (look at the name, create a new file,
// write, copy the old file's metadata, flush, compare, rename, or remove the
// new file on failure). All of them work in the folder InspectName found; on
// Linux through the descriptor it opened, so that a folder renamed or
// swapped meanwhile cannot redirect them.
#pragma once

#include <string>

#include "storage/metadata.h"
#include "storage/system_type.h"

namespace storage {

// The folder a write works in, held in the system's own way from the look
// until the rename: storage/posix/folder.h, storage/win32/folder.h.
struct Folder;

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
  // for messages and the system's by-name calls: the write steps use `folder`.
  std::string path;
  // The folder the file is in (or will be created in), kept open until the
  // write is over, and the file's name inside it.
  SystemType<Folder> folder;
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

// What the old file at `at.leaf` shows now, its name not followed if a
// link took its place: read as InspectName read it, for the last look
// before the rename, whatever file stands there (a file that loses its name
// while it is read is followed by the one that took it, a few times at
// most). Not known when no regular file stands there.
FileMetadata MetadataAtName(const FileAtName& at);

// Where the links at `name` lead, followed as InspectName follows them, and
// nothing more: the path, and whether a regular file or nothing stands
// there (the only places a write makes a temporary file).
struct LinkTarget {
  std::string path;
  bool fileOrNothing = false;
};
LinkTarget WhereLinksLead(const std::string& name);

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

// The steps whose errors mean different things.
enum class Step {
  Create,   // making the new file
  Carry,    // giving it the old file's metadata
  Write,    // its bytes
  Flush,    // its bytes to the disk
  Rename,   // putting it in the old file's place
  Settle,   // the rename to the disk, once it is made
  InPlace,  // the write in place
};

// What an error of a step means for the write: the one place each system
// decides between trying another name, writing in place, looking again and
// failing (storage/posix/errors.cpp, storage/win32/errors.cpp). Every step
// reports its error as an int, 0 for none; 0 gives Done.
WriteOutcome Outcome(Step step, int error);

// Writes `bytes` to the file `at` describes the way fopen(name, "w") would:
// opened for writing, created if absent, truncated; waits for another
// program's lease on the file to be released. Does not follow a link at the
// last component (InspectName already did), unless no path can name the
// link's target (a pipe behind /dev/stdout). Something that is not a regular
// file is written to directly: a named pipe with no reader fails at once
// instead of waiting for one; a directory or a block device is never
// written. Not atomic: used only where the file cannot be replaced.
WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes);

}  // namespace storage
