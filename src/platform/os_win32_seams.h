// What the Windows tests may put in place of a system call of the writer's,
// to give it errors wine never gives. Not part of the platform interface:
// only os_win32.cpp and its tests include this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace os {

// The move that puts a replacement in place: MoveFileExW. A program that
// holds the old file open makes it fail with a sharing violation on
// Windows; wine answers access denied instead.
using MoveFileCall = BOOL(WINAPI*)(LPCWSTR from, LPCWSTR to, DWORD flags);
extern MoveFileCall moveForReplacement;

}  // namespace os
