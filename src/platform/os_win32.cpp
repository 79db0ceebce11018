// Windows implementation of the platform interface. Paths cross the
// interface as UTF-8 and are handed to the wide-character calls.
#include "platform/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os_win32_seams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace os {

const char* const kTextNewline = "\r\n";

namespace {

// Empty on text that is not valid UTF-8 (or on an empty input); callers
// treat an empty wide path as a failure.
std::wstring Widen(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::wstring();
  }
  const int length = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                                       nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &out[0], wide);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::string();
  }
  const int length = static_cast<int>(text.size());
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return std::string();
  std::string out(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], narrow, nullptr, nullptr);
  return out;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or a UNC path "\\server\share\...": never resolved against the
// working folder or the library search path.
bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) {
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  }
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

}  // namespace

std::string ProgramDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // Truncated: try again with room to spare.
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  const size_t slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string();
  return Narrow(buffer.substr(0, slash + 1));
}

std::string NativePath(const std::string& backslashPath) { return backslashPath; }

bool ProbeLibrary(const std::string& path, const char* exportName) {
  const std::wstring wide = Widen(path);
  if (!IsAbsolute(wide)) return false;
  // No system dialog of its own when the file is missing or no library:
  // the game's message box is the only report.
  DWORD previousMode = 0;
  const BOOL modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  // A full path: the loader opens that file and searches nowhere. The module
  // is never freed.
  HMODULE module = LoadLibraryW(wide.c_str());
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) return false;
  return GetProcAddress(module, exportName) != nullptr;
}

void ShowErrorBox(const char* caption, const char* text) {
  std::cout.flush();
  const std::wstring wideCaption = Widen(caption);
  const std::wstring wideText = Widen(text);
  // Owned by the console window, when the program has one: a box without an
  // owner comes up behind the console window and never gets the keyboard,
  // so Enter would not reach it. With no console the owner is null.
  MessageBoxW(GetConsoleWindow(), wideText.c_str(), wideCaption.c_str(), MB_ICONERROR | MB_OK);
}

void ClearConsole() {
  std::cout.flush();
  // The command interpreter's own "cls"; whatever it returns is ignored.
  const int ignored = std::system("cls");
  static_cast<void>(ignored);
}

PathState ProbePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return PathState::Unknown;
  // Attributes of the entry itself: a symbolic link is not followed.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::Present;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathState::Missing;
  return PathState::Unknown;
}

TextFile::TextFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return;
  // Shared every way, so that the game's own reader hinders a writer (or
  // anything renaming or deleting the file) as little as Windows allows.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Only a file on a disk: never a device (NUL, the console) or a pipe. The
  // one question asked of the name, once: a disk file's read then settles
  // its end by itself.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(file));
  checked_ = true;
}

TextFile::~TextFile() {
  if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_)));
}

namespace {

// Up to `size` bytes from where the file stands; 0 at its end or on an
// error. No OVERLAPPED: with one, wine asks its server to post a completion
// after every read, one more call into the system.
DWORD ReadSome(HANDLE file, char* buffer, DWORD size) {
  DWORD n = 0;
  if (!ReadFile(file, buffer, size, &n, nullptr)) return 0;
  return n;
}

// Puts the last byte read back, for the next read to take first.
bool StepBack(HANDLE file) {
  LARGE_INTEGER back;
  back.QuadPart = -1;
  return SetFilePointerEx(file, back, nullptr, FILE_CURRENT) != 0;
}

const char kCtrlZ = '\x1a';

}  // namespace

// The text of the file as the C runtime's text mode gives it: each "\r\n"
// comes out as "\n", any other '\r' as it is, and a Ctrl-Z byte ends the
// file. A read of a disk file that comes back short has reached the end: a
// small record costs the open, the type query, one read and the close. Only
// a '\r' that ends a full read (its "\n" may come next) costs more: it is
// put back, to be read again first by the next read, as the C runtime does.
size_t TextFile::Read(char* buffer, size_t capacity) {
  if (handle_ < 0 || ended_ || capacity == 0) return 0;
  HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_));
  const DWORD wanted = static_cast<DWORD>(capacity < (1u << 30) ? capacity : (1u << 30));
  size_t out = 0;
  while (out == 0 && !ended_) {
    const DWORD n = ReadSome(file, buffer, wanted);
    if (n < wanted) ended_ = true;
    size_t raw = n;
    if (!ended_ && buffer[raw - 1] == '\r') {
      if (raw > 1) {
        if (StepBack(file)) {
          --raw;
        } else {
          ended_ = true;  // cannot be put back: the read ends after it
        }
      } else {
        // A buffer of one byte holds the '\r' alone: look at the next one.
        char next = 0;
        if (ReadSome(file, &next, 1) == 1) {
          if (next == '\n') {
            buffer[0] = '\n';
            consumed_ += 2;
            return 1;
          }
          if (!StepBack(file)) ended_ = true;
        }
      }
    }
    size_t i = 0;
    for (; i < raw; ++i) {
      const char c = buffer[i];
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      if (c == '\r' && i + 1 < raw && buffer[i + 1] == '\n') continue;
      buffer[out++] = c;
    }
    consumed_ += i;
  }
  return out;
}

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

// What another program holding a file open makes a rename fail with: a
// virus scanner or search indexer looking at a file just written, a backup
// tool, or a second copy of the game reading its record.
bool HeldOpen(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

bool DiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Waits between the tries of a step refused while another program holds
// the file open: about 150 ms in all, then the step gives up (a refused
// replacement falls back to writing the file in place). No wait is longer
// than 15 ms, so a program that keeps opening the file for a few tens of
// milliseconds at a time, with short breaks, lets one try through.
const DWORD kHeldRetryWaits[] = {1, 2, 4, 8, 15, 15, 15, 15, 15, 15, 15, 15, 15};

// The one policy for a file held open, for every step that meets one (the
// move of a replacement, the open of a write in place): `step` returns
// ERROR_SUCCESS or why it failed, and is tried again after each wait while
// it fails as held open. The last answer.
template <typename Step>
DWORD WhileHeldOpen(Step step) {
  DWORD error = step();
  for (DWORD wait : kHeldRetryWaits) {
    if (error == ERROR_SUCCESS || !HeldOpen(error)) break;
    Sleep(wait);
    error = step();
  }
  return error;
}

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
  const std::string narrow = Narrow(final);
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

}  // namespace

namespace {

// A file system that keeps no descriptors (FAT on a memory stick): a file
// then shows no owner, group or access list at all.
bool NoDescriptors(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

const SECURITY_INFORMATION kOwnerGroupAndDacl =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The owner, group and access list of a file, as Windows keeps them.
struct Descriptor {
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (whole != nullptr) LocalFree(whole);
  }
  PSECURITY_DESCRIPTOR whole = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
};

DWORD ReadDescriptor(const std::wstring& name, Descriptor& into) {
  return readNamedDescriptor(name.c_str(), SE_FILE_OBJECT, kOwnerGroupAndDacl, &into.owner,
                             &into.group, &into.dacl, nullptr, &into.whole);
}

DWORD ReadDescriptor(HANDLE file, Descriptor& into) {
  return readOpenDescriptor(file, SE_FILE_OBJECT, kOwnerGroupAndDacl, &into.owner, &into.group,
                            &into.dacl, nullptr, &into.whole);
}

std::string SidBytes(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return std::string();
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// The access list as bytes: whether it inherits from its folder, then each
// entry as it stands, in order (no list at all grants everyone everything).
std::string AccessBytes(const Descriptor& descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  std::string bytes;
  if (GetSecurityDescriptorControl(descriptor.whole, &control, &revision)) {
    bytes += (control & SE_DACL_PROTECTED) != 0 ? 'P' : 'I';
  }
  if (descriptor.dacl == nullptr) return bytes + "none";
  for (WORD i = 0; i < descriptor.dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(descriptor.dacl, i, &entry)) return bytes + "unreadable";
    bytes.append(static_cast<const char*>(entry), static_cast<const ACE_HEADER*>(entry)->AceSize);
  }
  return bytes;
}

// Fills `facts` with the descriptor's owner, group and access list.
void NoteDescriptor(DWORD read, const Descriptor& descriptor, FileMetadata& facts) {
  if (read != ERROR_SUCCESS && !NoDescriptors(read)) {
    facts.known = false;
    facts.error = static_cast<int>(read);
    return;
  }
  if (read == ERROR_SUCCESS) {
    facts.properties.access = AccessBytes(descriptor);
    facts.properties.group = SidBytes(descriptor.group);
    facts.properties.owner = SidBytes(descriptor.owner);
  }
}

// The file attributes a replacement carries over. Archive is not among
// them: Windows sets it on every new file, as on every file written.
const DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The attributes compared: those carried, and those a new file gets only
// from its folder (compressed, encrypted), which a new file beside the old
// one may have otherwise than the old one.
const DWORD kComparedAttributes =
    kCarriedAttributes | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

// The names of a file's alternate data streams (a download's
// Zone.Identifier, a synced folder's tags), which a new file would not
// have. A file system, or a system, that cannot list them shows none.
void NoteStreams(HANDLE file, FileMetadata& facts) {
  std::vector<char> buffer(64 * 1024);
  if (!queryFileInformation(file, FileStreamInfo, buffer.data(),
                            static_cast<DWORD>(buffer.size()))) {
    return;
  }
  std::string names;
  for (size_t at = 0; at + sizeof(FILE_STREAM_INFO) <= buffer.size();) {
    const FILE_STREAM_INFO* stream = reinterpret_cast<const FILE_STREAM_INFO*>(&buffer[at]);
    const std::wstring name(stream->StreamName, stream->StreamNameLength / sizeof(WCHAR));
    if (name != L"::$DATA") names += Narrow(name) + '\n';
    if (stream->NextEntryOffset == 0) break;
    at += stream->NextEntryOffset;
  }
  facts.properties.streams = names;
}

// What the system shows of an open file: its names, attributes and
// security descriptor (the handle may read it).
FileMetadata MetadataOfHandle(HANDLE file) {
  FileMetadata facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    facts.error = static_cast<int>(GetLastError());
    return facts;
  }
  facts.known = true;
  facts.hardLinks = info.nNumberOfLinks;
  facts.properties.attributes = info.dwFileAttributes & kComparedAttributes;
  Descriptor descriptor;
  NoteDescriptor(ReadDescriptor(file, descriptor), descriptor, facts);
  NoteStreams(file, facts);
  return facts;
}

}  // namespace

namespace {

// What stands at `path`, its links followed: `path` becomes the file's own.
FileAtName LookAt(const std::string& path) {
  FileAtName found;
  found.path = path;
  const std::wstring wide = Widen(path);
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
      found.facts.properties.attributes = info.dwFileAttributes & kComparedAttributes;
      // Only where a new file could be shown to match them (not under
      // wine) are the descriptor and the streams worth reading. By name:
      // this handle may not read the descriptor, and the player may read
      // the descriptor of a file the player can write.
      if (descriptorShowsEverything()) {
        Descriptor descriptor;
        NoteDescriptor(ReadDescriptor(Widen(found.path), descriptor), descriptor, found.facts);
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
ReadNamedDescriptorCall readNamedDescriptor = GetNamedSecurityInfoW;
ReadOpenDescriptorCall readOpenDescriptor = GetSecurityInfo;
WriteOpenDescriptorCall writeOpenDescriptor = SetSecurityInfo;
FileInformationCall queryFileInformation = GetFileInformationByHandleEx;

FileAtName InspectName(const std::string& name) {
  FileAtName found = LookAt(name);
  // Windows' calls go by name: the folder is held as the path to it.
  const size_t separator = found.path.find_last_of("\\/");
  const size_t leaf = separator == std::string::npos ? 0 : separator + 1;
  found.folder.path = found.path.substr(0, leaf);
  found.leaf = found.path.substr(leaf);
  // A file that is there is replaced only where its descriptor shows
  // everything of who may do what with it.
  found.replaceable = found.kind == FileAtName::Kind::Missing ||
                      (found.kind == FileAtName::Kind::WritableFile && descriptorShowsEverything());
  return found;
}

namespace {

// Gives a new file the group and access list of the file it is to
// replace, where they differ from what it has. False when they cannot be
// given (the caller then keeps the error).
bool CarrySecurity(HANDLE file, const std::wstring& like) {
  Descriptor old;
  const DWORD read = ReadDescriptor(like, old);
  if (read != ERROR_SUCCESS) {
    SetLastError(read);
    return false;
  }
  Descriptor fresh;
  const DWORD readFresh = ReadDescriptor(file, fresh);
  if (readFresh != ERROR_SUCCESS) {
    SetLastError(readFresh);
    return false;
  }
  // The new file is this user's own. Giving it another owner takes a
  // privilege few players hold: the comparison then finds the difference.
  SECURITY_INFORMATION what = 0;
  PSID group = nullptr;
  if (old.group != nullptr && (fresh.group == nullptr || !EqualSid(old.group, fresh.group))) {
    what |= GROUP_SECURITY_INFORMATION;
    group = old.group;
  }
  if (AccessBytes(old) != AccessBytes(fresh)) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(old.whole, &control, &revision);
    // Entries the old file inherited come again from the folder; only its
    // own are set.
    what |= DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                             ? PROTECTED_DACL_SECURITY_INFORMATION
                                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
  }
  if (what == 0) return true;
  const DWORD set = writeOpenDescriptor(file, SE_FILE_OBJECT, what, nullptr, group, old.dacl, nullptr);
  if (set != ERROR_SUCCESS) SetLastError(set);
  return set == ERROR_SUCCESS;
}

WriteOutcome Failure(DWORD error) {
  return {DiskFull(error) ? WriteResult::InPlace : WriteResult::Failed, static_cast<int>(error)};
}

// Whether a path names more than the plain calls take: past MAX_PATH once
// made full, without the long-path prefix.
bool TooLongForPlainCalls(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return false;
  const DWORD full = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  return full > MAX_PATH;  // counts its terminating null
}

}  // namespace

NewFile::~NewFile() { Close(); }

unsigned long NewFile::Close() {
  if (handle == nullptr) return ERROR_SUCCESS;
  const BOOL closed = CloseHandle(static_cast<HANDLE>(handle));
  handle = nullptr;
  return closed ? ERROR_SUCCESS : GetLastError();
}

CreateFileCall createForReplacement = CreateFileW;

WriteOutcome CreateNewFile(const FileAtName& at, const std::string& temporary, NewFile& file) {
  const std::wstring wide = Widen(at.folder.path + temporary);
  if (wide.empty()) return {WriteResult::Failed, ERROR_NO_UNICODE_TRANSLATION};
  if (TooLongForPlainCalls(wide)) return {WriteResult::InPlace, ERROR_FILENAME_EXCED_RANGE};
  const bool matching = at.kind == FileAtName::Kind::WritableFile;
  // CREATE_NEW fails on any existing entry; a reparse point (symbolic link)
  // at the name is opened as itself, never followed. Shared with no one:
  // while it is written and given the old file's group and access list, no
  // other program can open it, whatever its folder lets others do.
  const DWORD attributes = matching ? at.facts.properties.attributes & kCarriedAttributes : 0;
  // The owner of a file may always read and change its descriptor.
  const DWORD access = GENERIC_WRITE | (matching ? READ_CONTROL | WRITE_DAC | WRITE_OWNER : 0);
  HANDLE handle = createForReplacement(wide.c_str(), access, 0, nullptr, CREATE_NEW,
                                       (attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) |
                                           FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return {WriteResult::NameTaken, static_cast<int>(error)};
    }
    if (error == ERROR_FILENAME_EXCED_RANGE) return {WriteResult::InPlace, static_cast<int>(error)};
    if (error == ERROR_ACCESS_DENIED) {
      // A folder at the name gives access denied as well.
      return {GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ? WriteResult::NameTaken
                                                                          : WriteResult::InPlace,
              static_cast<int>(error)};
    }
    return Failure(error);
  }
  file.handle = handle;
  file.path = wide;
  return {};
}

WriteOutcome WriteBytes(NewFile& file, const std::string& bytes) {
  if (WriteAll(static_cast<HANDLE>(file.handle), bytes)) return {};
  return Failure(GetLastError());
}

WriteOutcome CopyMetadata(NewFile& file, const FileAtName& at) {
  const std::wstring like = Widen(at.path);
  if (like.empty()) return {WriteResult::Failed, ERROR_NO_UNICODE_TRANSLATION};
  if (CarrySecurity(static_cast<HANDLE>(file.handle), like)) return {};
  return {WriteResult::InPlace, static_cast<int>(GetLastError())};
}

WriteOutcome FlushFile(NewFile& file) {
  if (FlushFileBuffers(static_cast<HANDLE>(file.handle))) return {};
  return Failure(GetLastError());
}

FileMetadata MetadataOf(const NewFile& file) {
  return MetadataOfHandle(static_cast<HANDLE>(file.handle));
}

MoveFileCall moveForReplacement = MoveFileExW;
CreateFileCall openInPlace = CreateFileW;

WriteOutcome PutInPlace(const FileAtName& at, const std::string& temporary, NewFile& file) {
  static_cast<void>(temporary);  // the new file's path is kept with it
  // Closed first: a file open unshared cannot be moved.
  const DWORD closed = file.Close();
  if (closed != ERROR_SUCCESS) return Failure(closed);
  const std::wstring wideTo = Widen(at.path);
  if (wideTo.empty()) return {WriteResult::Failed, ERROR_NO_UNICODE_TRANSLATION};
  const DWORD error = WhileHeldOpen([&] {
    // Written through: the call returns once the move is on the disk.
    return moveForReplacement(file.path.c_str(), wideTo.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : GetLastError();
  });
  if (error == ERROR_SUCCESS) return {};
  // Another program took the new file away.
  if (error == ERROR_FILE_NOT_FOUND) return {WriteResult::Vanished, static_cast<int>(error)};
  return {HeldOpen(error) ? WriteResult::InPlace : WriteResult::Failed, static_cast<int>(error)};
}

void RemoveNewFile(const FileAtName& at, const std::string& temporary, NewFile& file) {
  static_cast<void>(at);
  static_cast<void>(temporary);
  file.Close();
  if (!file.path.empty()) DeleteFileW(file.path.c_str());
  file.path.clear();
}

WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes) {
  const std::wstring wide = Widen(at.path);
  if (wide.empty()) return {WriteResult::Failed, ERROR_NO_UNICODE_TRANSLATION};
  // As a plain write opens it: created if absent, shared every way, so
  // that it opens while others read the file; a reparse point is opened as
  // itself and then refused, never followed. A program that holds the file
  // without sharing writing (a scanner) is waited out as a move waits it
  // out.
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD opened = WhileHeldOpen([&] {
    file = openInPlace(wide.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
    return file != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
  });
  if (file == INVALID_HANDLE_VALUE) return Failure(opened);
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD type = GetFileType(file);
  const bool disk = type == FILE_TYPE_DISK;
  const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  bool ok = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ||
            (disk && GetFileInformationByHandle(file, &info) &&
             (info.dwFileAttributes & refused) == 0);
  // Truncated only once it is known to be an ordinary file; only that has
  // anything to flush.
  ok = ok && (!disk || SetEndOfFile(file)) && WriteAll(file, bytes) &&
       (!disk || FlushFileBuffers(file));
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (!CloseHandle(file) && ok) return Failure(GetLastError());
  if (ok) return {};
  return Failure(error == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : error);
}

bool RemoveFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return false;
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessMayBeAlive(unsigned long id) {
  if (id == 0 || id > std::numeric_limits<DWORD>::max()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  // No such process is the only answer that rules one out: a process this
  // one may not open (access denied, another user's) is running.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace os
