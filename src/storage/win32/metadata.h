// What Windows shows of a file but its bytes and times.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "storage/metadata.h"

namespace storage {

// The file attributes a replacement carries over. Archive is not among
// them: Windows sets it on every new file, as on every file written.
inline constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The attributes compared: those carried, and those a new file gets only
// from its folder (compressed, encrypted), which a new file beside the old
// one may have otherwise than the old one.
inline constexpr DWORD kComparedAttributes =
    kCarriedAttributes | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

// The names of a file's alternate data streams (a download's
// Zone.Identifier, a synced folder's tags), which a new file would not
// have, into `facts`. A file system, or a system, that cannot list them
// shows none.
void NoteStreams(HANDLE file, FileMetadata& facts);

// What the system shows of an open file: its names, attributes and
// security descriptor (the handle may read it).
FileMetadata MetadataOfHandle(HANDLE file);

}  // namespace storage
