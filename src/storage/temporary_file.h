// One write's new file, from its creation to its rename over the old file or
// its removal: its name in the folder and its open handle, owned together.
#pragma once

#include <string>

#include "storage/metadata.h"
#include "storage/steps.h"

namespace storage {

// The name of one write's temporary file: NAME.PID-N.tmp, with the writer's
// process id and a number that is counted up while the name is taken.
std::string TemporaryFileName(const std::string& name, unsigned long processId, unsigned suffix);
// Whether `entry` is exactly such a name for the data file `name`; if so,
// sets `processId` to the id of the process that wrote it.
bool IsTemporaryFileOf(const std::string& entry, const std::string& name,
                       unsigned long& processId);

// The new file beside what `at` names. Each system's storage/*/new_file.cpp
// implements the members; the destructor removes a file that was made and
// never put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const FileAtName& at) : at_(at) {}
  ~TemporaryFile() { Remove(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the new, empty file named `name` in the folder and opens it for
  // writing. It never follows a link, and fails (NameTaken) without creating
  // anything when the name is already taken. When `at` is a WritableFile,
  // the new file is created so that only this process can open it until it
  // is complete, and it gets at once the settings that can only be set on an
  // empty file (file flags; on Windows, file attributes). When `at` is
  // Missing, the file may be created without a name where the system allows
  // it (it gets its own name in PutInPlace), so that a crash cannot leave a
  // temporary file behind. If a later part of this step fails, the file is
  // still held, for Remove.
  WriteOutcome Create(const std::string& name);
  // Appends `bytes`.
  WriteOutcome Write(const std::string& bytes);
  // Copies the old file's metadata to the new file: owner and group,
  // extended attributes (the access list among them; attributes the new file
  // got from its folder but the old one lacks are removed), and the mode bits
  // last, so that the file stays private until everything else is set. On
  // Windows it copies the group and the access list. Stops at the first
  // refusal, leaving the new file private.
  WriteOutcome CopyMetadata();
  // Makes sure the contents are on the disk.
  WriteOutcome Flush();
  // The new file's metadata as the system reports it, for the caller to
  // compare with the old file's.
  FileMetadata Metadata() const;
  // Renames the new file to `at.leaf`, replacing whatever file stands there
  // (the caller has just looked at it with MetadataAtName); a Missing file's
  // name is taken only if nothing has taken it meanwhile, else Vanished.
  // Done once the rename is on the disk. A rename refused because another program has the file open is
  // retried for a short, bounded time. The file is closed and no longer this
  // object's either way.
  WriteOutcome PutInPlace();
  // Closes the handle; 0, or the error of a close that failed.
  int Close();
  // Closes the file and deletes it. Does nothing if no file was created, or
  // once PutInPlace has renamed it.
  void Remove();

 private:
  const FileAtName& at_;
  // Empty while the file has no name (made without one, or not made).
  std::string name_;
  // The system's descriptor or handle; negative when closed.
  long long handle_ = -1;
  // True from creation until PutInPlace or Remove.
  bool made_ = false;
  // On Linux, for a missing file made private under a temporary name: the
  // mode plain writing would have given it, given once it is complete;
  // negative otherwise.
  int plainMode_ = -1;
};

}  // namespace storage
