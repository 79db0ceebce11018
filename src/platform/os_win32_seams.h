// What the Windows tests may put in place of a system call of the writer's,
// to give it errors and answers wine never gives. Not part of the platform
// interface: only os_win32.cpp and its tests include this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace os {

// The move that puts a replacement in place: MoveFileExW. A program that
// holds the old file open makes it fail with a sharing violation on
// Windows; wine answers access denied instead.
using MoveFileCall = BOOL(WINAPI*)(LPCWSTR from, LPCWSTR to, DWORD flags);
extern MoveFileCall moveForReplacement;

// The open of a write in place: CreateFileW. A program that holds the file
// without sharing writing (a scanner) makes it fail with a sharing
// violation.
using CreateFileCall = HANDLE(WINAPI*)(LPCWSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE like);
extern CreateFileCall openInPlace;

// Whether a file's security descriptor shows everything of who may do what
// with it: true on Windows, false under wine, whose access list is a
// picture of a Linux file's mode, owner and group that leaves part of them
// out. Where it is false no file that is there is replaced.
using SystemQuestion = bool (*)();
extern SystemQuestion descriptorShowsEverything;

// The reads of a file's security descriptor, by name (the old file) and by
// handle (the new one), and the call that gives the new file its group and
// access list: GetNamedSecurityInfoW, GetSecurityInfo, SetSecurityInfo.
// Wine gives a file no other owner, keeps no group given to it and no
// protection of its access list, and reads back what it always shows.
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

// The query that lists a file's named streams (FileStreamInfo):
// GetFileInformationByHandleEx. Wine keeps no named streams and lists none.
using FileInformationCall = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what,
                                          LPVOID into, DWORD size);
extern FileInformationCall queryFileInformation;

}  // namespace os
