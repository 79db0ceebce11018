#include <exception>
#include <iostream>

#include "startup/startup.h"

int main() {
  // Gives std::cin and std::cout buffers of their own instead of C stdio's:
  // a line is then taken a buffer at a time rather than one getc a
  // character, and a turn's echo and the next prompt stay in std::cout's
  // buffer until the read of the next line flushes them in one write. The
  // game reads and writes the console only through the C++ streams (the
  // error box flushes std::cout before its own stdio write), so the two never
  // need to interleave. The reads do not depend on it: it is for speed only.
  std::ios::sync_with_stdio(false);
  try {
    return RunStartup();
  } catch (const std::exception& error) {
    // Only exhaustion (a line larger than memory) can get here.
    std::cout.flush();
    std::cerr << "Gloamspirewarrens stopped: " << error.what() << "\n";
    return 1;
  }
}
