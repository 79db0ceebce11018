// A helper of the Windows end-to-end tests: opens files again and again the
// way a virus scanner or search indexer does, each time for a few tens of
// milliseconds and sharing reading only, so that nobody may rename, delete
// or write them while they are held.
//
//   scan_files.exe HOLD_MS GAP_MS STOP_FILE FILE...
//
// Holds every FILE it can open for HOLD_MS, lets go for GAP_MS, and again,
// until STOP_FILE exists (or two minutes have passed). Prints "scanning"
// once the first hold of every file began, and at the end "held N" with
// the number of holds in which every file was open.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::printf("usage: scan_files.exe HOLD_MS GAP_MS STOP_FILE FILE...\n");
    return 2;
  }
  const DWORD hold = static_cast<DWORD>(std::atoi(argv[1]));
  const DWORD gap = static_cast<DWORD>(std::atoi(argv[2]));
  const char* stop = argv[3];
  const ULONGLONG deadline = GetTickCount64() + 120000;
  unsigned long complete = 0;
  while (GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) {
    std::vector<HANDLE> held;
    for (int i = 4; i < argc; ++i) {
      HANDLE file = CreateFileA(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) held.push_back(file);
    }
    if (held.size() == static_cast<size_t>(argc - 4) && complete++ == 0) {
      std::printf("scanning\n");
      std::fflush(stdout);
    }
    Sleep(hold);
    for (HANDLE file : held) CloseHandle(file);
    Sleep(gap);
  }
  std::printf("held %lu\n", complete);
  return 0;
}
