// A helper of the Windows end-to-end tests: writes a file as plain writing
// does, the yardstick the game's writer is held to.
//
//   plain_write.exe FILE TEXT
//
// Opens FILE with fopen(FILE, "w") (created if absent, truncated), writes
// TEXT and closes it; exits 0 when every step succeeded.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plain_write.exe FILE TEXT\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) return 1;
  const size_t length = std::strlen(argv[2]);
  const bool wrote = std::fwrite(argv[2], 1, length, file) == length;
  return std::fclose(file) == 0 && wrote ? 0 : 1;
}
