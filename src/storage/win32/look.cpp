// How Windows finds what is at a data file's name: one open that follows its
// links, and what a replacement of the file there would have to keep.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <utility>

#include "platform/win32/wide_text.h"
#include "storage/steps.h"
#include "storage/system_type_impl.h"
#include "storage/win32/folder.h"
#include "storage/win32/metadata.h"
#include "storage/win32/properties.h"
#include "storage/win32/seams.h"
#include "storage/win32/security.h"

namespace storage {

template class SystemType<Folder>;

namespace {

// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\share" as "\\server\share",
// where the short form is no longer than the plain calls take.
std::wstring WithoutLongPrefix(const std::wstring& path) {
  const std::wstring prefix = L"\\\\?\\";
  const std::wstring unc = L"\\\\?\\UNC\\";
  std::wstring plain = path;
  if (path.compare(0, unc.size(), unc) == 0) {
    plain = L"\\\\" + path.substr(unc.size());
  } else if (path.compare(0, prefix.size(), prefix) == 0) {
    plain = path.substr(prefix.size());
  }
  return plain.size() < MAX_PATH - 32 ? plain : path;
}

// Where the name of an open file leads once every link is followed: the
// name itself when the file is reached through no link, else the file's
// own full path. wine shows a Linux symbolic link as the file it leads to,
// with no reparse point, so only the final path tells.
std::string FinalPath(HANDLE file, const std::wstring& name, const std::string& narrowName) {
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= final.size()) {
    final.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= final.size()) return narrowName;
  final.resize(n);
  final = WithoutLongPrefix(final);
  std::wstring full(MAX_PATH, L'\0');
  DWORD m = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (m >= full.size()) {
    full.resize(m + 1);
    m = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  }
  if (m > 0 && m < full.size()) {
    full.resize(m);
    if (CompareStringOrdinal(full.c_str(), -1, final.c_str(), -1, TRUE) == CSTR_EQUAL) {
      return narrowName;
    }
  }
  const std::string narrow = os::Narrow(final);
  return narrow.empty() ? narrowName : narrow;
}

// The kind of entry its attributes alone say: what is known of a name that
// will not open.
FileAtName::Kind KindFromAttributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileAtName::Kind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileAtName::Kind::Directory;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileAtName::Kind::ReadOnlyFile;
  return FileAtName::Kind::WritableFile;
}

// What stands at `path`, its links followed: `path` becomes the file's own.
FileAtName LookAt(const std::string& path) {
  FileAtName found;
  found.path = path;
  const std::wstring wide = os::Widen(path);
  if (wide.empty()) {
    found.kind = FileAtName::Kind::Other;
    return found;
  }
  // One open, following links (backup semantics open a folder too), and
  // one query for the attributes and the number of names together.
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // A link to nothing, or an entry this process may not open: only its
    // own attributes are known.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      found.kind = notFound ? FileAtName::Kind::Missing : FileAtName::Kind::Other;
    } else if (notFound && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link to nothing: the new file takes the link's place.
      found.kind = FileAtName::Kind::Missing;
    } else {
      found.kind = KindFromAttributes(attributes);
      // Nothing of it could be read: never replaced.
      found.facts.error = static_cast<int>(error);
    }
    return found;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    found.kind = FileAtName::Kind::Stream;
  } else if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    found.kind = FileAtName::Kind::Other;
  } else {
    found.kind = KindFromAttributes(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT);
    if (found.kind == FileAtName::Kind::WritableFile) {
      found.path = FinalPath(file, wide, path);
      found.facts.known = true;
      found.facts.hardLinks = info.nNumberOfLinks;
      found.facts.properties->attributes = info.dwFileAttributes & kComparedAttributes;
      // Only where a new file could be shown to match them (not under
      // wine) are the descriptor and the streams worth reading. By name:
      // this handle may not read the descriptor, and the player may read
      // the descriptor of a file the player can write.
      if (descriptorShowsEverything()) {
        SecurityDescriptor descriptor;
        NoteSecurity(ReadSecurity(os::Widen(found.path), descriptor), descriptor, found.facts);
        if (found.facts.known) NoteStreams(file, found.facts);
      }
    }
  }
  CloseHandle(file);
  return found;
}

// Wine's ntdll exports its version; Windows's does not. Asked once.
bool UnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// Under wine every file is a Linux file, and the access list wine shows is
// its picture of the file's mode, owner and group: the same for 0644 and
// 0755, and a new file given that list gets a mode of wine's own mapping
// (0606 comes back as 0777). No query of the file tells more (the volume
// calls itself NTFS with lasting access lists; FileStatLxInformation is an
// unknown class), so no new file can be shown to match the old one there.
bool ShowsEverythingUnlessUnderWine() { return !UnderWine(); }

}  // namespace

SystemQuestion descriptorShowsEverything = ShowsEverythingUnlessUnderWine;

FileAtName InspectName(const std::string& name) {
  FileAtName found = LookAt(name);
  // Windows' calls go by name: the folder is held as the path to it.
  const size_t separator = found.path.find_last_of("\\/");
  const size_t leaf = separator == std::string::npos ? 0 : separator + 1;
  found.folder->path = found.path.substr(0, leaf);
  found.leaf = found.path.substr(leaf);
  // A file that is there is replaced only where its descriptor shows
  // everything of who may do what with it.
  found.replaceable = found.kind == FileAtName::Kind::Missing ||
                      (found.kind == FileAtName::Kind::WritableFile && descriptorShowsEverything());
  return found;
}

FileMetadata MetadataAtName(const FileAtName& at) {
  // Looked at as InspectName looked: a link put at the name leads to
  // another path, and anything but a file the player may write shows as
  // another kind.
  FileAtName now = LookAt(at.path);
  if (now.kind == FileAtName::Kind::WritableFile && now.path == at.path) {
    return std::move(now.facts);
  }
  FileMetadata unknown;
  unknown.error = now.facts.error != 0 ? now.facts.error : static_cast<int>(ERROR_FILE_INVALID);
  return unknown;
}

LinkTarget WhereLinksLead(const std::string& name) {
  LinkTarget target;
  target.path = name;
  const std::wstring wide = os::Widen(name);
  if (wide.empty()) return target;
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Nothing there, or a link to nothing: the write would make the file at
    // the name itself.
    const DWORD error = GetLastError();
    target.fileOrNothing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return target;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    target.path = FinalPath(file, wide, name);
    target.fileOrNothing = true;
  }
  CloseHandle(file);
  return target;
}

}  // namespace storage
