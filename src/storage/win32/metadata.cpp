/*
 * Gathers the comparable facts of an open file into one FileMetadata. MetadataOfHandle takes link
 * count and attributes first, returning early with the error if that fails; NoteSecurity and
 * NoteStreams then add to the same object. A failed stream query leaves `known` and `error` as
 * they were.
 */
#include "storage/win32/metadata.h"

#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "storage/system_type_impl.h"
#include "storage/win32/properties.h"
#include "storage/win32/seams.h"
#include "storage/win32/security.h"

namespace storage {

template class SystemType<FileProperties>;

// A field added to FileProperties must be compared here too, or differences in it go unnoticed.
bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.attributes == b.attributes && a.owner == b.owner && a.group == b.group &&
         a.access == b.access && a.streams == b.streams;
}

FileInformationCall queryFileInformation = GetFileInformationByHandleEx;

void NoteStreams(HANDLE file, FileMetadata& facts) {
  std::vector<char> buffer(64 * 1024);
  if (!queryFileInformation(file, FileStreamInfo, buffer.data(),
                            static_cast<DWORD>(buffer.size()))) {
    return;
  }
  std::string names;
  for (size_t at = 0; at + sizeof(FILE_STREAM_INFO) <= buffer.size();) {
    const FILE_STREAM_INFO* stream = reinterpret_cast<const FILE_STREAM_INFO*>(&buffer[at]);
    // The length is in bytes and the name need not end in a null: 14 bytes make the 7 characters
    // of "::$DATA", the file's unnamed main stream.
    const std::wstring name(stream->StreamName, stream->StreamNameLength / sizeof(WCHAR));
    if (name != L"::$DATA") names += os::Narrow(name) + '\n';
    if (stream->NextEntryOffset == 0) break;
    at += stream->NextEntryOffset;
  }
  facts.properties->streams = names;
}

FileMetadata MetadataOfHandle(HANDLE file) {
  FileMetadata facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    facts.error = static_cast<int>(GetLastError());
    return facts;
  }
  // Set before NoteSecurity, which takes it back when the descriptor cannot be read.
  facts.known = true;
  facts.hardLinks = info.nNumberOfLinks;
  facts.properties->attributes = info.dwFileAttributes & kComparedAttributes;
  SecurityDescriptor descriptor;
  NoteSecurity(ReadSecurity(file, descriptor), descriptor, facts);
  NoteStreams(file, facts);
  return facts;
}

}  // namespace storage
