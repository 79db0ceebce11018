// Pointers to the system calls of the Windows writer that its tests replace,
// to make them fail or answer in ways wine never does. Not part of the
// writer's interface: only storage/win32/ and its tests include this.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace storage {

// The rename that puts the new file in place of the old one: MoveFileExW.
// While another program has the old file open, Windows fails it with a
// sharing violation; wine fails it with access denied instead.
using MoveFileCall = BOOL(WINAPI*)(LPCWSTR from, LPCWSTR to, DWORD flags);
extern MoveFileCall moveForReplacement;

// The open for a write in place: CreateFileW. While another program (a
// virus scanner, say) has the file open without sharing write access, it
// fails with a sharing violation.
using CreateFileCall = HANDLE(WINAPI*)(LPCWSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE like);
extern CreateFileCall openInPlace;

// The creation of the new file that is to take the old one's place:
// CreateFileW. Where the disk has no room left it fails with
// ERROR_DISK_FULL, which wine's disks never give.
extern CreateFileCall createForReplacement;

// Whether a file's security descriptor fully describes who may access it:
// true on Windows; false under wine, whose access list only approximates a
// Linux file's mode, owner and group. When false, an existing file is never
// replaced, only written in place.
using SystemQuestion = bool (*)();
extern SystemQuestion descriptorShowsEverything;

// The reads of a file's security descriptor, by name (the old file) and by
// handle (the new one), and the call that gives the new file its group and
// access list: GetNamedSecurityInfoW, GetSecurityInfo, SetSecurityInfo.
// Wine cannot give a file another owner, forgets a group set on it and an
// access list's protection from inheritance, and reads back the descriptor
// it always shows.
using ReadNamedDescriptorCall = DWORD(WINAPI*)(LPCWSTR name, SE_OBJECT_TYPE type,
                                               SECURITY_INFORMATION what, PSID* owner,
                                               PSID* group, PACL* dacl, PACL* sacl,
                                               PSECURITY_DESCRIPTOR* whole);
using ReadOpenDescriptorCall = DWORD(WINAPI*)(HANDLE file, SE_OBJECT_TYPE type,
                                              SECURITY_INFORMATION what, PSID* owner,
                                              PSID* group, PACL* dacl, PACL* sacl,
                                              PSECURITY_DESCRIPTOR* whole);
using WriteOpenDescriptorCall = DWORD(WINAPI*)(HANDLE file, SE_OBJECT_TYPE type,
                                               SECURITY_INFORMATION what, PSID owner,
                                               PSID group, PACL dacl, PACL sacl);
extern ReadNamedDescriptorCall readNamedDescriptor;
extern ReadOpenDescriptorCall readOpenDescriptor;
extern WriteOpenDescriptorCall writeOpenDescriptor;

// The query that lists a file's alternate data streams (FileStreamInfo):
// GetFileInformationByHandleEx. Wine has no alternate streams and lists
// none.
using FileInformationCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what,
                                          LPVOID into, DWORD size);
extern FileInformationCall queryFileInformation;

}  // namespace storage
