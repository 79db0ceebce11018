// The least an interactive chat loop can do per turn under the game's own
// contract, with the floor's system calls: read the moderation record afresh
// (open, read until a read comes back short, close), show the prompt so that
// it is visible before the read blocks, read one line, check it for the
// banned words, and echo it. run.sh pipes the same lines through this and
// through the game and compares their throughput.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "plain_filter.h"

int main() {
  // As in the game: no stdio synchronisation, and std::cin tied to std::cout,
  // so every read first flushes the prompt.
  std::ios::sync_with_stdio(false);
  const std::string name;  // "Load Game" leaves the character unnamed
  std::string record;
  std::string line;
  char chunk[4096];
  for (;;) {
    record.clear();
    const int fd = open("34fsosc.config", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        record.append(chunk, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof chunk) break;  // the end
      }
      close(fd);
    }
    if (record.find("Banned: True") != std::string::npos) std::cout << "Banned.\n";

    std::cout << "> ";
    if (!std::getline(std::cin, line)) return 0;
    if (yardstick::HasBannedWord(line.data(), line.size())) {
      std::cout << "Banned word detected!\n";
    } else {
      std::cout << "[Global] " << name << ": " << line << "\n";
    }
  }
}
