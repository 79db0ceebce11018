// The game's data files: each is written whole (replaced atomically when a
// new file can be shown to match the old one). They are read back through
// storage/line_reader.h.
#pragma once

#include <string>

// Fixed names in the current working directory.
extern const char* const SaveFileName;
extern const char* const ReadmeFileName;
extern const char* const BanRecordFileName;

// Writes `text` to the named file (newlines become the platform's line
// ending). A symbolic link at the name is followed and the file it points to
// is written; the link itself stays. The file is replaced only when a new
// file can be shown to match it in everything but its contents: the text
// goes to a temporary file in the same folder, under a name no other writer
// uses, which no one else can open until it is complete and has all of the
// old file's metadata; its metadata is then compared with the old file's
// and it is renamed over it, so that a crash leaves either the old file or
// the new one, never a partial one. In every other case the file is written
// exactly as fopen(name, "w") would write it: in place (or, when only the
// temporary file's name was in the way, created under its own name), and a
// device or named pipe at the name directly, never waiting for a reader. A
// read-only file, a directory or anything else at the name is left alone.
// Returns true once the write is on the disk. On failure returns false, and
// the old file is as it was, unless a write in place was cut short or the
// rename's result could not be confirmed.
bool ReplaceDataFile(const std::string& name, const std::string& text);

// Deletes the temporary files that killed runs left behind, in the current
// folder and in the folders the data files' symbolic links point to: regular
// files named as a write names its temporary file (storage/temporary_file.h)
// for one of the data files, whose writer is no longer running and which
// have not changed for a minute. A temporary file that another running copy
// of the game is still writing is never touched, even when this copy cannot
// see that copy's processes, nor is any other file. It only follows the
// links (WhereLinksLead): nothing else of the files is read.
void ClearLeftoverTemporaryFiles();
