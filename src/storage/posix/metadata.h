// Reading and giving what Linux shows of a file, through its descriptor.
#pragma once

#include <sys/stat.h>

#include <string>

#include "storage/metadata.h"
#include "storage/posix/properties.h"
#include "storage/steps.h"

namespace storage {

// The kind of file a mode shows, worked out here alone: a regular file
// comes out as WritableFile, for the caller to ask whether it is.
FileAtName::Kind KindOf(unsigned mode);

// Everything the system shows of an open file but its bytes and times;
// `info` gets its status.
FileMetadata MetadataOfDescriptor(int fd, struct stat& info);

// The value of attribute `name` in `facts`, or null.
const std::string* Attribute(const FileProperties& facts, const std::string& name);

// Gives an empty new file the file flags and extended flags of the old one
// that a file can be given, before its bytes: some take only on an empty
// file (no copy-on-write, an extent size). 0, or the error that stopped it.
int GiveEmptyFileFacts(int fd, const FileProperties& like);

// Gives the new file what `like` has, in the order that keeps each step
// from undoing another: owner and group first, then the extended attributes
// (a change of owner clears some), and the mode bits last, all twelve (a
// change of owner clears the set-id bits, and setting an access list
// changes the group bits). 0, or the error of the first refusal.
int CopyMetadataTo(int fd, const FileProperties& like);

}  // namespace storage
