// A helper of the Windows end-to-end tests: holds files open for reading, as
// a virus scanner, a search indexer, a backup tool or a second copy of the
// game does, until its standard input ends.
//
//   hold_files_open.exe [--share-delete] FILE...
//
// Prints "held" once every file is open (or "failed NAME" and exits 1).
// By default the files are opened as the C library's fopen(name, "r")
// opens them (reading and writing shared); --share-delete shares deleting
// too.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  std::vector<HANDLE> held;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--share-delete") == 0) {
      share |= FILE_SHARE_DELETE;
      continue;
    }
    HANDLE file = CreateFileA(argv[i], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::printf("failed %s\n", argv[i]);
      return 1;
    }
    held.push_back(file);
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
  }
  // Still open to the end: each handle can still be read from.
  for (HANDLE file : held) {
    char byte = 0;
    DWORD read = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, &byte, 1, &read, nullptr)) {
      std::printf("lost a handle\n");
      return 1;
    }
    CloseHandle(file);
  }
  std::printf("released\n");
  return 0;
}
